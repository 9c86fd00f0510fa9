// The one clock every box counts on: CLOCK_MONOTONIC, which quivo and the
// processes it starts share, so a deadline can be handed from one to another.
#pragma once

#include <cstdint>

namespace quivo::posix {

inline constexpr int64_t kSecond = 1'000'000'000;  // in the clock's nanoseconds

// Now, in nanoseconds of CLOCK_MONOTONIC.
int64_t MonotonicNow();

// Milliseconds from now until `deadline` (nanoseconds of the same clock),
// rounded up so that a wait of that long reaches it, and held to `most`; -1
// (wait without end) when there is no deadline (0) and `most` is -1.
int MillisecondsUntil(int64_t deadline, int most);

}  // namespace quivo::posix
