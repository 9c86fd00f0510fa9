/*
 * Reads the monotonic clock in nanoseconds and turns a deadline on it into a millisecond timeout.
 */
#include "posix/clock.h"

#include <time.h>

#include <algorithm>

namespace quivo::posix {

int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

int MillisecondsUntil(int64_t deadline, int most) {
  if (deadline == 0) return most;
  constexpr int64_t kMillisecond = kSecond / 1000;
  const int64_t left = std::max<int64_t>(deadline - MonotonicNow(), 0);
  // Rounds up: with 1 ns left this gives 1, where plain division would give 0 and end the wait
  // early.
  const int64_t ms = (left + kMillisecond - 1) / kMillisecond;
  return most < 0 ? static_cast<int>(std::min<int64_t>(ms, INT32_MAX))
                  : static_cast<int>(std::min<int64_t>(ms, most));
}

}  // namespace quivo::posix
