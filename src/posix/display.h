// The displays a graphical box may open, as the environment names them.
#pragma once

#include <string_view>

namespace quivo::posix {

struct Displays {
  std::string_view x11;      // DISPLAY; empty when not set
  std::string_view wayland;  // WAYLAND_DISPLAY; empty when not set
  bool Any() const { return !x11.empty() || !wayland.empty(); }
};

Displays NamedDisplays();

}  // namespace quivo::posix
