// The box as a prompt on the controlling terminal, for when no graphical box
// can be shown: ssh sessions, containers, server consoles.
#pragma once

#include <cstdint>
#include <string>

namespace quivo::tty_box {

constexpr int kNoTerminal = -1;
constexpr int kInBackground = -2;

// Shows the prompt on /dev/tty, with the seconds left before `deadline`
// (nanoseconds of CLOCK_MONOTONIC) when it is above 0, and waits for one
// key. Returns the Win32 code of the answer, 0 when the
// terminal went away, kNoTerminal when the process has no controlling
// terminal, or kInBackground when the terminal belongs to another job. The
// answer is written on the prompt line, and the terminal put back, by
// FinishTerminalBox: the timeout may still overrule it.
int ShowTerminalBox(const std::string& text, const std::string& caption, uint32_t style,
                    int64_t deadline);

// The process ends with the answer: shows it and puts the terminal back.
void FinishTerminalBox();

// The prompt is still up but the process must end on the timeout: puts the
// terminal back without showing an answer.
void AbandonTerminalBox();

}  // namespace quivo::tty_box
