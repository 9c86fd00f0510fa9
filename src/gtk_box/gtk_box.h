// The GTK 3 message box, the heart of the program quivo-gtk, which quivo
// starts in a process of its own when a graphical box is wanted, so that the
// quivo binary itself links no GUI library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quivo::platform {

// Called when the box is lost while it is up (the display went away, or
// another program destroyed the window), with the reason as a sentence
// fragment. It must not return.
using BoxLost = void (*)(void* context, const char* reason);

// Shows the box, with the seconds left when `timeout` is above 0, and returns
// the Win32 code of the pressed button. Returns 0 when no box could be
// shown, with the reason in `why` (NUL-terminated, cut to `whySize`).
int ShowGtkBox(const char* text, std::size_t textLength, const char* caption,
               std::size_t captionLength, uint32_t style, int timeout, BoxLost lost,
               void* lostContext, char* why, std::size_t whySize);

// The "program fail" box with `caption`; 0 when it could not be shown. A lost
// box is reported as for the message box.
int ShowGtkFailBox(const char* caption, BoxLost lost, void* lostContext, char* why,
                   std::size_t whySize);

}  // namespace quivo::platform
