#include "gtk_box/message_view.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "box/description.h"

namespace quivo::gtk_box {

namespace {

// The message's scroller, kept on the dialog when it has one.
constexpr char kScrollerKey[] = "quivo-scroller";
// The handler that keeps the view at the message's end, kept on the
// scroller while it does.
constexpr char kFollowKey[] = "quivo-follow-end";

// The mark at the message's end.
constexpr char kEndMark[] = "quivo-end";

void ToEnd(GtkAdjustment* adjustment, gpointer) {
  gtk_adjustment_set_value(
      adjustment, gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
}

// The work area of the monitor the box opens on: GTK centres a box on the
// monitor that holds the pointer.
GdkRectangle WorkArea(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer != nullptr) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 1024, 768};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// A text view that looks like the box's label: its colour, no background.
void StyleLikeLabel(GtkWidget* view, GtkWidget* label) {
  GdkRGBA color;
  gtk_style_context_get_color(gtk_widget_get_style_context(label),
                              gtk_widget_get_state_flags(label), &color);
  g_autofree gchar* rgba = gdk_rgba_to_string(&color);
  const std::string css =
      std::string("textview, textview text { background-color: transparent; color: ") + rgba +
      "; }";
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Whether `line` has a stretch of more than `length` bytes without a space.
bool HasLongWord(std::string_view line, std::size_t length) {
  for (std::size_t from = 0;;) {
    const std::size_t space = line.find(' ', from);
    if (space == std::string_view::npos) return line.size() - from > length;
    if (space - from > length) return true;
    from = space + 1;
  }
}

// Fills `buffer` with `text`. Pango shapes a word that is wider than a row
// again for each row it breaks into, which takes time that grows with the
// square of its length. A tag that changes nothing, on every other stretch
// of a line that holds such a word, cuts it into short runs. Other lines
// stay whole: cut, they would take twice the time.
void FillBuffer(GtkTextBuffer* buffer, std::string_view text) {
  constexpr std::size_t kRun = 1024;
  GtkTextTag* cut = nullptr;
  GtkTextIter end;
  const auto append = [&](std::string_view part, GtkTextTag* tag) {
    gtk_text_buffer_get_end_iter(buffer, &end);
    if (part.empty()) return;
    if (tag == nullptr) {
      gtk_text_buffer_insert(buffer, &end, part.data(), static_cast<gint>(part.size()));
    } else {
      gtk_text_buffer_insert_with_tags(buffer, &end, part.data(), static_cast<gint>(part.size()),
                                       tag, nullptr);
    }
  };
  std::size_t done = 0;  // the text before this is in the buffer
  for (std::size_t line = 0; line < text.size();) {
    std::size_t next = text.find('\n', line);
    next = next == std::string_view::npos ? text.size() : next + 1;
    if (next - line > 2 * kRun && HasLongWord(text.substr(line, next - line), kRun)) {
      append(text.substr(done, line - done), nullptr);
      if (cut == nullptr) cut = gtk_text_buffer_create_tag(buffer, nullptr, nullptr);
      bool tagged = false;
      for (std::size_t from = line; from < next; tagged = !tagged) {
        std::size_t to = std::min(from + kRun, next);
        while (to < next && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
        append(text.substr(from, to - from), tagged ? cut : nullptr);
        from = to;
      }
      done = next;
    }
    line = next;
  }
  append(text.substr(done), nullptr);
}

}  // namespace

void BreakWithoutHyphens(GtkLabel* label) {
  // Beside what the label has already: the heading's weight.
  PangoAttrList* had = gtk_label_get_attributes(label);
  g_autoptr(PangoAttrList) attributes =
      had != nullptr ? pango_attr_list_copy(had) : pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(label, attributes);
}

void PutMessage(GtkWidget* dialog, GtkWidget* label, std::string_view text) {
  const GdkRectangle area = WorkArea(dialog);
  const int maxWidth = static_cast<int>(area.width * box::kMessageShare);
  const int maxHeight = static_cast<int>(area.height * box::kMessageShare);
  PangoFontMetrics* metrics =
      pango_context_get_metrics(gtk_widget_get_pango_context(label), nullptr, nullptr);
  const int rowHeight = std::max(1, PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                                                 pango_font_metrics_get_descent(metrics)));
  // How a label measures its widest line.
  const int charWidth = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                 pango_font_metrics_get_approximate_digit_width(metrics));
  pango_font_metrics_unref(metrics);

