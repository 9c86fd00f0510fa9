// The GTK 3 message box (gtk_box.h): the dialog, its buttons and keys, the
// time left, and what ends it. It runs in quivo-gtk, the box's own process,
// which shows one box on its one thread and then ends.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "box/description.h"
#include "gtk_box/copy.h"
#include "gtk_box/gtk_box.h"
#include "gtk_box/message_view.h"
#include "gtk_box/topmost.h"

namespace quivo::gtk_box {

namespace {

struct BoxRun {
  const box_program::Box* box;
  GMainLoop* loop;
  int result;
  // The time left, when the box has a deadline.
  GtkLabel* countdown;
  guint tick;  // the source of the next update; 0: none
};

// Set once the box is being made: what ends it before, GTK's start, tells
// quivo itself.
const box::Description* watching = nullptr;

void ReportDisplayLost() {
  if (watching != nullptr) box_program::ReportLost(watching->displayLost);
}

// Xlib ends the process when this handler returns, and GDK's own handler
// does so with 1, which would read as No. The loss is reported instead, and
// this thread, whose display is gone, parks until the process ends.
int OnDisplayLost(Display*) {
  ReportDisplayLost();
  for (;;) pause();
}

// What GDK logs, on X11 as a debug message that nobody sees, just before it
// ends the process itself, with 1, because its connection broke: on Wayland
// at any time, on X11 while it starts, before OnDisplayLost is in place.
bool SaysConnectionBroke(std::string_view message) {
  for (std::string_view words : {"Error reading events from display", "Error flushing display",
                                 "dispatching to Wayland display",
                                 "Lost connection to Wayland compositor", "Fatal IO error"}) {
    if (message.find(words) != std::string_view::npos) return true;
  }
  return false;
}

std::string_view FieldText(const GLogField& field) {
  const char* text = static_cast<const char*>(field.value);
  if (text == nullptr) return {};
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

// Every message goes out, or not, as it would have; after GDK's last one,
// quivo learns why the box's process ends, rather than guessing from its
// exit code.
GLogWriterOutput OnLogMessage(GLogLevelFlags level, const GLogField* fields, gsize count,
                              gpointer data) {
  const GLogWriterOutput written = g_log_writer_default(level, fields, count, data);
  std::string_view domain, message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = FieldText(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = FieldText(fields[i]);
  }
  if (domain == "Gdk" && SaysConnectionBroke(message)) ReportDisplayLost();
  return written;
}

// Another client can destroy the box's window; GTK then destroys the dialog
// from inside the running loop and the loop would wait forever.
void OnDestroyed(GtkWidget*, gpointer) {
  if (g_main_depth() > 0) box_program::ReportLost(watching->windowDestroyed);
}

// What ends a box, other than its buttons, is reported, from before GTK
// starts.
void WatchForLoss(const box::Description& description) {
  watching = &description;
  // Set once, before anything is logged.
  g_log_set_writer_func(OnLogMessage, nullptr, nullptr);
}

// GDK reads the keyboard's map from the X server at the first key event,
// in some eight round trips: read while the box waits for its answer, it is
// there when the answering key comes (press to exit 12 % shorter in
// bench/run.sh's interleaved run).
gboolean LoadKeymap(gpointer) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                    GDK_KEY_Return, &keys, &count);
  g_free(keys);
  return G_SOURCE_REMOVE;
}

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer) {
  box_program::MarkShown();
  // After the first frame, which it must not delay.
  g_idle_add_full(G_PRIORITY_LOW, LoadKeymap, nullptr, nullptr);
  return FALSE;
}

// ... and, once the box is made, what ends its window or its X connection;
// from the moment it is on the screen, a box that goes is lost.
void WatchWindow(GtkWidget* dialog) {
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(OnDisplayLost);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroyed), nullptr);
  g_signal_connect(dialog, "map-event", G_CALLBACK(OnMapped), nullptr);
}

void OnResponse(GtkDialog*, gint response, gpointer data) {
  auto* run = static_cast<BoxRun*>(data);
  if (response == GTK_RESPONSE_DELETE_EVENT) response = run->box->description.model.escapeId;
  if (response <= 0) return;  // Escape means nothing in this set
  run->result = response;
  g_main_loop_quit(run->loop);
}

