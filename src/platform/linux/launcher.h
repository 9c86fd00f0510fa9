// The launcher of a graphical box's program (quivo-gtk): quivo forks and
// starts it while quivo still has one thread, hears which protocol it
// speaks, sends it one request over a pipe and reads its reply from another
// (box/protocol.h).
//
// Whatever the toolkit does to its process (its own exit on a broken
// connection, a crash, an abort when it cannot start a thread or runs out of
// memory, a damaged program file) only ends that process: quivo sees the
// reply pipe close without an answer and ends with the preset code and one
// line, never with a code a script would read as a button. Nor does a
// reply make quivo answer what the box could not have: a reply is believed
// only as far as it can be checked.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/linux/posix_io.h"
#include "platform/platform.h"

namespace quivo::platform {

class BoxLauncher {
 public:
  // Starts `program` (an absolute path), which finds quivo's catalogs in
  // `catalogs`. False, with the reason in `why`, when no process could be
  // started.
  bool Start(const std::string& program, const std::string& catalogs, std::string& why);
  bool Started() const { return pid_ > 0; }

  // Asks the process for the message box, or for the "program fail" box
  // (`failBox`, with `caption` only), and waits until it has answered or
  // ended; the process is gone when this returns. `deadline`: nanoseconds of
  // CLOCK_MONOTONIC at which quivo gives up on the box, 0 for never.
  BoxOutcome Ask(bool failBox, const std::string& text, const std::string& caption, uint32_t style,
                 int64_t deadline);

  // Ends the process now, from another thread than the one in Ask.
  void Abandon();

 private:
  void SendRequest(bool failBox, const std::string& text, const std::string& caption,
                   uint32_t style, int64_t deadline);
  // Waits for the process to end by itself and reaps it: how it ended.
  siginfo_t Reap();
  // Ends the process and reaps it, once.
  void End();

  pid_t pid_ = -1;
  std::string program_;
  posix::UniqueFd requestFd_;  // quivo's end of the request pipe
  posix::UniqueFd replyFd_;    // quivo's end of the reply pipe
  // Abandon kills the process from the main thread while Ask may be reaping
  // it: a reaped pid may already belong to someone else.
  std::mutex reapMutex_;
  bool reaped_ = false;
};

}  // namespace quivo::platform
