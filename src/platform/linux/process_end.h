// A last step of the Linux platform before the process ends.
#pragma once

namespace quivo::platform {

// `finish` runs in EndProcess on the main thread, before the process ends
// with its exit code; the terminal box uses it to show the answer the
// process ends with. One at a time; nullptr removes it.
void RunAtProcessEnd(void (*finish)());

}  // namespace quivo::platform
