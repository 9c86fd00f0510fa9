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
  // The moment (platform::MonotonicSeconds) at which the runner gives up on
  // the box; 0: it never does. The box counts down to it.
  int64_t deadline = 0;
  int answer = 0;
  // What a log must show of a box that nobody could see (NameUnseenBox).
  std::string unseenTitle;
  std::string unseenText;
  std::atomic<int> done{0};
  // Set by the runner before it gives up on the box: what the box then
  // reports is no longer news to anyone.
  std::atomic<bool> abandoned{false};
  std::binary_semaphore finished{0};
};

// The exit code for a button code, or `preset` for anything that is not one
// of the seven buttons.
int AnswerCode(int button, int preset);

// The line that says why no box could be shown (`reason`) and, so that the
// log of an unattended run shows what the box was for, names the box by
// `title` (unless it is empty) and `text` (unless it is empty). Control
// characters in all three are shown in caret notation, so the line stays
// one line.
std::string CannotShowLine(const std::string& reason, const std::string& title,
                           const std::string& text);

// What names the box of `request` in that line: its title, unless it is the
// default one, which the line's "quivo:" names anyway; and for a message
// file that could not be read, the system's text, which is the box's text.
void NameUnseenBox(const Request& request, std::string& title, std::string& text);

// Shows the box of `request` on a worker thread, waits for the answer or the
// timeout, and returns the exit code. On a timeout the box is abandoned,
// still up, and the caller must end the process. The request is taken
// whole, so that a message of tens of megabytes is not copied.
int RunDialog(Request request);

}  // namespace quivo
