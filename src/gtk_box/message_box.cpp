// The GTK 3 message box (see gtk_box.h). It runs in quivo-gtk, the box's
// own process, which shows one box, the message box or the "program fail"
// box, on its one thread and then ends.
#include "platform/linux/gtk_box.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/box_words.h"
#include "platform/linux/dialog_icon.h"

namespace {

using quivo::platform::ButtonLabel;
using quivo::platform::ClosesIn;

// Win32 codes, as the box reports them.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct Button {
  int id;
  const char* label;  // untranslated
};

// One set per Win32 button code, left to right with the affirmative button on
// the right as GTK places it. `defaultId` is the first button of the Win32
// set; `escapeId` is what Escape or the close control means (0: nothing).
struct ButtonSet {
  Button buttons[3];
  int count;
  int defaultId;
  int escapeId;
};

constexpr Button kOk{IDOK, quivo::platform::kOkLabel};
constexpr Button kCancel{IDCANCEL, quivo::platform::kCancelLabel};
constexpr Button kYes{IDYES, quivo::platform::kYesLabel};
constexpr Button kNo{IDNO, quivo::platform::kNoLabel};
constexpr Button kAbort{IDABORT, quivo::platform::kAbortLabel};
constexpr Button kRetry{IDRETRY, quivo::platform::kRetryLabel};
constexpr Button kIgnore{IDIGNORE, quivo::platform::kIgnoreLabel};

const ButtonSet kButtonSets[] = {
    {{kOk}, 1, IDOK, IDOK},                      // MB_OK
    {{kCancel, kOk}, 2, IDOK, IDCANCEL},         // MB_OKCANCEL
    {{kAbort, kIgnore, kRetry}, 3, IDABORT, 0},  // MB_ABORTRETRYIGNORE
    {{kCancel, kNo, kYes}, 3, IDYES, IDCANCEL},  // MB_YESNOCANCEL
    {{kNo, kYes}, 2, IDYES, 0},                  // MB_YESNO
    {{kCancel, kRetry}, 2, IDRETRY, IDCANCEL},   // MB_RETRYCANCEL
};

struct Icon {
  GtkMessageType type;
  const char* name;
};

Icon IconOf(uint32_t style) {
  switch (style & 0xF0) {
    case 0x10:
      return {GTK_MESSAGE_ERROR, "dialog-error"};
    case 0x20:
      return {GTK_MESSAGE_QUESTION, "dialog-question"};
    case 0x30:
      return {GTK_MESSAGE_WARNING, "dialog-warning"};
    case 0x40:
      return {GTK_MESSAGE_INFO, "dialog-information"};
    default:
      return {GTK_MESSAGE_OTHER, nullptr};
  }
}

struct BoxRun {
  const ButtonSet* set;
  GMainLoop* loop;
  int result;
  guint letters[3];  // each button's mnemonic key as shown, lower case
  // The time left, when the box has a timeout.
  GtkLabel* countdown;
  int timeout;
  gint64 shownAt;  // microseconds, monotonic
  guint tick;      // the source of the next update; 0: none
};

// Data the box keeps on its dialog: the message as shown (a std::string_view
// owned by the dialog), the message's scroller when it has one, and a mark
// that Ctrl+C copied.
constexpr char kMessageKey[] = "quivo-message";
constexpr char kScrollerKey[] = "quivo-scroller";
constexpr char kCopiedKey[] = "quivo-copied";

quivo::platform::BoxLost lostCallback = nullptr;
void* lostContext = nullptr;

void SetWhy(const std::string& text, char* why, std::size_t whySize) {
  if (whySize == 0) return;
  const std::size_t length = std::min(text.size(), whySize - 1);
  std::memcpy(why, text.data(), length);
  why[length] = '\0';
}

// Xlib ends the process when this handler returns, and GDK's own handler
// does so with 1, which would read as No. The loss is reported instead, and
// this thread, whose display is gone, parks until the process ends.
int OnDisplayLost(Display*) {
  if (lostCallback != nullptr) lostCallback(lostContext, "the connection to the display was lost");
  for (;;) pause();
}

