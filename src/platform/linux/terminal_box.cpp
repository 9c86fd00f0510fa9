#include "platform/linux/terminal_box.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/linux/process_end.h"
#include "platform/linux/terminal_text.h"
#include "platform/platform.h"

namespace quivo::platform {

namespace {

constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct Button {
  int id;
  const char* label;  // the letter in brackets marks the key
  const char* name;
  char letter;
};

struct ButtonSet {
  Button buttons[3];
  int count;
  int enterId;
  int escapeId;  // 0: Escape does nothing
};

constexpr Button kOk{IDOK, "[O]K", "OK", 'o'};
constexpr Button kCancel{IDCANCEL, "[C]ancel", "Cancel", 'c'};
constexpr Button kYes{IDYES, "[Y]es", "Yes", 'y'};
constexpr Button kNo{IDNO, "[N]o", "No", 'n'};
constexpr Button kAbort{IDABORT, "[A]bort", "Abort", 'a'};
constexpr Button kRetry{IDRETRY, "[R]etry", "Retry", 'r'};
constexpr Button kIgnore{IDIGNORE, "[I]gnore", "Ignore", 'i'};

// In the order of the Windows box; Enter answers its first button.
const ButtonSet kButtonSets[] = {
    {{kOk}, 1, IDOK, IDOK},
    {{kOk, kCancel}, 2, IDOK, IDCANCEL},
    {{kAbort, kRetry, kIgnore}, 3, IDABORT, 0},
    {{kYes, kNo, kCancel}, 3, IDYES, IDCANCEL},
    {{kYes, kNo}, 2, IDYES, 0},
    {{kRetry, kCancel}, 2, IDRETRY, IDCANCEL},
};

const char* IconWord(uint32_t style) {
  switch (style & 0xF0) {
    case 0x10:
      return "[stop]";
    case 0x20:
      return "[question]";
    case 0x30:
      return "[warning]";
    case 0x40:
      return "[information]";
    default:
      return nullptr;
  }
}

// After a poll that found nothing for this long, an Escape byte was the
// Escape key and not the start of an arrow key's sequence.
constexpr int kEscapeWaitMs = 50;
// How often a worker that waits for the terminal looks whether the prompt
// is still wanted.
constexpr int kRecheckMs = 100;

// Who has the terminal. The worker fills the globals below before it raises
// the state to kAsking (release); the signal handlers, the timeout and the
// end of the process read them after they have taken the state (acquire).
// Every change is one atomic step, so the terminal is put back once.
enum : int {
  kIdle,       // not ours (before the prompt, after it, abandoned)
  kAsking,     // ours, in single-key mode, waiting for a key
  kAnswered,   // ours; the key is read, the process has not ended yet
  kSuspended,  // given back while the process is stopped or in the background
  kResuming,   // being taken back by the continue signal's handler
};
std::atomic<int> state{kIdle};
std::atomic<int> suspendedFrom{kIdle};
static_assert(std::atomic<int>::is_always_lock_free);

int ttyFd = -1;  // non-blocking: a terminal nobody reads must not hold us
termios savedMode, keyMode;
std::string promptLine;  // drawn again when the terminal is taken back
const char* answerName = "";

constexpr int kCaught[] = {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr int kCaughtCount = static_cast<int>(std::size(kCaught));
struct sigaction ourAction;
bool caught[kCaughtCount];

bool IsStop(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// Async-signal-safe and never waits: what the terminal does not take now is
// dropped, since a stalled terminal must not hold a timeout or a signal.
void WriteNow(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(ttyFd, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

void WriteNow(const char* text) {
  WriteNow(text, std::strlen(text));
}

// The worker's write: waits for room while the prompt is still wanted.
void WritePrompt(std::string_view text) {
  while (!text.empty()) {
    const int now = state.load(std::memory_order_acquire);
    if (now == kIdle) return;
    pollfd room{ttyFd, POLLOUT, 0};
    if (now != kAsking || poll(&room, 1, kRecheckMs) <= 0) {
      if (now != kAsking) poll(nullptr, 0, kRecheckMs);
      continue;
    }
    const ssize_t written = write(ttyFd, text.data(), text.size());
    if (written < 0 && errno == EAGAIN) poll(nullptr, 0, kEscapeWaitMs);  // room went again
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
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

// The prompt is over, whichever way: the terminal is put back.
void EndPrompt(bool showAnswer) {
  int was = state.load(std::memory_order_acquire);
  // A handler on another thread that is taking the terminal back finishes
  // first (one tcsetattr), so that it cannot undo the restore.
  while (was == kResuming || !state.compare_exchange_weak(was, kIdle, std::memory_order_acq_rel)) {
    was = state.load(std::memory_order_acquire);
  }
  if (was != kAsking && was != kAnswered) return;
  if (was == kAnswered && showAnswer) WriteNow(answerName);
  WriteNow("\n");
  GiveBack();
}

// The process ends with the answer it read: only now is it shown, since
// the timeout may still overrule a key read in its last moment.
void ShowAnswerAtEnd() {
  EndPrompt(true);
}

// As a prompt does it in a shell: a stop gives the terminal back and stops
// the process; the continue takes it back and draws the prompt again; any
// other signal puts the terminal back and then acts as it would have.
void OnSignal(int signal) {
  const int savedErrno = errno;
  if (signal == SIGCONT) {
    int now = state.load(std::memory_order_acquire);
    for (int i = 0; i < kCaughtCount; ++i) {
      if (caught[i] && IsStop(kCaught[i])) sigaction(kCaught[i], &ourAction, nullptr);
    }
    if (now == kSuspended && InForeground() &&
        state.compare_exchange_strong(now, kResuming, std::memory_order_acq_rel)) {
      tcsetattr(ttyFd, TCSANOW, &keyMode);
      const int resumed = suspendedFrom.load(std::memory_order_relaxed);
      state.store(resumed, std::memory_order_release);
      if (resumed == kAsking) WriteNow(promptLine.data(), promptLine.size());
    }
  } else if (IsStop(signal)) {
    int was = state.load(std::memory_order_acquire);
    if (was == kAsking || was == kAnswered) suspendedFrom.store(was, std::memory_order_relaxed);
    if ((was == kAsking || was == kAnswered) &&
        state.compare_exchange_strong(was, kSuspended, std::memory_order_acq_rel)) {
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

// Reads one byte; false when the terminal is gone or the prompt was
// abandoned. While the terminal is given back nothing is read: a read from
// the background would stop the process, and the timeout with it.
bool ReadByte(unsigned char& byte) {
  for (;;) {
    const int now = state.load(std::memory_order_acquire);
    if (now == kIdle) return false;
    pollfd input{ttyFd, POLLIN, 0};
    if (now != kAsking) {
      poll(nullptr, 0, kRecheckMs);
      continue;
    }
    const int ready = poll(&input, 1, kRecheckMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if ((input.revents & POLLIN) == 0) return false;  // hung up
    const ssize_t count = read(ttyFd, &byte, 1);
    if (count == 1) return true;
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return false;
  }
}

int WaitForAnswer(const ButtonSet& set) {
  for (;;) {
    unsigned char byte;
    if (!ReadByte(byte)) return 0;
    if (byte == '\r' || byte == '\n') return set.enterId;
    if (byte == 0x1b) {
      pollfd more{ttyFd, POLLIN, 0};
      if (poll(&more, 1, kEscapeWaitMs) > 0) {
        // The rest of an arrow or function key's sequence: ignored.
        char discard[64];
        if (read(ttyFd, discard, sizeof discard) < 0 && errno != EINTR && errno != EAGAIN) {
          return 0;
        }
        continue;
      }
      if (set.escapeId != 0) return set.escapeId;
      continue;
    }
    const char key = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    for (int i = 0; i < set.count; ++i) {
      if (set.buttons[i].letter == key) return set.buttons[i].id;
    }
  }
}

const char* ButtonName(const ButtonSet& set, int id) {
  for (int i = 0; i < set.count; ++i) {
    if (set.buttons[i].id == id) return set.buttons[i].name;
  }
  return "";
}

}  // namespace

int ShowTerminalBox(const std::string& text, const std::string& caption, uint32_t style) {
  ttyFd = open("/dev/tty", O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (ttyFd < 0) return kNoTerminal;
  // A job in the background does not take the terminal from the one in
  // front: it answers as without one.
  const bool usable = tcgetattr(ttyFd, &savedMode) == 0;
  if (!usable || !InForeground()) {
    close(ttyFd);
    ttyFd = -1;
    return usable ? kInBackground : kNoTerminal;
  }
  const uint32_t buttons = style & 0xF;
  const ButtonSet& set = buttons < std::size(kButtonSets) ? kButtonSets[buttons] : kButtonSets[0];

  std::string head = TerminalSafe(caption) + "\n" + TerminalSafe(text);
  if (head.back() != '\n') head.push_back('\n');
  if (const char* icon = IconWord(style)) promptLine.append(icon).push_back(' ');
  for (int i = 0; i < set.count; ++i) {
    promptLine.append(i == 0 ? "" : " ").append(set.buttons[i].label);
  }
  promptLine.append(" (Enter: ").append(ButtonName(set, set.enterId)).append(") ");

  // One key answers, without echo; Ctrl-C and the other signal keys still
  // work, and whatever ends the prompt puts the terminal back.
  keyMode = savedMode;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keyMode.c_lflag |= ISIG;
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  InstallHandlers();
  RunAtProcessEnd(ShowAnswerAtEnd);
  state.store(kAsking, std::memory_order_release);
  tcflush(ttyFd, TCIFLUSH);  // keys typed before the question do not answer it
  tcsetattr(ttyFd, TCSANOW, &keyMode);
  WritePrompt(head + promptLine);

  for (;;) {
    const int answer = WaitForAnswer(set);
    if (answer == 0) {
      EndPrompt(false);
      return 0;
    }
    answerName = ButtonName(set, answer);
    int asking = kAsking;
    if (state.compare_exchange_strong(asking, kAnswered, std::memory_order_acq_rel)) return answer;
    if (asking == kIdle) return 0;  // abandoned
    // Stopped in the same moment: the key counts as typed while stopped.
  }
}

void AbandonTerminalBox() {
  // The timeout ends the process: no answer is shown, whatever was read.
  EndPrompt(false);
}

}  // namespace quivo::platform
