#include "platform/linux/terminal_box.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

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

// What the signal handlers and the abandoning main thread need to put the
// terminal back. The worker writes the descriptor and the saved mode before
// it raises `promptActive` (release); whoever restores takes the flag down
// first (acquire), so the terminal is put back once, with what was saved.
// A lock-free atomic is safe to use in a signal handler.
int ttyFd = -1;
termios savedMode;
std::atomic<int> promptActive{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction savedActions[3];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void WriteTty(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(ttyFd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Async-signal-safe: an atomic, tcsetattr and write.
void RestoreTerminal() {
  if (promptActive.exchange(0, std::memory_order_acq_rel) == 0) return;
  tcsetattr(ttyFd, TCSANOW, &savedMode);
  if (write(ttyFd, "\n", 1) < 0) {
    // The terminal is gone; nothing to end.
  }
}

// An interrupted prompt ends as an interrupted command does: by the signal.
void OnSignal(int signal) {
  const int savedErrno = errno;
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  raise(signal);
  errno = savedErrno;
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &savedActions[i]);
}

void RemoveHandlers() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &savedActions[i], nullptr);
}

void AppendHex(std::string& out, unsigned value) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[(value >> 4) & 0xF]);
  out.push_back(kDigits[value & 0xF]);
}

// Reads one byte; false when the terminal is gone.
bool ReadByte(unsigned char& byte) {
  for (;;) {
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
        if (read(ttyFd, discard, sizeof discard) < 0 && errno != EINTR) return 0;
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

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (length > 1) {
      // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
      const auto second = static_cast<unsigned char>(text[pos + 1]);
      if (byte == 0xC2 && second < 0xA0) {
        AppendHex(out, second);
      } else {
        out.append(text.substr(pos, length));
      }
    } else if (byte == '\t' || byte == '\n') {
      out.push_back(static_cast<char>(byte));
    } else if (byte < 0x20) {
      out.push_back('^');
      out.push_back(static_cast<char>(byte + 0x40));
    } else if (byte == 0x7F) {
      out += "^?";
    } else if (byte >= 0x80) {
      out += "\xEF\xBF\xBD";  // not valid UTF-8
    } else {
      out.push_back(static_cast<char>(byte));
    }
    pos += length;
  }
  return out;
}

int ShowTerminalBox(const std::string& text, const std::string& caption, uint32_t style) {
  ttyFd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (ttyFd < 0) return -1;
  if (tcgetattr(ttyFd, &savedMode) != 0) {
    close(ttyFd);
    ttyFd = -1;
    return -1;
  }
  const uint32_t buttons = style & 0xF;
  const ButtonSet& set = buttons < std::size(kButtonSets) ? kButtonSets[buttons] : kButtonSets[0];

  std::string prompt = TerminalSafe(caption) + "\n" + TerminalSafe(text);
  if (prompt.back() != '\n') prompt.push_back('\n');
  if (const char* icon = IconWord(style)) prompt.append(icon).push_back(' ');
  for (int i = 0; i < set.count; ++i) prompt.append(i == 0 ? "" : " ").append(set.buttons[i].label);
  prompt.append(" (Enter: ").append(ButtonName(set, set.enterId)).append(") ");

  // One key answers, without echo; Ctrl-C and the other signal keys still
  // work, and whatever ends the prompt puts the terminal back.
  termios raw = savedMode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  InstallHandlers();
  promptActive.store(1, std::memory_order_release);
  tcsetattr(ttyFd, TCSAFLUSH, &raw);
  WriteTty(prompt);

  const int answer = WaitForAnswer(set);

  if (answer != 0) WriteTty(ButtonName(set, answer));
  RestoreTerminal();
  RemoveHandlers();
  return answer;
}

void AbandonTerminalBox() {
  RestoreTerminal();
}

}  // namespace quivo::platform
