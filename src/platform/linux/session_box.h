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
BoxOutcome AskInSession(const Session& session, const std::string& text, const std::string& caption,
                        uint32_t style, Deadline deadline);

}  // namespace quivo::platform