  const auto rows = static_cast<std::size_t>(maxHeight / rowHeight);
  if (box::MayFitInLabel(text, rows)) {
    gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());
    // A word longer than the line breaks anywhere rather than widening the box.
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    BreakWithoutHyphens(GTK_LABEL(label));
    int minimum = 0, width = 0, height = 0;
    gtk_widget_get_preferred_width(label, &minimum, &width);
    gtk_widget_get_preferred_height_for_width(label, width, &minimum, &height);
    if (width <= maxWidth && height <= maxHeight) {
      gtk_label_set_selectable(GTK_LABEL(label), TRUE);
      gtk_widget_set_can_focus(label, FALSE);
      return;
    }
    gtk_label_set_text(GTK_LABEL(label), "");
  }
  gtk_widget_hide(label);

  g_autoptr(GtkTextBuffer) buffer = gtk_text_buffer_new(nullptr);
  FillBuffer(buffer, text);
  GtkWidget* view = gtk_text_view_new_with_buffer(buffer);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_widget_set_can_focus(view, FALSE);
  StyleLikeLabel(view, label);
  // Clear of the scroll bar.
  constexpr int kGap = 6;
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), kGap);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(scroller);
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  // A scroll bar that shows only under the pointer would hide that there is more.
  gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
  // As wide as the label would be at its widest; with no horizontal
  // scrolling the scroller takes its width from the view.
  const int labelWidth =
      PANGO_PIXELS_CEIL(charWidth * std::max(gtk_label_get_max_width_chars(GTK_LABEL(label)), 1));
  gtk_widget_set_size_request(view, std::min(labelWidth + kGap, maxWidth), -1);
  gtk_scrolled_window_set_min_content_height(scrolled, maxHeight);
  gtk_container_add(GTK_CONTAINER(scroller), view);

  // In the label's place, ahead of anything packed below it.
  GtkWidget* box = gtk_widget_get_parent(label);
  gint position = 0;
  gtk_container_child_get(GTK_CONTAINER(box), label, "position", &position, nullptr);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(box), scroller, position + 1);
  gtk_widget_show_all(scroller);
  g_object_set_data(G_OBJECT(dialog), kScrollerKey, scroller);
}

// The focus stays on the buttons, so the keys that page through a long
// message are taken by the dialog.
bool ScrollMessage(GtkWidget* dialog, guint key, guint modifiers) {
  auto* scroller = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(dialog), kScrollerKey));
  if (scroller == nullptr) return false;
  const box::NavigationKey named = key == GDK_KEY_Page_Up     ? box::NavigationKey::kPageUp
                                   : key == GDK_KEY_Page_Down ? box::NavigationKey::kPageDown
                                   : key == GDK_KEY_Home      ? box::NavigationKey::kHome
                                   : key == GDK_KEY_End       ? box::NavigationKey::kEnd
                                                              : box::NavigationKey::kOther;
  GtkScrollType scroll;
  switch (box::ScrollFor(named, (modifiers & GDK_CONTROL_MASK) != 0,
                         (modifiers & ~GDK_CONTROL_MASK) != 0)) {
    case box::Scroll::kPageBack:
      scroll = GTK_SCROLL_PAGE_BACKWARD;
      break;
    case box::Scroll::kPageForward:
      scroll = GTK_SCROLL_PAGE_FORWARD;
      break;
    case box::Scroll::kToStart:
      scroll = GTK_SCROLL_START;
      break;
    case box::Scroll::kToEnd:
      scroll = GTK_SCROLL_END;
      break;
    case box::Scroll::kNone:
    default:
      return false;
  }
  // The scroller ends where GTK has measured the text so far, in a long
  // message far short of its last line: after Ctrl+End the view follows
  // the end as GTK measures the rest, until another key scrolls it.
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  const auto following = static_cast<gulong>(
      reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(scroller), kFollowKey)));
  if (following != 0 && scroll != GTK_SCROLL_END) {
    g_signal_handler_disconnect(adjustment, following);
    g_object_set_data(G_OBJECT(scroller), kFollowKey, nullptr);
  } else if (following == 0 && scroll == GTK_SCROLL_END) {
    const gulong handler = g_signal_connect(adjustment, "changed", G_CALLBACK(ToEnd), nullptr);
    g_object_set_data(G_OBJECT(scroller), kFollowKey,
                      reinterpret_cast<gpointer>(static_cast<uintptr_t>(handler)));
  }
  gboolean handled = FALSE;
  g_signal_emit_by_name(scroller, "scroll-child", scroll, FALSE, &handled);
  if (scroll == GTK_SCROLL_END) {
    // ... and goes to the text's last line once GTK has measured the lines
    // around it.
    GtkTextView* view = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(scroller)));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextMark* end = gtk_text_buffer_get_mark(buffer, kEndMark);
    if (end == nullptr) {
      GtkTextIter last;
      gtk_text_buffer_get_end_iter(buffer, &last);
      end = gtk_text_buffer_create_mark(buffer, kEndMark, &last, FALSE);
    }
    gtk_text_view_scroll_to_mark(view, end, 0.0, TRUE, 0.0, 1.0);
  }
  return true;
}

}  // namespace quivo::gtk_box