// Another client can destroy the box's window; GTK then destroys the dialog
// from inside the running loop and the loop would wait forever. The dialog
// that RunBox destroys after its loop has ended is no loss.
void OnDestroyed(GtkWidget*, gpointer) {
  if (g_main_depth() > 0 && lostCallback != nullptr) {
    lostCallback(lostContext, "another program destroyed the box's window");
  }
}

// What ends a box that is up, other than its buttons, goes to `lost`.
void WatchForLoss(GtkWidget* dialog, quivo::platform::BoxLost lost, void* context) {
  lostCallback = lost;
  lostContext = context;
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(OnDisplayLost);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroyed), nullptr);
}

// How a box that must stay on top of all windows is kept there.
enum class Topmost {
  kNone,        // not asked for
  kLayerShell,  // a wlroots-style compositor: the overlay layer
  kX11,         // an X display (GNOME runs XWayland): keep-above
};

// Whether the Wayland compositor offers the layer-shell protocol, asked with
// one registry round trip of our own: GTK's own check prints a warning when
// the answer is no.
bool HasLayerShell() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  bool found = false;
  static const wl_registry_listener listener = {
      [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
        if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
      },
      [](void*, wl_registry*, uint32_t) {},
  };
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &found);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return found;
}

// gtk-layer-shell, loaded only for a box on the overlay layer: every other
// box does without mapping it.
struct LayerShell {
  decltype(&gtk_layer_init_for_window) initForWindow = nullptr;
  decltype(&gtk_layer_set_namespace) setNamespace = nullptr;
  decltype(&gtk_layer_set_layer) setLayer = nullptr;
  decltype(&gtk_layer_set_keyboard_mode) setKeyboardMode = nullptr;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

bool LoadLayerShell(LayerShell& shell) {
  void* library = dlopen("libgtk-layer-shell.so.0", RTLD_LAZY | RTLD_LOCAL);
  return library != nullptr && Find(library, "gtk_layer_init_for_window", shell.initForWindow) &&
         Find(library, "gtk_layer_set_namespace", shell.setNamespace) &&
         Find(library, "gtk_layer_set_layer", shell.setLayer) &&
         Find(library, "gtk_layer_set_keyboard_mode", shell.setKeyboardMode);
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Decided before GTK starts, since it picks GDK's backend. Without topmost,
// GDK's own order: native Wayland first, then X11, and no broadway or other
// backends that a desktop session does not need. On Wayland, keep-above does
// nothing: the box goes on the overlay layer where the compositor has one
// (and gtk-layer-shell is installed), else to XWayland, where keep-above
// works.
Topmost ChooseBackend(uint32_t style, LayerShell& layerShell) {
  const bool topmost = (style & 0x40000) != 0;
  if (topmost && Set("WAYLAND_DISPLAY") && HasLayerShell() && LoadLayerShell(layerShell)) {
    gdk_set_allowed_backends("wayland");
    return Topmost::kLayerShell;
  }
  gdk_set_allowed_backends(topmost ? "x11,wayland" : "wayland,x11");
  return topmost ? Topmost::kX11 : Topmost::kNone;
}

bool StartGtk(char* why, std::size_t whySize) {
  if (gtk_init_check(nullptr, nullptr)) {
    // GTK takes its words in UTF-8 and binds its own catalog so; ours too.
    quivo::platform::UseCodeset("UTF-8");
    return true;
  }

  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasWayland = wayland != nullptr && *wayland != '\0';
  SetWhy(std::string("cannot open display \"") +
             (hasWayland ? wayland
              : x11      ? x11
                         : "") +
             "\"",
         why, whySize);
  return false;
}

// GTK takes only valid UTF-8. Text in another locale charset is converted;
// what still is not valid (and NUL bytes from a file) becomes U+FFFD, so
// nothing is dropped and no accessibility client sees raw bytes. Text that is
// valid already, as most is, is used where it lies: a message can be tens of
// megabytes.
class DisplayText {
 public:
  DisplayText(const char* text, std::size_t length) : view_(text, length) {
    if (!g_get_charset(nullptr)) {
      gsize written = 0;
      gchar* converted =
          g_locale_to_utf8(text, static_cast<gssize>(length), nullptr, &written, nullptr);
      if (converted != nullptr) Own(converted, written);
    }
    if (!g_utf8_validate_len(view_.data(), view_.size(), nullptr)) {
      gchar* valid = g_utf8_make_valid(view_.data(), static_cast<gssize>(view_.size()));
      Own(valid, std::strlen(valid));
    }
  }
  explicit DisplayText(const char* text) : DisplayText(text, std::strlen(text)) {}

  std::string_view View() const { return view_; }
  // Small texts only: GTK's label setters want a terminated string.
  std::string String() const { return std::string(view_); }

 private:
  void Own(gchar* text, std::size_t length) {
    owned_.reset(text);
    view_ = std::string_view(text, length);
  }

  std::unique_ptr<gchar, decltype(&g_free)> owned_{nullptr, g_free};
  std::string_view view_;
};

void OnResponse(GtkDialog*, gint response, gpointer data) {
  auto* run = static_cast<BoxRun*>(data);
  if (response == GTK_RESPONSE_DELETE_EVENT) response = run->set->escapeId;
  if (response <= 0) return;  // Escape means nothing in this set
  run->result = response;
  g_main_loop_quit(run->loop);
}

// The window stays; whether Escape or the close control answers is decided
// in OnResponse.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  return TRUE;
}

// The box as text, in the layout of Windows' own boxes, so that an error
// can be pasted into a ticket: the title, the message and the buttons
// between rules of 27 dashes, each label followed by three spaces.
std::string BoxAsText(GtkWidget* dialog, const ButtonSet& set) {
  constexpr std::string_view kRule = "---------------------------\n";
  const auto* message =
      static_cast<const std::string_view*>(g_object_get_data(G_OBJECT(dialog), kMessageKey));
  std::string copy;
  copy.reserve((message != nullptr ? message->size() : 0) + 256);
  copy.append(kRule).append(gtk_window_get_title(GTK_WINDOW(dialog))).append("\n").append(kRule);
  if (message != nullptr) copy.append(*message);
  copy.append("\n").append(kRule);
  // Windows lists the buttons in its own order, which is not GTK's.
  static constexpr int kWindowsOrder[][3] = {
      {IDOK},        {IDOK, IDCANCEL},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO}, {IDRETRY, IDCANCEL},
  };
  for (const int id : kWindowsOrder[&set - kButtonSets]) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id);
    if (id == 0 || button == nullptr) continue;
    // "__" stands for one underscore; a single one marks the mnemonic.
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    for (const char* c = label != nullptr ? label : ""; *c != '\0'; ++c) {
      if (*c == '_' && *++c == '\0') break;
      copy.push_back(*c);
    }
    copy.append("   ");
  }
  copy.append("\n").append(kRule);
  return copy;
}

