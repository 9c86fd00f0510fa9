// The box for a quivo that runs where nobody can see a window: a service, a
// task run whether the user is logged on or not, an SSH session. Its window
// station is not the visible one, so the system's box would wait on a
// desktop nobody sees; the person at the console is asked instead, by the
// Terminal Services message the system shows in their session.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quivo::platform {

// False where the process's window station is not the visible one
// (UOI_FLAGS without WSF_VISIBLE); true where it is, or cannot be asked.
bool OnVisibleWindowStation();

// Asks the active console session with WTSSendMessageW, with `style`'s
// buttons and icon, until `deadline`.
BoxOutcome AskAtConsole(const std::string& text, const std::string& caption, uint32_t style,
                        Deadline deadline);

// What became of the message: `sent` and `response` as WTSSendMessageW gave
// them, `error` the system's error code when it failed.
BoxOutcome ConsoleOutcome(bool sent, DWORD response, DWORD error);

}  // namespace quivo::platform
