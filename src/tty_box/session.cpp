#include "tty_box/session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>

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

bool IsDevice(const std::string& path, dev_t device) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device;
}

// The device node of the terminal that /dev/tty stands for, by which all
// its prompts lock it; empty when none is found.
std::string DevicePath(int fd) {
  unsigned int device = 0;
  if (ioctl(fd, TIOCGDEV, &device) != 0) return {};
  for (int standard = 0; standard <= 2; ++standard) {
    char name[256];
    if (ttyname_r(standard, name, sizeof name) == 0 && IsDevice(name, device)) return name;
  }
  for (const char* folder : {"/dev/pts", "/dev"}) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      if (IsDevice(entry->path().string(), device)) return entry->path().string();
    }
  }
  return {};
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
  int ending = 0;
  for (int signal : kCaught) sigaction(signal, &callerActions_[signal], nullptr);
  // Raised again while still blocked: they act as the caller's actions say
  // once the mask is the caller's again.
  for (int signal : kCaught) {
    if (noted[signal] == 0) continue;
    noted[signal] = 0;
    stopped = stopped || IsStop(signal);
    if (!IsStop(signal) && callerActions_[signal].sa_handler == SIG_DFL &&
        sigismember(&callerMask_, signal) == 0 && ending == 0) {
      ending = signal;
    }
    kill(getpid(), signal);
  }
  sigprocmask(SIG_SETMASK, &callerMask_, nullptr);
  // Still here after a signal that ends a process by default: quivo is the
  // first process of its PID namespace (a container's entry point), which
  // the kernel does not end that way. It ends as an interrupted command
  // does.
  if (ending != 0) _exit(128 + ending);
  return stopped;
}

Terminal::~Terminal() {
  GiveBack();
  if (fd_ >= 0) close(fd_);
  if (held_ >= 0) close(held_);
}

bool Terminal::Hold() {
  if (held_ < 0) {
    const std::string path = DevicePath(fd_);
    if (path.empty()) return true;
    held_ = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (held_ < 0) return true;
  }
  if (flock(held_, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  // What the prompt before this one left, it put back as it found it.
  tcgetattr(fd_, &saved_);
  return true;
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

Waited Wait(int fd, short events, posix::Deadline deadline,
            std::optional<posix::Clock::duration> most, const Signals& signals) {
  posix::Deadline until = deadline;
  if (until && posix::Clock::now() >= *until) return Waited::kTime;
  if (most) {
    const auto limit = posix::Clock::now() + *most;
    until = until ? std::min(*until, limit) : limit;
  }
  pollfd what{fd, events, 0};
  // The caught signals are let in only for the wait, all at once with it.
  const int ready = posix::WaitFor(std::span(&what, fd >= 0 ? 1 : 0), until, &signals.WaitMask());
  if (signals.Noted()) return Waited::kSignal;
  return ready > 0 ? Waited::kReady : Waited::kTime;
}

}  // namespace quivo::tty_box
