#pragma once

#include <atomic>
#include <cstdint>
#include <semaphore>
#include <string>

#include "request/request.h"

namespace quivo {

// The poll interval bounds how far a timeout overshoots. An answer ends the
// wait at once: the worker signals `finished` after it has published it.
inline constexpr int kPollMilliseconds = 200;

// Shared by the runner and the worker. The worker writes `answer` and then
// publishes `done` with release order; the runner reads `done` with acquire
// order before it reads `answer`. Nothing else is written once the worker
// runs, except `finished`, which only wakes the runner early, and
// `abandoned`.
struct DialogJob {
  std::string message;
  std::string title;
  uint32_t style = 0;
  int timeout = 0;  // seconds; 0: no limit
  int answer = 0;
  std::atomic<int> done{0};
  // Set by the runner before it gives up on the box: what the box then
  // reports is no longer news to anyone.
  std::atomic<bool> abandoned{false};
  std::binary_semaphore finished{0};
};

// The exit code for a button code, or `preset` for anything that is not one
// of the seven buttons.
int AnswerCode(int button, int preset);

// Shows the box of `request` on a worker thread, waits for the answer or the
// timeout, and returns the exit code. On a timeout the box is abandoned,
// still up, and the caller must end the process.
int RunDialog(const Request& request);

}  // namespace quivo