// A key that activates a button (Space on the focused one) answers at the
// key's press; the button itself would wait for the release to emit
// "clicked". The answer is the same, sooner, as a letter's is.
void OnActivated(GtkWidget* button, gpointer data) {
  gtk_dialog_response(GTK_DIALOG(gtk_widget_get_toplevel(button)), GPOINTER_TO_INT(data));
}

bool IsEnter(guint key) {
  return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

// The button Return activates, as GTK picks it: the focused button, else the
// default. Answered from the dialog's own key handler, before GTK looks the
// key up in its bindings and the button grabs the keyboard with three round
// trips to the X server (press to exit 8 % shorter in bench/run.sh's
// interleaved run, with the keymap already read).
int EnterAnswer(GtkWindow* window, const BoxRun& run) {
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus != nullptr && GTK_IS_BUTTON(focus)) {
    const int id = gtk_dialog_get_response_for_widget(GTK_DIALOG(window), focus);
    if (id > 0) return id;
  }
  return run.box->description.model.defaultId;
}

// The window stays; whether Escape or the close control answers is decided
// in OnResponse.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  return TRUE;
}

// A button's plain letter answers as Alt+letter does, as on Windows
// (box/letters.h). Where two labels share one, Alt and the letter move
// between them, as GTK does.
gboolean OnKey(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
  auto* run = static_cast<BoxRun*>(data);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_c && modifiers == GDK_CONTROL_MASK) {
    CopyBox(dialog, run->box->description.CopyOf(run->box->caption, run->box->text));
    return TRUE;
  }
  if (ScrollMessage(dialog, key, modifiers)) return TRUE;
  if (modifiers != 0) return FALSE;
  if (IsEnter(key) && (event->state & gtk_accelerator_get_default_mod_mask()) == 0) {
    gtk_dialog_response(GTK_DIALOG(dialog), EnterAnswer(GTK_WINDOW(dialog), *run));
    return TRUE;
  }
  const int id = run->box->description.AnsweredBy(gdk_keyval_to_unicode(key));
  if (id == 0) return FALSE;
  gtk_dialog_response(GTK_DIALOG(dialog), id);
  return TRUE;
}

GtkMessageType TypeOf(box::Icon icon) {
  switch (icon) {
    case box::Icon::kStop:
      return GTK_MESSAGE_ERROR;
    case box::Icon::kQuestion:
      return GTK_MESSAGE_QUESTION;
    case box::Icon::kWarning:
      return GTK_MESSAGE_WARNING;
    case box::Icon::kInformation:
      return GTK_MESSAGE_INFO;
    case box::Icon::kNone:
      break;
  }
  return GTK_MESSAGE_OTHER;
}

