// The box as a prompt on the controlling terminal, for when no graphical box
// can be shown: ssh sessions, containers, server consoles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quivo::platform {

// Shows the prompt on /dev/tty and waits for one key. Returns the Win32 code
// of the answer, 0 when the terminal went away, or -1 when the process has no
// controlling terminal.
int ShowTerminalBox(const std::string& text, const std::string& caption, uint32_t style);

// The prompt is still up but the process must end: puts the terminal back.
void AbandonTerminalBox();

// `text` made harmless for a terminal: control characters other than tab and
// line feed in caret (^[) or \x notation, invalid UTF-8 as U+FFFD.
std::string TerminalSafe(std::string_view text);

}  // namespace quivo::platform
