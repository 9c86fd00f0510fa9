// The GTK 3 message box, built as a module of its own (see gtk_module.h).
// It is loaded only in the box's own process, which shows one box, the
// message box or the "program fail" box, on its one thread and then ends.
#include "platform/linux/gtk_module.h"

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/box_words.h"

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

QuivoBoxLost lostCallback = nullptr;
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
void WatchForLoss(GtkWidget* dialog, QuivoBoxLost lost, void* context) {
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

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Decided before GTK starts, since it picks GDK's backend. Without topmost,
// GDK's own order: native Wayland first, then X11, and no broadway or other
// backends that a desktop session does not need. On Wayland, keep-above does
// nothing: the box goes on the overlay layer where the compositor has one,
// else to XWayland, where keep-above works.
Topmost ChooseBackend(uint32_t style) {
  const bool topmost = (style & 0x40000) != 0;
  if (topmost && Set("WAYLAND_DISPLAY") && HasLayerShell()) {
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
// nothing is dropped and no accessibility client sees raw bytes.
std::string DisplayText(const std::string& text) {
  std::string source = text;
  if (!g_get_charset(nullptr)) {
    gsize written = 0;
    gchar* converted =
        g_locale_to_utf8(text.data(), static_cast<gssize>(text.size()), nullptr, &written, nullptr);
    if (converted != nullptr) {
      source.assign(converted, written);
      g_free(converted);
    }
  }
  gchar* valid = g_utf8_make_valid(source.data(), static_cast<gssize>(source.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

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

// A button's plain letter answers as Alt+letter does, as on Windows. The
// letter is the one its label shows in the user's language. Where two labels
// share one (French "_Non" and "A_nnuler"), the letter answers neither: Alt
// and the letter then move between them, as GTK does.
gboolean OnKey(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
  auto* run = static_cast<BoxRun*>(data);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
  if (modifiers != 0) return FALSE;
  const guint key = gdk_keyval_to_lower(event->keyval);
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

GtkWidget* NewMessageDialog(const std::string& text, const std::string& caption, uint32_t style,
                            bool captionAsHeading = false) {
  const Icon icon = IconOf(style);
  // The text goes in as the argument of a fixed format, never as one.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, icon.type, GTK_BUTTONS_NONE, "%s",
                             captionAsHeading ? caption.c_str() : text.c_str());
  // A box with no title bar shows its caption as the heading above the text.
  if (captionAsHeading) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  // Screen readers announce the caption; GTK would name the dialog after its
  // message type.
  atk_object_set_name(gtk_widget_get_accessible(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if (icon.name != nullptr) {
    // GTK 3 shows no icon for a message type unless one is set.
    GtkWidget* image = gtk_image_new_from_icon_name(icon.name, GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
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

  gtk_window_present(GTK_WINDOW(dialog));
  if (timeout > 0) {
    run.shownAt = g_get_monotonic_time();
    run.tick = g_timeout_add(1000, OnTick, &run);
  }
  g_main_loop_run(run.loop);
  if (run.tick != 0) g_source_remove(run.tick);
  gtk_widget_destroy(dialog);
  g_main_loop_unref(run.loop);
  return run.result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int quivo_gtk_show_box(
    const char* text, std::size_t textLength, const char* caption, std::size_t captionLength,
    uint32_t style, int timeout, QuivoBoxLost lost, void* context, char* why, std::size_t whySize) {
  Topmost topmost = ChooseBackend(style);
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
  GtkWidget* dialog = NewMessageDialog(DisplayText(std::string(text, textLength)),
                                       DisplayText(std::string(caption, captionLength)), style,
                                       topmost == Topmost::kLayerShell);
  if (topmost == Topmost::kLayerShell) {
    // Not anchored to any edge: the compositor centres the surface.
    gtk_layer_init_for_window(GTK_WINDOW(dialog));
    gtk_layer_set_namespace(GTK_WINDOW(dialog), "quivo");
    gtk_layer_set_layer(GTK_WINDOW(dialog), GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_keyboard_mode(GTK_WINDOW(dialog), GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  } else if (topmost == Topmost::kX11) {
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  }
  WatchForLoss(dialog, lost, context);
  return RunBox(dialog, set, timeout);
}

extern "C" __attribute__((visibility("default"))) int quivo_gtk_show_fail_box(
    const char* caption, QuivoBoxLost lost, void* context, char* why, std::size_t whySize) {
  if (!StartGtk(why, whySize)) return 0;
  GtkWidget* dialog = NewMessageDialog("program fail", DisplayText(caption), 0x10);
  WatchForLoss(dialog, lost, context);
  return RunBox(dialog, kButtonSets[0], 0);
}
