// The GTK 3 message box, the heart of the program quivo-gtk, which quivo
// starts in a process of its own when a graphical box is wanted, so that the
// quivo binary itself links no GUI library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quivo::gtk_box {

// Called when the box is lost while it is up (the display went away, or
// another program destroyed the window), with the reason as a sentence
// fragment. It must not return.
using BoxLost = void (*)(void* context, const char* reason);

// Shows the box, with the seconds left before `deadline` (nanoseconds of
// CLOCK_MONOTONIC, the moment quivo gives up on the box) when it is above 0,
// and returns the Win32 code of the pressed button. Returns 0 when no box
// could be shown, with the reason in `why`. `text` must outlive the call.
int ShowGtkBox(std::string_view text, std::string_view caption, uint32_t style, int64_t deadline,
               BoxLost lost, void* lostContext, std::string& why);

// The "program fail" box with `caption`; 0 when it could not be shown. A lost
// box is reported as for the message box.
int ShowGtkFailBox(std::string_view caption, BoxLost lost, void* lostContext, std::string& why);

}  // namespace quivo::gtk_box
