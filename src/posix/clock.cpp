/*
 * Turns a steady-clock deadline into the relative time-out ppoll takes, and reads the same clock
 * as a plain count.
 */
#include "posix/clock.h"

#include <time.h>

#include <algorithm>

namespace quivo::posix {

int WaitFor(std::span<pollfd> fds, Deadline deadline, const sigset_t* mask) {
  timespec limit{};
  if (deadline) {
    // A past deadline becomes zero, which still polls once; ppoll rejects a negative time-out with
    // EINVAL.
    const auto left = std::max(*deadline - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
    limit.tv_sec = static_cast<time_t>(seconds.count());
    // With 1.5 s left, tv_sec is 1 and tv_nsec 500000000, always below one second.
    limit.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
  }
  return ppoll(fds.data(), fds.size(), deadline ? &limit : nullptr, mask);
}

int64_t MonotonicNow() {
  return std::chrono::nanoseconds(Clock::now().time_since_epoch()).count();
}

}  // namespace quivo::posix