// Ctrl+C copies the whole box and leaves it up. A clipboard manager may keep
// the text once the box is gone (see KeepCopy).
void CopyBox(GtkWidget* dialog, const ButtonSet& set) {
  const std::string copy = BoxAsText(dialog, set);
  GtkClipboard* clipboard = gtk_widget_get_clipboard(dialog, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, copy.data(), static_cast<gint>(copy.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  g_object_set_data(G_OBJECT(dialog), kCopiedKey, dialog);
}

// The box owns what it copied; hand it to the clipboard manager, if there is
// one, before the box goes. The box is hidden first so that no key pressed
// meanwhile can change the answer.
void KeepCopy(GtkWidget* dialog) {
  if (g_object_get_data(G_OBJECT(dialog), kCopiedKey) == nullptr) return;
  gtk_widget_hide(dialog);
  gtk_clipboard_store(gtk_widget_get_clipboard(dialog, GDK_SELECTION_CLIPBOARD));
}

// The focus stays on the buttons, so the keys that page through a long
// message are taken here.
bool ScrollMessage(GtkWidget* dialog, guint key, guint modifiers) {
  auto* scroller = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(dialog), kScrollerKey));
  if (scroller == nullptr) return false;
  GtkScrollType scroll;
  if (key == GDK_KEY_Page_Up && modifiers == 0) {
    scroll = GTK_SCROLL_PAGE_BACKWARD;
  } else if (key == GDK_KEY_Page_Down && modifiers == 0) {
    scroll = GTK_SCROLL_PAGE_FORWARD;
  } else if (key == GDK_KEY_Home && modifiers == GDK_CONTROL_MASK) {
    scroll = GTK_SCROLL_START;
  } else if (key == GDK_KEY_End && modifiers == GDK_CONTROL_MASK) {
    scroll = GTK_SCROLL_END;
  } else {
    return false;
  }
  gboolean handled = FALSE;
  g_signal_emit_by_name(scroller, "scroll-child", scroll, FALSE, &handled);
  return true;
}

