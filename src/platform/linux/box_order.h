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
std::array<const char*, 2> GraphicalBoxOrder(std::string_view desktops);

}  // namespace quivo::platform
