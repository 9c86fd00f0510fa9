// The box shown in the person's graphical session (session.h), for a quivo
// that has neither a display nor a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/session.h"
#include "platform/platform.h"

namespace quivo::platform {

// Shows the box in `session` with each graphical box's program in turn, the
// session's desktop's own first, until one shows it or `deadline` comes.
// `timeout`: the seconds asked for, where the box's count starts.
BoxOutcome AskInSession(const Session& session, const std::string& text, const std::string& caption,
                        uint32_t style, Deadline deadline, int timeout);

}  // namespace quivo::platform
