#include "platform/linux/terminal_box.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/linux/box_words.h"
#include "platform/linux/process_end.h"
#include "platform/linux/terminal_text.h"
#include "platform/platform.h"

namespace quivo::platform {

namespace {

constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct Button {
  int id;
  const char* label;  // untranslated, the key marked by an underscore
};

struct ButtonSet {
  Button buttons[3];
  int count;
  int enterId;
  int escapeId;  // 0: Escape does nothing
};

constexpr Button kOk{IDOK, kOkLabel};
constexpr Button kCancel{IDCANCEL, kCancelLabel};
constexpr Button kYes{IDYES, kYesLabel};
constexpr Button kNo{IDNO, kNoLabel};
constexpr Button kAbort{IDABORT, kAbortLabel};
constexpr Button kRetry{IDRETRY, kRetryLabel};
constexpr Button kIgnore{IDIGNORE, kIgnoreLabel};

// In the order of the Windows box; Enter answers its first button.
const ButtonSet kButtonSets[] = {
    {{kOk}, 1, IDOK, IDOK},
    {{kOk, kCancel}, 2, IDOK, IDCANCEL},
    {{kAbort, kRetry, kIgnore}, 3, IDABORT, 0},
    {{kYes, kNo, kCancel}, 3, IDYES, IDCANCEL},
    {{kYes, kNo}, 2, IDYES, 0},
    {{kRetry, kCancel}, 2, IDRETRY, IDCANCEL},
};

// A button as the prompt shows it, in the user's language.
struct Choice {
  int id = 0;
  std::string label;  // the key in brackets, "[J]a", or in the label's own parentheses, "はい(Y)"
  std::string name;   // without the key: "Ja", "はい"
  wchar_t letter = 0;  // lower case; 0: no key
};

// The first character of `bytes` in the locale's charset, and its length;
// 0 when `bytes` does not start with a whole character.
std::size_t DecodeCharacter(std::string_view bytes, wchar_t& character) {
  std::mbstate_t state{};
  const std::size_t length = std::mbrtowc(&character, bytes.data(), bytes.size(), &state);
  return length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) ? 0
                                                                                          : length;
}

Choice MakeChoice(const Button& button) {
  const std::string translated = ButtonLabel(button.label);
  Choice choice{button.id, translated, translated, 0};
  std::size_t at = 0;
  while ((at = translated.find('_', at)) != std::string::npos && at + 1 < translated.size() &&
         translated[at + 1] == '_') {
    at += 2;
  }
  wchar_t letter = 0;
  const std::size_t length =
      at == std::string::npos
          ? 0
          : DecodeCharacter(std::string_view(translated).substr(at + 1), letter);
  if (length == 0) return choice;
  choice.letter = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(letter)));
  const std::string key = translated.substr(at + 1, length);
  const std::size_t after = at + 1 + length;
  if (at > 0 && translated[at - 1] == '(' && after < translated.size() &&
      translated[after] == ')') {
    // The language writes the key in parentheses after the word: "はい(_Y)".
    choice.label = translated.substr(0, at) + translated.substr(at + 1);
    std::size_t end = at - 1;
    while (end > 0 && translated[end - 1] == ' ') --end;
    choice.name = translated.substr(0, end) + translated.substr(after + 1);
  } else {
    choice.label = translated.substr(0, at) + "[" + key + "]" + translated.substr(after);
    choice.name = translated.substr(0, at) + translated.substr(at + 1);
  }
  return choice;
}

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
  if (was == kAnswered && showAnswer) WriteNow(answerText.data(), answerText.size());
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

// The time left at the end of the prompt line, rewritten in place each
// second. That is safe only on a terminal that knows the erase-line control
// and whose width is known and holds the whole line, since a carriage return
// goes back only to the start of the last row of a wrapped line. Elsewhere
// the prompt says once how long it waits.
struct Countdown {
  int timeout = 0;    // seconds; 0: none
  bool live = false;  // the prompt line is being rewritten
  int shown = 0;      // the seconds the line shows
  std::chrono::steady_clock::time_point shownAt;
};

// Columns the text takes on the terminal; -1 when it is not all printable.
int DisplayWidth(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const std::size_t count = std::mbstowcs(wide.data(), text.c_str(), wide.size());
  if (count == static_cast<std::size_t>(-1)) return -1;
  return wcswidth(wide.data(), count);
}

bool LineFits(const std::string& line) {
  winsize size{};
  if (ioctl(ttyFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
  const int width = DisplayWidth(line);
  // Not up to the last column: some terminals wrap as soon as it is written.
  return width >= 0 && width < size.ws_col;
}

bool CanRewriteLine(const std::string& line) {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 && LineFits(line);
}

int SecondsLeft(const Countdown& countdown) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - countdown.shownAt);
  return std::max(countdown.timeout - static_cast<int>(elapsed.count()), 0);
}

