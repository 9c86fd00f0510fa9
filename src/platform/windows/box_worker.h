// Between the Windows box and the process services: whether a box is still
// up on its worker thread.
#pragma once

namespace quivo::platform {

// Counts the workers that have not returned from the system's box.
void CountBoxUp(int change);

// True while one has not: the process must then end without running exit
// handlers, since the system's box may be in the middle of anything on that
// thread.
bool BoxStillUp();

}  // namespace quivo::platform
