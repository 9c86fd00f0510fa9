/*
 * Reads the two display variables; the views point into the environment itself, so a later setenv
 * may leave them dangling.
 */
#include "posix/display.h"

#include <cstdlib>

namespace quivo::posix {

namespace {

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

Displays NamedDisplays() {
  return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY")};
}

}  // namespace quivo::posix
