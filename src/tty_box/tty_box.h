// The box as a prompt on the controlling terminal, for when no graphical box
// can be shown: ssh sessions, containers, server consoles.
#pragma once

#include <cstdint>
#include <string>

#include "posix/clock.h"

namespace quivo::tty_box {

struct Outcome {
  enum class Kind {
    kAnswered,      // a key answered: `button` holds the Win32 code
    kTimedOut,      // the deadline came first
    kGone,          // the terminal went away
    kNoTerminal,    // the process has no controlling terminal
    kInBackground,  // the terminal belongs to another job
  };
  Kind kind = Kind::kNoTerminal;
  int button = 0;
};

// Shows the prompt on /dev/tty, with the seconds left before `deadline`
// when there is one, and waits on this thread for
// one key until the deadline. The terminal is put back on every path before
// this returns, and before a signal that came meanwhile acts: one that ends
// quivo ends it then; after a stop the prompt takes the terminal back and is
// drawn again.
Outcome ShowTerminalBox(const std::string& text, const std::string& caption, uint32_t style,
                        posix::Deadline deadline);

}  // namespace quivo::tty_box