GtkWidget* NewMessageDialog(std::string_view text, const std::string& caption,
                            const box::Description& description, bool captionAsHeading) {
  // Texts go in as the argument of a fixed format, never as one.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, TypeOf(description.model.icon),
                             GTK_BUTTONS_NONE, "%s", captionAsHeading ? caption.c_str() : "");
  // A box with no title bar shows its caption as the heading above the text.
  if (captionAsHeading) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", "");
  }
  {
    g_autoptr(GList) labels = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
    if (captionAsHeading) BreakWithoutHyphens(GTK_LABEL(g_list_nth_data(labels, 0)));
    PutMessage(dialog, GTK_WIDGET(g_list_nth_data(labels, captionAsHeading ? 1 : 0)), text);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  // Screen readers announce the caption; GTK would name the dialog after its
  // message type.
  atk_object_set_name(gtk_widget_get_accessible(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if (description.iconName != nullptr) {
    // GTK 3 shows no icon for a message type unless one is set.
    GtkWidget* image = gtk_image_new_from_icon_name(description.iconName, GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
    // The window manager's picture of the window (its title bar, the task
    // switcher) is the box's icon, which GTK loads at each size the theme has.
    gtk_window_set_icon_name(GTK_WINDOW(dialog), description.iconName);
  }
  return dialog;
}

gboolean OnTick(gpointer data);

// Shows the whole seconds left before quivo's deadline, however long the
// box took to appear, and sets the next update for the moment the number
// changes, so the shown number steps in time with quivo's clock.
void ShowTimeLeft(BoxRun& run) {
  const box::TimeLeft left = run.box->description.TimeLeftAt(box::Clock::now());
  gtk_label_set_text(run.countdown, left.text.c_str());
  run.tick = 0;
  if (left.next) run.tick = g_timeout_add(static_cast<guint>(left.next->count()), OnTick, &run);
}

gboolean OnTick(gpointer data) {
  ShowTimeLeft(*static_cast<BoxRun*>(data));
  return G_SOURCE_REMOVE;
}

// The time left goes below the message, in the theme's colour for text:
// dimmed as secondary text (dim-label) it falls short of the contrast text
// needs in Adwaita and HighContrast alike. It is a plain label: screen
// readers find it in the box's tree, and it takes no focus. Its width is held at that of the first,
// longest text, so the box does not shrink under the buttons as the number gets shorter.
void AddCountdown(GtkWidget* dialog, BoxRun& run) {
  GtkWidget* label = gtk_label_new(run.box->description.TimeLeftAt(box::Clock::now()).text.c_str());
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_pack_end(GTK_BOX(area), label, FALSE, FALSE, 0);
  // Shown first: GTK measures a hidden widget as 0 wide.
  gtk_widget_show(label);
  gint natural = 0;
  gtk_widget_get_preferred_width(label, nullptr, &natural);
  gtk_widget_set_size_request(label, natural, -1);
  run.countdown = GTK_LABEL(label);
}

box_program::Outcome RunBox(GtkWidget* dialog, const box_program::Box& box) {
  const box::Model& model = box.description.model;
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  BoxRun run{&box, loop, 0, nullptr, 0};
  for (const box::ShownButton& each : box.description.desktopOrder) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), each.label.c_str(), each.id);
    g_signal_connect_after(button, "activate", G_CALLBACK(OnActivated), GINT_TO_POINTER(each.id));
    if (each.id == model.defaultId) {
      gtk_widget_set_can_default(button, TRUE);
      gtk_widget_grab_default(button);
      gtk_widget_grab_focus(button);
    }
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), model.defaultId);
  // A set with no way out has no close control, as on Windows: one that
  // did nothing would look broken.
  if (model.escapeId == 0) gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &run);
  g_signal_connect(dialog, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnKey), &run);

  if (box.description.deadline) AddCountdown(dialog, run);

  gtk_window_present(GTK_WINDOW(dialog));
  // Laying out a long message can take seconds: the time left is read again
  // now, before the box is first drawn.
  if (box.description.deadline) ShowTimeLeft(run);
  g_main_loop_run(loop);
  if (run.tick != 0) g_source_remove(run.tick);
  KeepCopy(dialog);
  // The box is off the screen before quivo hears the answer, so none is left
  // up once quivo's status is out; the process then ends without taking GTK
  // down, which would only keep the answer waiting.
  gtk_widget_hide(dialog);
  gdk_display_sync(gtk_widget_get_display(dialog));
  return {box_program::Outcome::Kind::kAnswered, run.result, {}};
}

}  // namespace

box_program::Outcome Show(const box_program::Box& box) {
  const box::Description& description = box.description;
  Topmost topmost = ChooseBackend(description.model.topmost);
  WatchForLoss(description);
  if (!gtk_init_check(nullptr, nullptr)) {
    return {box_program::Outcome::Kind::kNotShown, 0, description.cannotOpen};
  }
  topmost = ConfirmBackend(topmost, description.notOnTopLine);
  GtkWidget* dialog = NewMessageDialog(box.text, std::string(box.caption), description,
                                       topmost == Topmost::kLayerShell);
  KeepOnTop(GTK_WINDOW(dialog), topmost);
  WatchWindow(dialog);
  return RunBox(dialog, box);
}

}  // namespace quivo::gtk_box