// A button's plain letter answers as Alt+letter does, as on Windows. The
// letter is the one its label shows in the user's language. Where two labels
// share one (French "_Non" and "A_nnuler"), the letter answers neither: Alt
// and the letter then move between them, as GTK does.
gboolean OnKey(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
  auto* run = static_cast<BoxRun*>(data);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_c && modifiers == GDK_CONTROL_MASK) {
    CopyBox(dialog, *run->set);
    return TRUE;
  }
  if (ScrollMessage(dialog, key, modifiers)) return TRUE;
  if (modifiers != 0) return FALSE;
  int found = -1;
  for (int i = 0; i < run->set->count; ++i) {
    if (run->letters[i] != key) continue;
    if (found >= 0) return FALSE;
    found = i;
  }
  if (found < 0) return FALSE;
  gtk_dialog_response(GTK_DIALOG(dialog), run->set->buttons[found].id);
  return TRUE;
}

// The share of the monitor's work area that the message may fill before it
// scrolls; the rest leaves room for the icon, the buttons and a title bar.
constexpr double kMessageShare = 0.6;
// More bytes than this per row of the screen cannot fit in a label, however
// narrow the characters: such text is not measured as a label, which takes
// time that grows with the square of its length.
constexpr std::size_t kMostBytesPerRow = 256;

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

// Whether `text` has more than `limit` lines; stops counting there.
bool MoreLinesThan(std::string_view text, std::size_t limit) {
  std::size_t lines = 1;
  for (const char* p = text.data(); lines <= limit;) {
    const std::size_t left = text.size() - static_cast<std::size_t>(p - text.data());
    p = static_cast<const char*>(std::memchr(p, '\n', left));
    if (p == nullptr) return false;
    ++p;
    ++lines;
  }
  return true;
}

