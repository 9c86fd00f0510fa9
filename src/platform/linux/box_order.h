// Which graphical box's program quivo tries first: the one of the desktop's
// own toolkit, so that the box looks, reads and orders its buttons as the
// desktop's other boxes do.
#pragma once

#include <array>
#include <string_view>

namespace quivo::platform {

// The programs in the order to try them, for the desktops that
// XDG_CURRENT_DESKTOP names (`desktops`, a colon-separated list such as
// "ubuntu:GNOME" or "KDE"; empty when it is not set): quivo-qt first where one
// of them is KDE or LXQt, whose toolkit is Qt, quivo-gtk first elsewhere.
// A box that must stay on top of a Wayland session (`topOnWayland`) is
// quivo-gtk's first on every desktop: it stays above on the compositor's
// overlay layer where the compositor offers one (sway, kwin_wayland), which
// Qt's box cannot take, and elsewhere goes the X11 way Qt's box would.
std::array<const char*, 2> GraphicalBoxOrder(std::string_view desktops, bool topOnWayland = false);

}  // namespace quivo::platform
