// The terminal under the prompt, held in readpassphrase's way: on one
// thread, the signal handlers only note a signal, and the prompt puts the
// terminal back on every path before it acts on what was noted.
#pragma once

#include <poll.h>
#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <optional>

#include "posix/clock.h"

namespace quivo::tty_box {

// The signals that would end or stop quivo while it holds the terminal.
// While they are caught they are also blocked, except in Wait, so that they
// arrive only where the prompt waits and never halfway through putting the
// terminal back.
class Signals {
 public:
  Signals() = default;
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;
  ~Signals() { Release(); }

  // Catches them; what the caller ignores stays ignored (a script's
  // `trap '' INT` holds).
  void Catch();
  // Whether one was noted since Catch.
  bool Noted() const;
  // Puts back what the caller had, then acts on what was noted as it would
  // have acted: a signal that ends the process ends it here (with status
  // 128 + the signal where the kernel would not end it, as PID 1); a stop
  // stops it until it is continued. True when a stop was noted, whether or
  // not it could stop the process (a process group with no shell to
  // continue it is not stopped).
  bool Release();

  // What is blocked while quivo waits: what the caller blocked.
  const sigset_t& WaitMask() const { return callerMask_; }

 private:
  bool caught_ = false;
  sigset_t callerMask_{};
  struct sigaction callerActions_[NSIG] {};
};

enum class OpenResult { kOpened, kNoTerminal, kInBackground };

// The controlling terminal, non-blocking: a terminal nobody reads must not
// hold quivo.
class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  // A job in the background does not take the terminal from the one in
  // front.
  OpenResult Open();
  int Fd() const { return fd_; }
  // Changing the modes from the background would stop the process
  // (SIGTTOU), and the modes then belong to the job in front.
  bool InForeground() const;

  // Whether this process holds the terminal's prompt: another quivo on the
  // same terminal at once (`quivo ... & quivo ...`, xargs -P) holds it
  // until its prompt ends, and this one waits rather than take that one's
  // modes for the terminal's own or read its keys. Once held, the modes to
  // put back are read again. True as well where the terminal's device
  // cannot be found to hold it by.
  bool Hold();

  // Single-key mode without echo; the signal keys still work. Keys typed
  // before the question do not answer it.
  void Take();
  // The modes as they were, once taken; keys typed after the answer (the
  // rest of a paste) are discarded, so that they do not reach the shell.
  void GiveBack();

  // Writes what the terminal takes now and drops the rest: the end of the
  // prompt must not wait on a stalled terminal.
  void WriteNow(const char* data, std::size_t size) const;

 private:
  int fd_ = -1;
  int held_ = -1;  // the terminal's device, locked (flock)
  bool taken_ = false;
  termios saved_{};
};

enum class Waited { kReady, kTime, kSignal };

// Waits until `fd` is ready for `events` (fd < 0: nothing to wait for),
// until `deadline`, for at most `most` (none: no limit), or until a caught
// signal arrives.
Waited Wait(int fd, short events, posix::Deadline deadline,
            std::optional<posix::Clock::duration> most, const Signals& signals);

}  // namespace quivo::tty_box