// A text view that looks like the box's label: its colour, no background.
void StyleLikeLabel(GtkWidget* view, GtkWidget* label) {
  GdkRGBA color;
  gtk_style_context_get_color(gtk_widget_get_style_context(label),
                              gtk_widget_get_state_flags(label), &color);
  gchar* rgba = gdk_rgba_to_string(&color);
  const std::string css =
      std::string("textview, textview text { background-color: transparent; color: ") + rgba +
      "; }";
  g_free(rgba);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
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

// Puts `text` in the box. Text that fits in a share of the work area goes in
// the label, so the box looks as every message box does; longer text goes in
// a read-only text view that scrolls, which lays out text in time that grows
// with its length where a label's grows with its square. Either way the text
// can be selected with the mouse without taking the focus from the buttons,
// and screen readers get all of it.
void PutMessage(GtkWidget* dialog, GtkWidget* label, std::string_view text) {
  const GdkRectangle area = WorkArea(dialog);
  const int maxWidth = static_cast<int>(area.width * kMessageShare);
  const int maxHeight = static_cast<int>(area.height * kMessageShare);
  PangoFontMetrics* metrics =
      pango_context_get_metrics(gtk_widget_get_pango_context(label), nullptr, nullptr);
  const int rowHeight = std::max(1, PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                                                 pango_font_metrics_get_descent(metrics)));
  // How a label measures its widest line.
  const int charWidth = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                 pango_font_metrics_get_approximate_digit_width(metrics));
  pango_font_metrics_unref(metrics);

  const auto rows = static_cast<std::size_t>(maxHeight / rowHeight);
  if (text.size() <= rows * kMostBytesPerRow && !MoreLinesThan(text, rows)) {
    gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());
    // A word longer than the line breaks anywhere rather than widening the box.
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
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

  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  FillBuffer(buffer, text);
  GtkWidget* view = gtk_text_view_new_with_buffer(buffer);
  g_object_unref(buffer);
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

GtkWidget* NewMessageDialog(std::string_view text, const std::string& caption, uint32_t style,
                            bool captionAsHeading = false) {
  const Icon icon = IconOf(style);
  // Texts go in as the argument of a fixed format, never as one.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, icon.type, GTK_BUTTONS_NONE,
                                             "%s", captionAsHeading ? caption.c_str() : "");
  // A box with no title bar shows its caption as the heading above the text.
  if (captionAsHeading) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", "");
  }
  GList* labels = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  PutMessage(dialog, GTK_WIDGET(g_list_nth_data(labels, captionAsHeading ? 1 : 0)), text);
  g_list_free(labels);
  // What Ctrl+C copies; the text outlives the dialog.
  g_object_set_data_full(G_OBJECT(dialog), kMessageKey, new std::string_view(text),
                         [](gpointer view) { delete static_cast<std::string_view*>(view); });
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  // Screen readers announce the caption; GTK would name the dialog after its
  // message type.
  atk_object_set_name(gtk_widget_get_accessible(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if (icon.name != nullptr) {
    // GTK 3 shows no icon for a message type unless one is set.
    GtkWidget* image = gtk_image_new();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    SetDialogIcon(GTK_IMAGE(image), icon.name);
    gtk_widget_show(image);
  }
  return dialog;
}

// The whole seconds left, counted from when the box appeared.
int SecondsLeft(const BoxRun& run) {
  const gint64 elapsed = (g_get_monotonic_time() - run.shownAt) / G_USEC_PER_SEC;
  return static_cast<int>(std::max<gint64>(run.timeout - elapsed, 0));
}

// Updates the time left just after each whole second since the box
// appeared, so the shown number steps in time with the clock.
gboolean OnTick(gpointer data) {
  auto* run = static_cast<BoxRun*>(data);
  const int left = SecondsLeft(*run);
  gtk_label_set_text(run->countdown, ClosesIn(left).c_str());
  run->tick = 0;
  if (left > 0) {
    const gint64 intoSecond = (g_get_monotonic_time() - run->shownAt) % G_USEC_PER_SEC;
    run->tick =
        g_timeout_add(static_cast<guint>((G_USEC_PER_SEC - intoSecond) / 1000) + 1, OnTick, run);
  }
  return G_SOURCE_REMOVE;
}

// The time left goes below the message, dimmed as secondary text. It is a
// plain label: screen readers find it in the box's tree, and it takes no
// focus. Its width is held at that of the first, longest text, so the box
// does not shrink under the buttons as the number gets shorter.
void AddCountdown(GtkWidget* dialog, BoxRun& run) {
  GtkWidget* label = gtk_label_new(ClosesIn(run.timeout).c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_pack_end(GTK_BOX(area), label, FALSE, FALSE, 0);
  gint natural = 0;
  gtk_widget_get_preferred_width(label, nullptr, &natural);
  gtk_widget_set_size_request(label, natural, -1);
  gtk_widget_show(label);
  run.countdown = GTK_LABEL(label);
}

int RunBox(GtkWidget* dialog, const ButtonSet& set, int timeout) {
  BoxRun run{&set, g_main_loop_new(nullptr, FALSE), 0, {}, nullptr, timeout, 0, 0};
  for (int i = 0; i < set.count; ++i) {
    const std::string label = ButtonLabel(set.buttons[i].label);
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), set.buttons[i].id);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
    run.letters[i] = GTK_IS_LABEL(child)
                         ? gdk_keyval_to_lower(gtk_label_get_mnemonic_keyval(GTK_LABEL(child)))
                         : GDK_KEY_VoidSymbol;
    if (set.buttons[i].id == set.defaultId) {
      gtk_widget_set_can_default(button, TRUE);
      gtk_widget_grab_default(button);
      gtk_widget_grab_focus(button);
    }
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), set.defaultId);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &run);
  g_signal_connect(dialog, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnKey), &run);

  if (timeout > 0) AddCountdown(dialog, run);

  // Parsing the theme leaves about 0.6 MB of the heap free that drawing the
  // box does not take again; handed back now, it stays out of the peak.
  malloc_trim(0);
  gtk_window_present(GTK_WINDOW(dialog));
  if (timeout > 0) {
    run.shownAt = g_get_monotonic_time();
    run.tick = g_timeout_add(1000, OnTick, &run);
  }
  g_main_loop_run(run.loop);
  if (run.tick != 0) g_source_remove(run.tick);
  KeepCopy(dialog);
  gtk_widget_destroy(dialog);
  g_main_loop_unref(run.loop);
  return run.result;
}

}  // namespace

