// The launcher of a graphical box's program (quivo-gtk): quivo forks and
// starts it, hears which protocol it speaks, sends it one request over a
// pipe and reads its reply from another (protocol/protocol.h), waiting on quivo's
// one thread until the deadline.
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
#include <optional>
#include <string>

#include "platform/linux/session_environment.h"
#include "platform/platform.h"
#include "posix/clock.h"
#include "posix/fd.h"

namespace quivo::platform {

// A box in the person's session (session.h): its process becomes the
// session's user and takes the session's variables, waiting until `busUntil`
// at most for the user's service manager, before it runs the `attempt`th of
// `programs` in the order of the session's desktop.
struct SessionStart {
  const Session* session;
  const FoundPrograms* programs;
  std::size_t attempt;
  posix::Clock::time_point busUntil;
};

// Why there is no graphical box when the program `name` is not found.
std::string NotFoundReason(const char* name);

class BoxLauncher {
 public:
  BoxLauncher() = default;
  BoxLauncher(const BoxLauncher&) = delete;
  BoxLauncher& operator=(const BoxLauncher&) = delete;
  // No box's process outlives its launcher, however quivo leaves the box.
  ~BoxLauncher() { End(); }

  // Starts `program` (an absolute path), which finds quivo's catalogs in
  // `catalogs`. False, with the reason in `why`, when no process could be
  // started. With `inSession`, the program is the session's (`program` only
  // names it in quivo's lines).
  bool Start(const std::string& program, const std::string& catalogs, std::string& why,
             const SessionStart* inSession = nullptr);

  // Asks the process for the message box and waits until it has answered or
  // ended, or until `deadline`; the process is gone when this returns.
  // `timeout`: the seconds asked for, where the box's count starts.
  BoxOutcome Ask(const std::string& text, const std::string& caption, uint32_t style,
                 posix::Deadline deadline, int timeout);

 private:
  // The request, written as the process takes it; false when the deadline
  // came first.
  bool SendRequest(const std::string& text, const std::string& caption, uint32_t style,
                   posix::Deadline deadline, int timeout);
  // Once the reply has ended: waits a moment for the process to end by
  // itself and reaps it, and returns how it ended; nothing when it lived on
  // and was ended.
  std::optional<siginfo_t> Reap();
  // Ends the process and reaps it, once.
  void End();

  pid_t pid_ = -1;
  std::string program_;
  posix::UniqueFd requestFd_;  // quivo's end of the request pipe
  posix::UniqueFd replyFd_;    // quivo's end of the reply pipe
  posix::UniqueFd exitFd_;     // readable once the process has ended (a pidfd)
};

}  // namespace quivo::platform