// The prompt line ended with `tail` in place of what followed it, as the
// terminal controls that rewrite it; empty when the line no longer fits, as
// on a terminal made narrower meanwhile, where a rewrite would scatter it.
std::string RewrittenLine(const std::string& tail) {
  const std::string line = promptLine + tail;
  return LineFits(line) ? "\r" + line + "\x1b[K" : std::string();
}

// Shows the time left anew once it has changed.
void Tick(Countdown& countdown) {
  if (!countdown.live) return;
  const int left = SecondsLeft(countdown);
  if (left == countdown.shown) return;
  countdown.shown = left;
  const std::string line = RewrittenLine(ClosesIn(left));
  countdown.live = !line.empty();
  WritePrompt(line);
}

// Reads one byte, keeping the time left up to date while it waits; false
// when the terminal is gone or the prompt was abandoned. While the terminal
// is given back nothing is read: a read from the background would stop the
// process, and the timeout with it.
bool ReadByte(unsigned char& byte, Countdown& countdown) {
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
    if (ready <= 0) {
      Tick(countdown);
      continue;
    }
    if ((input.revents & POLLIN) == 0) return false;  // hung up
    const ssize_t count = read(ttyFd, &byte, 1);
    if (count == 1) return true;
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return false;
  }
}

// The button whose key is `character`; 0 for none, and for a key that two
// labels share (French "_Non" and "A_nnuler"), which would be a guess.
int ChoiceFor(const std::vector<Choice>& choices, wchar_t character) {
  const auto key = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(character)));
  int found = 0;
  for (const Choice& choice : choices) {
    if (choice.letter == 0 || choice.letter != key) continue;
    if (found != 0) return 0;
    found = choice.id;
  }
  return found;
}

int WaitForAnswer(const ButtonSet& set, const std::vector<Choice>& choices, Countdown& countdown) {
  std::string pending;  // the first bytes of a character not yet whole
  for (;;) {
    unsigned char byte;
    if (!ReadByte(byte, countdown)) return 0;
    if (byte == '\r' || byte == '\n') return set.enterId;
    if (byte == 0x1b) {
      pending.clear();
      pollfd more{ttyFd, POLLIN, 0};
      if (poll(&more, 1, kEscapeWaitMs) > 0) {
        // Alt and a key arrive as Escape and the key; the rest of an arrow
        // or function key's sequence is ignored.
        char rest[64];
        const ssize_t count = read(ttyFd, rest, sizeof rest);
        if (count < 0 && errno != EINTR && errno != EAGAIN) return 0;
        wchar_t character = 0;
        const std::string_view sequence(rest, count > 0 ? static_cast<std::size_t>(count) : 0);
        if (!sequence.empty() && DecodeCharacter(sequence, character) == sequence.size()) {
          if (const int id = ChoiceFor(choices, character)) return id;
        }
        continue;
      }
      if (set.escapeId != 0) return set.escapeId;
      continue;
    }
    // A key outside ASCII comes as several bytes in the locale's charset.
    pending.push_back(static_cast<char>(byte));
    std::mbstate_t state{};
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, pending.data(), pending.size(), &state);
    if (length == static_cast<std::size_t>(-2) && pending.size() < MB_LEN_MAX) continue;
    pending.clear();
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) continue;
    if (const int id = ChoiceFor(choices, character)) return id;
  }
}

const std::string& ChoiceName(const std::vector<Choice>& choices, int id) {
  static const std::string kNone;
  for (const Choice& choice : choices) {
    if (choice.id == id) return choice.name;
  }
  return kNone;
}

}  // namespace

int ShowTerminalBox(const std::string& text, const std::string& caption, uint32_t style,
                    int timeout) {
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

  // The words in the terminal's own charset.
  UseCodeset(nl_langinfo(CODESET));
  std::vector<Choice> choices;
  for (int i = 0; i < set.count; ++i) choices.push_back(MakeChoice(set.buttons[i]));

  std::string head = TerminalSafe(caption) + "\n" + TerminalSafe(text);
  if (head.back() != '\n') head.push_back('\n');
  if (const char* icon = IconWord(style)) promptLine.append(icon).push_back(' ');
  for (const Choice& choice : choices) {
    promptLine.append(&choice == &choices.front() ? "" : " ").append(choice.label);
  }
  promptLine.append(" (Enter: ").append(ChoiceName(choices, set.enterId)).append(") ");
  Countdown countdown;
  countdown.timeout = timeout;
  countdown.shown = timeout;
  std::string prompt = head + promptLine;
  if (timeout > 0) {
    const std::string full = ClosesIn(timeout);
    countdown.live = CanRewriteLine(promptLine + full);
    prompt = countdown.live ? head + promptLine + full : head + full + "\n" + promptLine;
  }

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
  WritePrompt(prompt);
  countdown.shownAt = std::chrono::steady_clock::now();

  for (;;) {
    const int answer = WaitForAnswer(set, choices, countdown);
    if (answer == 0) {
      EndPrompt(false);
      return 0;
    }
    // The answer takes the place of the time left.
    const std::string& name = ChoiceName(choices, answer);
    answerText = countdown.live ? RewrittenLine(name) : std::string();
    if (answerText.empty()) answerText = name;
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
