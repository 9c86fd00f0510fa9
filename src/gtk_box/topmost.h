// A box that stays on top of all windows, on X11 and on Wayland.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace quivo::gtk_box {

// How a box that must stay on top of all windows is kept there.
enum class Topmost {
  kNone,        // not asked for
  kLayerShell,  // a wlroots-style compositor: the overlay layer
  kX11,         // an X display (GNOME runs XWayland): keep-above
};

// Picks GDK's backend for the box, before GTK starts. Without topmost, GDK's
// own order: native Wayland first, then X11, and no broadway or other
// backends that a desktop session does not need. On Wayland, keep-above does
// nothing: the box goes on the overlay layer where the compositor has one
// (and gtk-layer-shell is installed), else to XWayland, where keep-above
// works.
Topmost ChooseBackend(bool topmost);

// Once GTK has started: the way that is left where the backend it opened
// cannot keep the box on top (`note` on standard error says so).
Topmost ConfirmBackend(Topmost wanted, const std::string& note);

// Keeps `dialog` on top in the chosen way, before it is shown.
void KeepOnTop(GtkWindow* dialog, Topmost topmost);

}  // namespace quivo::gtk_box
