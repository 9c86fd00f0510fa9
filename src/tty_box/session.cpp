#include "tty_box/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "posix/clock.h"
#include "posix/fd.h"

namespace quivo::tty_box {

namespace {

// Everything that ends or stops a process by default and may come while
// the prompt is up; SIGPIPE is ignored by quivo.
constexpr int kCaught[] = {SIGALRM, SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                           SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t noted[NSIG];

void Note(int signal) {
  noted[signal] = 1;
}

bool IsStop(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

}  // namespace

void Signals::Catch() {
  sigset_t block;
  sigemptyset(&block);
  for (int signal : kCaught) sigaddset(&block, signal);
  sigprocmask(SIG_BLOCK, &block, &callerMask_);
  struct sigaction note {};
  note.sa_handler = Note;
  sigemptyset(&note.sa_mask);
  for (int signal : kCaught) {
    noted[signal] = 0;
    sigaction(signal, nullptr, &callerActions_[signal]);
    if (callerActions_[signal].sa_handler != SIG_IGN) sigaction(signal, &note, nullptr);
  }
  caught_ = true;
}

bool Signals::Noted() const {
  for (int signal : kCaught) {
    if (noted[signal] != 0) return true;
  }
  return false;
}

bool Signals::Release() {
  if (!caught_) return false;
  caught_ = false;
  bool stopped = false;
  for (int signal : kCaught) sigaction(signal, &callerActions_[signal], nullptr);
  // Raised again while still blocked: they act as the caller's actions say
  // once the mask is the caller's again.
  for (int signal : kCaught) {
    if (noted[signal] == 0) continue;
    noted[signal] = 0;
    stopped = stopped || IsStop(signal);
    kill(getpid(), signal);
  }
  sigprocmask(SIG_SETMASK, &callerMask_, nullptr);
  return stopped;
}

Terminal::~Terminal() {
  GiveBack();
  if (fd_ >= 0) close(fd_);
}

OpenResult Terminal::Open() {
  fd_ = open("/dev/tty", O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return OpenResult::kNoTerminal;
  if (tcgetattr(fd_, &saved_) != 0) return OpenResult::kNoTerminal;
  return InForeground() ? OpenResult::kOpened : OpenResult::kInBackground;
}

bool Terminal::InForeground() const {
  return tcgetpgrp(fd_) == getpgrp();
}

void Terminal::Take() {
  termios keys = saved_;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_lflag |= ISIG;
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  tcflush(fd_, TCIFLUSH);
  tcsetattr(fd_, TCSANOW, &keys);
  taken_ = true;
}

void Terminal::GiveBack() {
  if (!taken_) return;
  taken_ = false;
  if (!InForeground()) return;
  tcflush(fd_, TCIFLUSH);
  // TCSANOW: waiting for the output to drain could wait forever.
  tcsetattr(fd_, TCSANOW, &saved_);
}

void Terminal::WriteNow(const char* data, std::size_t size) const {
  posix::WriteFully(fd_, data, size);
}

Waited Wait(int fd, short events, int64_t deadline, int mostMs, const Signals& signals) {
  posix::Deadline until;
  if (deadline != 0) until = posix::Clock::time_point(std::chrono::nanoseconds(deadline));
  if (until && posix::Clock::now() >= *until) return Waited::kTime;
  if (mostMs >= 0) {
    const auto most = posix::Clock::now() + std::chrono::milliseconds(mostMs);
    until = until ? std::min(*until, most) : most;
  }
  pollfd what{fd, events, 0};
  // The caught signals are let in only for the wait, all at once with it.
  const int ready = posix::WaitFor(std::span(&what, fd >= 0 ? 1 : 0), until, &signals.WaitMask());
  if (signals.Noted()) return Waited::kSignal;
  return ready > 0 ? Waited::kReady : Waited::kTime;
}

}  // namespace quivo::tty_box
