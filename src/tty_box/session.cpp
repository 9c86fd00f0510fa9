#include "tty_box/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "platform/linux/posix_io.h"

namespace quivo::tty_box {

namespace {

// How often a worker that waits for the terminal looks whether the prompt
// is still wanted.
constexpr int kRecheckMs = 100;
// After a write found no room that it had been promised, the wait before
// the next try.
constexpr int kNoRoomMs = 50;

// The worker fills the globals below before it raises the state to kAsking
// (release); the signal handlers, the timeout and the end of the process
// read them after they have taken the state (acquire). Every change is one
// atomic step, so the terminal is put back once.
std::atomic<Session> state{Session::kIdle};
std::atomic<Session> suspendedFrom{Session::kIdle};
static_assert(std::atomic<Session>::is_always_lock_free);

int ttyFd = -1;
termios savedMode, keyMode;
std::string promptLine;  // drawn again when the terminal is taken back
std::string answerText;  // what shows the answer at the end of the prompt line

constexpr int kCaught[] = {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr int kCaughtCount = static_cast<int>(std::size(kCaught));
struct sigaction ourAction;
bool caught[kCaughtCount];

bool IsStop(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// Async-signal-safe and never waits: what the terminal does not take now is
// dropped, since a stalled terminal must not hold a timeout or a signal.
void WriteNow(std::string_view text) {
  posix::WriteFully(ttyFd, text.data(), text.size());
}

// Changing the modes from the background would stop the process
// (SIGTTOU), and the modes then belong to the job in front.
bool InForeground() {
  return tcgetpgrp(ttyFd) == getpgrp();
}

// Async-signal-safe. Keys typed after the answer (the rest of a paste) are
// discarded, so that they do not reach the shell. TCSANOW: waiting for the
// output to drain could wait forever.
void GiveBack() {
  if (!InForeground()) return;
  tcflush(ttyFd, TCIFLUSH);
  tcsetattr(ttyFd, TCSANOW, &savedMode);
}

// As a prompt does it in a shell: a stop gives the terminal back and stops
// the process; the continue takes it back and draws the prompt again; any
// other signal puts the terminal back and then acts as it would have.
void OnSignal(int signal) {
  const int savedErrno = errno;
  if (signal == SIGCONT) {
    Session now = state.load(std::memory_order_acquire);
    for (int i = 0; i < kCaughtCount; ++i) {
      if (caught[i] && IsStop(kCaught[i])) sigaction(kCaught[i], &ourAction, nullptr);
    }
    if (now == Session::kSuspended && InForeground() &&
        state.compare_exchange_strong(now, Session::kResuming, std::memory_order_acq_rel)) {
      tcsetattr(ttyFd, TCSANOW, &keyMode);
      const Session resumed = suspendedFrom.load(std::memory_order_relaxed);
      state.store(resumed, std::memory_order_release);
      if (resumed == Session::kAsking) WriteNow(promptLine);
    }
  } else if (IsStop(signal)) {
    Session was = state.load(std::memory_order_acquire);
    const bool ours = was == Session::kAsking || was == Session::kAnswered;
    if (ours) suspendedFrom.store(was, std::memory_order_relaxed);
    if (ours && state.compare_exchange_strong(was, Session::kSuspended, std::memory_order_acq_rel)) {
      WriteNow("\n");
      GiveBack();
    }
    ::signal(signal, SIG_DFL);
    raise(signal);  // blocked here: the process stops when the handler returns
  } else {
    EndPrompt(false);
    ::signal(signal, SIG_DFL);  // a caught signal's action before us was the default
    raise(signal);
  }
  errno = savedErrno;
}

// What the caller ignores stays ignored: a script's `trap '' INT` holds.
void InstallHandlers() {
  ourAction.sa_handler = OnSignal;
  ourAction.sa_flags = SA_RESTART;
  sigemptyset(&ourAction.sa_mask);
  for (int signal : kCaught) sigaddset(&ourAction.sa_mask, signal);
  for (int i = 0; i < kCaughtCount; ++i) {
    struct sigaction before;
    sigaction(kCaught[i], nullptr, &before);
    caught[i] = before.sa_handler != SIG_IGN;
    if (caught[i]) sigaction(kCaught[i], &ourAction, nullptr);
  }
}

}  // namespace

OpenResult OpenTerminal() {
  ttyFd = open("/dev/tty", O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (ttyFd < 0) return OpenResult::kNoTerminal;
  const bool usable = tcgetattr(ttyFd, &savedMode) == 0;
  if (!usable || !InForeground()) {
    close(ttyFd);
    ttyFd = -1;
    return usable ? OpenResult::kInBackground : OpenResult::kNoTerminal;
  }
  return OpenResult::kOpened;
}

int TerminalFd() {
  return ttyFd;
}

void BeginPrompt(std::string line) {
  promptLine = std::move(line);
  // One key answers, without echo; Ctrl-C and the other signal keys still
  // work, and whatever ends the prompt puts the terminal back.
  keyMode = savedMode;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keyMode.c_lflag |= ISIG;
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  InstallHandlers();
  state.store(Session::kAsking, std::memory_order_release);
  tcflush(ttyFd, TCIFLUSH);  // keys typed before the question do not answer it
  tcsetattr(ttyFd, TCSANOW, &keyMode);
}

Session CurrentSession() {
  return state.load(std::memory_order_acquire);
}

void WritePrompt(std::string_view text) {
  while (!text.empty()) {
    const Session now = state.load(std::memory_order_acquire);
    if (now == Session::kIdle) return;
    pollfd room{ttyFd, POLLOUT, 0};
    if (now != Session::kAsking || poll(&room, 1, kRecheckMs) <= 0) {
      if (now != Session::kAsking) poll(nullptr, 0, kRecheckMs);
      continue;
    }
    const ssize_t written = write(ttyFd, text.data(), text.size());
    if (written < 0 && errno == EAGAIN) poll(nullptr, 0, kNoRoomMs);  // room went again
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

AnswerResult TakeAnswer(std::string text) {
  answerText = std::move(text);
  Session asking = Session::kAsking;
  if (state.compare_exchange_strong(asking, Session::kAnswered, std::memory_order_acq_rel)) {
    return AnswerResult::kTaken;
  }
  return asking == Session::kIdle ? AnswerResult::kAbandoned : AnswerResult::kStopped;
}

void EndPrompt(bool showAnswer) {
  Session was = state.load(std::memory_order_acquire);
  // A handler on another thread that is taking the terminal back finishes
  // first (one tcsetattr), so that it cannot undo the restore.
  while (was == Session::kResuming ||
         !state.compare_exchange_weak(was, Session::kIdle, std::memory_order_acq_rel)) {
    was = state.load(std::memory_order_acquire);
  }
  if (was != Session::kAsking && was != Session::kAnswered) return;
  if (was == Session::kAnswered && showAnswer) WriteNow(answerText);
  WriteNow("\n");
  GiveBack();
}

}  // namespace quivo::tty_box
