/*
 * Walks a colon-separated desktop list for two names, ignoring letter case; a match puts the Qt
 * program first unless the box must stay on top.
 */
#include "platform/linux/box_order.h"

#include <algorithm>
#include <cctype>

namespace quivo::platform {

namespace {

// Desktop names are registered words in ASCII; a session may spell them in
// any case.
bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // A negative char passed to tolower would be undefined behaviour, hence the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool NamesQtDesktop(std::string_view desktops) {
  // "ubuntu:KDE" is read from 0, then from 7; an empty list yields one empty name, which matches
  // nothing.
  for (std::size_t from = 0; from <= desktops.size();) {
    std::size_t end = desktops.find(':', from);
    if (end == std::string_view::npos) end = desktops.size();
    const std::string_view name = desktops.substr(from, end - from);
    if (SameName(name, "KDE") || SameName(name, "LXQt")) return true;
    from = end + 1;
  }
  return false;
}

}  // namespace

std::array<const char*, 2> GraphicalBoxOrder(std::string_view desktops, bool topOnWayland) {
  if (NamesQtDesktop(desktops) && !topOnWayland) return {"quivo-qt", "quivo-gtk"};
  return {"quivo-gtk", "quivo-qt"};
}

}  // namespace quivo::platform
