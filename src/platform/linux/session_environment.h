// The box's own process in the person's session: before it becomes the box's
// program it becomes the session's user (when quivo runs as root), and only
// then reads what that user controls: the display variables their service
// manager holds, or their session leader's. Nothing of quivo's own
// environment reaches the box.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/session.h"
#include "posix/clock.h"

namespace quivo::platform {

// The box programs that were found: each name (box_order.h) with its path.
using FoundPrograms = std::vector<std::pair<std::string, std::string>>;

struct SessionBox {
  std::string program;                   // the path of the program to run
  std::vector<std::string> environment;  // NAME=VALUE, all it gets
};

// In the forked process, once: becomes the session's user where quivo is
// root (completely, and checked), reads the session's variables as that user,
// waiting for its service manager until `busUntil`, and picks the
// `attempt`th of `programs` in the order of the session's desktop. False,
// with the reason in `why`, when the process must not or cannot go on; it
// has then done nothing as the user but what failed.
bool EnterSession(const Session& session, const FoundPrograms& programs, std::size_t attempt,
                  posix::Clock::time_point busUntil, SessionBox& box, std::string& why);

// The entries of `from` (NAME=VALUE) that a box takes from a session: its
// displays, their authority, the runtime folder, the desktop, the session bus
// and the locale; each name once, the first one given.
std::vector<std::string> DisplayVariables(const std::vector<std::string>& from);

}  // namespace quivo::platform
