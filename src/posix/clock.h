// The one clock every box counts on and the one wait on it. The steady
// clock is CLOCK_MONOTONIC, which quivo and the processes it starts share,
// so a deadline can be handed from one to another as the clock's count.
#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace quivo::posix {

using Clock = std::chrono::steady_clock;
// The moment a wait gives up; none: it waits for as long as it takes.
using Deadline = std::optional<Clock::time_point>;

// Waits until one of `fds` is ready (their revents say which), until
// `deadline`, or, with `mask`, until a signal that the mask lets in is
// handled while it waits (the mask is the process's only for the wait, so a
// signal blocked outside it cannot slip in between a check and the wait).
// The count of ready descriptors; 0 once the deadline has come; -1 with
// errno (EINTR: a signal).
int WaitFor(std::span<pollfd> fds, Deadline deadline, const sigset_t* mask = nullptr);

// The clock's count in nanoseconds, for the terminal box's prompt, which
// keeps its deadline so.
int64_t MonotonicNow();

}  // namespace quivo::posix
