#include "gtk_box/topmost.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "box/description.h"
#include "posix/display.h"
#include "posix/fd.h"

namespace quivo::gtk_box {

namespace {

struct Compositor {
  bool answers = false;     // a round trip came back
  bool layerShell = false;  // it offers the layer-shell protocol
};

// The Wayland compositor, asked with one registry round trip of our own:
// GTK's own check for layer-shell prints a warning when the answer is no,
// and GTK ends the process when a compositor takes the connection and then
// drops it.
Compositor AskCompositor() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return {};
  bool found = false;
  static const wl_registry_listener listener = {
      [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
        if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
      },
      [](void*, wl_registry*, uint32_t) {},
  };
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &found);
  const bool answers = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return {answers, found};
}

// box::kTopmostWindowTypes for the box's window, which the window manager
// reads again when they change.
gboolean AboveFullscreen(GtkWidget* dialog, GdkEvent*, gpointer) {
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return FALSE;
  GdkDisplay* display = gdk_window_get_display(window);
  Atom types[std::size(box::kTopmostWindowTypes)];
  for (std::size_t i = 0; i < std::size(types); ++i) {
    types[i] = gdk_x11_get_xatom_by_name_for_display(display, box::kTopmostWindowTypes[i]);
  }
  XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                  gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM,
                  32, PropModeReplace, reinterpret_cast<unsigned char*>(types),
                  static_cast<int>(std::size(types)));
  return FALSE;
}

}  // namespace

Topmost ChooseBackend(bool topmost) {
  const Compositor compositor =
      posix::NamedDisplays().wayland.empty() ? Compositor{} : AskCompositor();
  if (topmost && compositor.layerShell) {
    gdk_set_allowed_backends("wayland");
    return Topmost::kLayerShell;
  }
  // A compositor that does not answer is no display: X11 is the next way.
  if (!posix::NamedDisplays().wayland.empty() && !compositor.answers) {
    gdk_set_allowed_backends("x11");
  } else {
    gdk_set_allowed_backends(topmost ? "x11,wayland" : "wayland,x11");
  }
  return topmost ? Topmost::kX11 : Topmost::kNone;
}

Topmost ConfirmBackend(Topmost wanted, const std::string& note) {
  if (wanted != Topmost::kX11 || GDK_IS_X11_DISPLAY(gdk_display_get_default())) return wanted;
  // No X display to be had: the box goes on Wayland, which keeps no window
  // above the others by request.
  posix::WriteFully(STDERR_FILENO, note.data(), note.size());
  return Topmost::kNone;
}

void KeepOnTop(GtkWindow* dialog, Topmost topmost) {
  if (topmost == Topmost::kLayerShell) {
    // Not anchored to any edge: the compositor centres the surface.
    gtk_layer_init_for_window(dialog);
    gtk_layer_set_namespace(dialog, "quivo");
    gtk_layer_set_layer(dialog, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_keyboard_mode(dialog, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  } else if (topmost == Topmost::kX11) {
    gtk_window_set_keep_above(dialog, TRUE);
    // Once mapped: GDK writes the window's type as it maps it.
    g_signal_connect(dialog, "map-event", G_CALLBACK(AboveFullscreen), nullptr);
  }
}

}  // namespace quivo::gtk_box