namespace quivo::platform {

int ShowGtkBox(const char* text, std::size_t textLength, const char* caption,
               std::size_t captionLength, uint32_t style, int timeout, BoxLost lost,
               void* context, char* why, std::size_t whySize) {
  LayerShell layerShell;
  Topmost topmost = ChooseBackend(style, layerShell);
  if (!StartGtk(why, whySize)) return 0;
  if (topmost == Topmost::kX11 && !GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    // No X display to be had: the box goes on Wayland, which keeps no window
    // above the others by request.
    static const char kNote[] =
        "quivo: this desktop offers no way to keep the box on top; it is shown as a normal "
        "window\n";
    if (write(STDERR_FILENO, kNote, sizeof kNote - 1) < 0) {
      // Nothing more to say it with.
    }
    topmost = Topmost::kNone;
  }
  const uint32_t buttons = style & 0xF;
  const ButtonSet& set = buttons < std::size(kButtonSets) ? kButtonSets[buttons] : kButtonSets[0];
  const DisplayText message(text, textLength);
  GtkWidget* dialog = NewMessageDialog(message.View(), DisplayText(caption, captionLength).String(),
                                       style, topmost == Topmost::kLayerShell);
  if (topmost == Topmost::kLayerShell) {
    // Not anchored to any edge: the compositor centres the surface.
    layerShell.initForWindow(GTK_WINDOW(dialog));
    layerShell.setNamespace(GTK_WINDOW(dialog), "quivo");
    layerShell.setLayer(GTK_WINDOW(dialog), GTK_LAYER_SHELL_LAYER_OVERLAY);
    layerShell.setKeyboardMode(GTK_WINDOW(dialog), GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  } else if (topmost == Topmost::kX11) {
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  }
  WatchForLoss(dialog, lost, context);
  return RunBox(dialog, set, timeout);
}

int ShowGtkFailBox(const char* caption, BoxLost lost, void* context, char* why,
                   std::size_t whySize) {
  if (!StartGtk(why, whySize)) return 0;
  GtkWidget* dialog = NewMessageDialog("program fail", DisplayText(caption).String(), 0x10);
  WatchForLoss(dialog, lost, context);
  return RunBox(dialog, kButtonSets[0], 0);
}

}  // namespace quivo::platform
