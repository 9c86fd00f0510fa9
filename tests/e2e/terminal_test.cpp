// The box as a terminal prompt: the real quivo under a pseudo-terminal with
// no display, answered with keys as a person would type them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../locales.h"
#include "../temp_dir.h"
#include "process.h"

namespace quivo::testing {
namespace {

constexpr const char* kQuivo = QUIVO_REAL;

struct TerminalRun {
  int exitCode = -1;
  int signal = 0;
  std::string screen;  // everything quivo wrote to the terminal
  std::string out, err;
  bool modeRestored = false;
  int pendingInput = 0;  // bytes left for the next reader of the terminal
  long elapsedMs = 0;
};

struct TerminalSpec {
  std::vector<std::string> arguments;
  std::vector<std::string> keys;  // typed once the prompt is up
  std::string earlyKeys;          // typed 300 ms after the start, before the screen is read
  const char* program = kQuivo;
  const char* display = nullptr;
  const char* locale = "C.UTF-8";
  const char* language = nullptr;  // LANGUAGE
  unsigned short columns = 0;      // 0: the terminal does not tell its size
  const char* term = "dumb";
  // How the prompt line's Enter hint starts, in the locale's language and
  // charset: the prompt is up once it has come.
  std::string promptMark = "(Enter: ";
  // Started in the first 50 ms of a second of the monotonic clock, so that
  // the time left that quivo counts from its own start is known.
  bool startOnASecond = false;
  int firstKeyAfterMs = 0;      // after the prompt has appeared
  unsigned short resizeTo = 0;  // the columns the terminal is made as the prompt appears
  // With a timeout of `deadline` seconds: the keys are typed this long
  // after the moment the timeout runs out (the whole-second monotonic clock
  // reaching start + deadline + 1), negative for before it.
  int deadline = 0;
  int keysFromDeadlineMs = 0;
  bool ignoreInterrupt = false;  // as after `trap '' INT`
  bool errorOnTerminal = false;  // standard error goes to the terminal too
  bool stopOutput = false;       // Ctrl-S before quivo starts
  bool neverRead = false;        // nobody reads the terminal until quivo is gone
  int signalAfterMs = 0;         // sends `signal` this long after the start
  int signal = 0;
  int signalAfterKeysUs = -1;  // or this long after the last key is typed
  long addressSpaceLimit = 0;  // bytes; 0: no limit
};

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Reads what is there on `fd` into `sink` for up to `ms`; false at the end.
bool Drain(int fd, std::string& sink, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buffer[4096];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count <= 0) return false;
  sink.append(buffer, static_cast<std::size_t>(count));
  return true;
}

// Reads everything that is already there.
void DrainAll(int fd, std::string& sink) {
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 0) > 0 && Drain(fd, sink, 0);) {
  }
}

// Reads `fd` into `sink` until `text` has come `times` times or `ms` passed.
bool WaitFor(int fd, std::string& sink, const std::string& text, int times, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int seen = 0;
    for (std::size_t at = sink.find(text); at != std::string::npos; at = sink.find(text, at + 1)) {
      ++seen;
    }
    if (seen >= times) return true;
    if (std::chrono::steady_clock::now() > end || !Drain(fd, sink, 20)) return false;
  }
}

// The child's side: `program` on the terminal `slave` as its controlling
// terminal, in its own session.
[[noreturn]] void ExecOnTerminal(const TerminalSpec& spec, int slave, int out, int err) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(out, 1);
  dup2(spec.errorOnTerminal ? slave : err, 2);
  unsetenv("WAYLAND_DISPLAY");
  if (spec.display != nullptr) {
    setenv("DISPLAY", spec.display, 1);
  } else {
    unsetenv("DISPLAY");
  }
  setenv("LC_ALL", spec.locale, 1);
  if (spec.language != nullptr) {
    setenv("LANGUAGE", spec.language, 1);
  } else {
    unsetenv("LANGUAGE");
  }
  setenv("TERM", spec.term, 1);
  if (spec.ignoreInterrupt) signal(SIGINT, SIG_IGN);
  const rlimit noCore{0, 0};  // Ctrl-\ is tried
  setrlimit(RLIMIT_CORE, &noCore);
  if (spec.addressSpaceLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(spec.addressSpaceLimit),
                       static_cast<rlim_t>(spec.addressSpaceLimit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv = {const_cast<char*>(spec.program)};
  for (const std::string& a : spec.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(spec.program, argv.data());
  _exit(127);
}

// Runs quivo on a new terminal, waits for the prompt, then types each key
// (one write each, 150 ms apart). Everything is bounded: 10 s, then SIGKILL.
TerminalRun OnTerminal(const TerminalSpec& spec) {
  int master, slave;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = spec.columns;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
  termios before;
  tcgetattr(slave, &before);
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
  if (spec.stopOutput && write(master, "\x13", 1) != 1) std::abort();

  // The timeout counts whole seconds of the monotonic clock, as the steady
  // clock here: started at the beginning of a second, quivo reads the same
  // second, even under a sanitizer.
  while ((spec.deadline > 0 || spec.startOnASecond) &&
         std::chrono::steady_clock::now().time_since_epoch() % std::chrono::seconds(1) >
             std::chrono::milliseconds(50)) {
    usleep(5000);
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = std::chrono::floor<std::chrono::seconds>(start) +
                        std::chrono::seconds(spec.deadline + 1) +
                        std::chrono::milliseconds(spec.keysFromDeadlineMs);
  const auto since = [&start] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    ExecOnTerminal(spec, slave, outPipe[1], errPipe[1]);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  TerminalRun run;
  if (!spec.earlyKeys.empty()) {
    usleep(300000);
    if (write(master, spec.earlyKeys.data(), spec.earlyKeys.size()) < 0) std::abort();
  }
  if (!spec.neverRead) {
    // The prompt line ends with the Enter hint.
    WaitFor(master, run.screen, spec.promptMark, 1, 5000);
    const auto prompted = since();
    if (spec.resizeTo != 0) {
      size.ws_col = spec.resizeTo;
      ioctl(master, TIOCSWINSZ, &size);
    }
    while (since() - prompted < spec.firstKeyAfterMs) Drain(master, run.screen, 10);
    if (spec.deadline > 0) std::this_thread::sleep_until(deadline);
    for (const std::string& key : spec.keys) {
      if (write(master, key.data(), key.size()) < 0) break;
      if (&key == &spec.keys.back() && spec.signalAfterKeysUs >= 0) {
        usleep(static_cast<useconds_t>(spec.signalAfterKeysUs));
        kill(pid, spec.signal);
      }
      for (int i = 0; i < 3; ++i) Drain(master, run.screen, 50);
    }
  }
  int status = 0;
  bool signalled = spec.signalAfterKeysUs >= 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (since() > 10000) kill(pid, SIGKILL);
    if (spec.signal != 0 && !signalled && since() >= spec.signalAfterMs) {
      kill(pid, spec.signal);
      signalled = true;
    }
    if (spec.neverRead) {
      usleep(10000);
    } else {
      Drain(master, run.screen, 10);
    }
  }
  run.elapsedMs = since();
  if (spec.stopOutput && write(master, "\x11", 1) != 1) std::abort();
  DrainAll(master, run.screen);
  DrainAll(outPipe[0], run.out);
  DrainAll(errPipe[0], run.err);
  termios after;
  tcgetattr(slave, &after);
  run.modeRestored = SameMode(before, after);
  ioctl(slave, FIONREAD, &run.pendingInput);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  close(master);
  close(slave);
  close(outPipe[0]);
  close(errPipe[0]);
  return run;
}

TerminalRun OnTerminal(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& keys, const char* program = kQuivo,
                       const char* display = nullptr) {
  TerminalSpec spec;
  spec.arguments = arguments;
  spec.keys = keys;
  spec.program = program;
  spec.display = display;
  return OnTerminal(spec);
}

const std::string kEscape = "\x1b";
const std::string kUp = "\x1b[A";
// What quivo asks a terminal that reads controls first: which mouse
// reporting it does.
const std::string kAsksMouse = "\x1b[?9$p\x1b[?1000$p\x1b[?1001$p\x1b[?1002$p\x1b[?1003$p";

TEST(TerminalBox, KeysAnswerWithTheGraphicalBoxCodes) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> keys;
    int exitCode;
  } cases[] = {
      {{"-ok", "m"}, {"o"}, 0},
      {{"-ok", "m"}, {"\r"}, 0},
      {{"-ok", "m"}, {kEscape}, 0},
      {{"-oc", "m"}, {"C"}, 2},
      {{"-oc", "m"}, {"\r"}, 0},
      {{"-oc", "m"}, {kEscape}, 2},
      {{"-yn", "m"}, {"n"}, 1},
      {{"-yn", "m"}, {"Y"}, 0},
      {{"-yn", "m"}, {"\r"}, 0},
      // Escape, an arrow key and other letters mean nothing here.
      {{"-yn", "m"}, {kEscape, kUp, "x", "N"}, 1},
      {{"-ync", "m"}, {"c"}, 2},
      {{"-ync", "m"}, {kEscape}, 2},
      {{"-ync", "m"}, {"\r"}, 0},
      {{"-ari", "m"}, {"\r"}, 2},
      {{"-ari", "m"}, {kEscape, "i"}, 1},
      {{"-ari", "m"}, {"r"}, 0},
      {{"-rc", "m"}, {"\r"}, 0},
      {{"-rc", "m"}, {kUp, kEscape}, 2},
      // Mode Show keeps its own code whatever is pressed.
      {{"-file", "missing"}, {"\r"}, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] +
                 ", keys: " + std::to_string(c.keys.size()) + " last " + c.keys.back());
    const TerminalRun run = OnTerminal(c.arguments, c.keys);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.modeRestored);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

std::string Times(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

// What a terminal sends for a key that is no letter, or of its own accord,
// is an escape sequence, however long and however split in time, and never
// answers: only the letter typed after it does. Each row ends with the key
// of a button that no byte of the sequences names.
TEST(TerminalBox, EscapeSequencesNeverAnswer) {
  const std::string kRight = "\x1b[C", kF3 = "\x1bOR";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> keys;
    int exitCode;
    const char* locale = "C.UTF-8";
    const char* term = "dumb";
  } rows[] = {
      {"22 Up arrows at once", {"-ari", "m"}, {Times(22, kUp), "i"}, 1},
      {"30 F3 keys at once", {"-ari", "m"}, {Times(30, kF3), "i"}, 1},
      {"30 Right arrows at once", {"-ync", "m"}, {Times(30, kRight), "n"}, 1},
      {"an Up arrow whose Escape comes apart", {"-ari", "m"}, {kEscape, "[A", "i"}, 1},
      {"an F3 whose Escape comes apart", {"-ari", "m"}, {kEscape, "OR", "i"}, 1},
      {"parameters in pieces", {"-ari", "m"}, {"\x1b[1;", "5", "A", "i"}, 1},
      {"a long control sequence", {"-ari", "m"}, {"\x1b[" + Times(200, "1;") + "R", "i"}, 1},
      {"an OSC answer ended by BEL", {"-ari", "m"}, {"\x1b]11;rgb:aaaa/rrrr/aaaa\x07", "i"}, 1},
      {"a long OSC in pieces, ended by ST",
       {"-ari", "m"},
       {"\x1b]0;", Times(100, "ar"), Times(100, "ra"), "\x1b\\", "i"},
       1},
      {"a DCS string", {"-ari", "m"}, {"\x1bPra\x1b\\", "i"}, 1},
      {"an escape sequence with intermediates", {"-ari", "m"}, {"\x1b(A", "i"}, 1},
      {"the 8-bit CSI in UTF-8",
       {"-ari", "m"},
       {"\xc2\x9b"
        "A",
        "\x9b"
        "R",
        "i"},
       1},
      {"the 8-bit CSI in Latin-1",
       {"-ari", "m"},
       {"\x9b"
        "A",
        "\x8fR", "i"},
       1,
       "en_US.ISO-8859-1"},
      // Where Escape answers, a sequence still does not.
      {"Right arrows where Escape is Cancel", {"-oc", "m"}, {kRight, kRight, "o"}, 0},
      // Mouse reports that a program killed in full screen left switched
      // on: X10 clicks at columns 79 ("o") and 89 ("y"), movement, urxvt's
      // and SGR's forms.
      {"X10 clicks",
       {"-yn", "m"},
       {"\x1b[M o!", "\x1b[M#o!", "\x1b[M y!", "n"},
       1,
       "C.UTF-8",
       "xterm"},
      {"X10 pointer movement",
       {"-ync", "m"},
       {"\x1b[MCcY\x1b[MCdY\x1b[MCeY", "\x1b[MCfY", "n"},
       1,
       "C.UTF-8",
       "xterm"},
      {"urxvt and SGR reports",
       {"-ari", "m"},
       {"\x1b[32;79;5M", "\x1b[<0;79;5M\x1b[<0;79;5m", "i"},
       1,
       "C.UTF-8",
       "rxvt-unicode"},
      // The Linux console's F1 to F5 (F3 would have been Cancel, F1 Abort).
      {"console F1 to F5",
       {"-ari", "m"},
       {"\x1b[[A", "\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "i"},
       1,
       "C.UTF-8",
       "linux"},
      {"console F3", {"-ync", "m"}, {"\x1b[[C", "n"}, 1, "C.UTF-8", "linux"},
      // rxvt's Shift+Delete and GNU Mach's Delete end where the terminal
      // ends them: the next key counts.
      {"rxvt Shift+Delete", {"-ari", "m"}, {"\x1b[3$", "i"}, 1, "C.UTF-8", "rxvt"},
      {"Eterm Shift+Home", {"-yn", "m"}, {"\x1b[7$", "n"}, 1, "C.UTF-8", "Eterm"},
      {"GNU Mach's Delete", {"-ari", "m"}, {"\x1b[9", "i"}, 1, "C.UTF-8", "mach-gnu"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalSpec spec;
    spec.arguments = row.arguments;
    spec.keys = row.keys;
    spec.locale = row.locale;
    spec.term = row.term;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_TRUE(run.modeRestored);
    EXPECT_EQ(run.err, "");
  }
}

// Mouse reporting that a program killed in full screen left on is switched
// off while the prompt asks, and back on when it ends, also around a stop;
// what the terminal reports as off, or does not report, is left alone.
TEST(TerminalBox, MouseReportingIsOffWhileItAsks) {
  const std::string prompt = "quivo\r\nm\r\n[question] [Y]es [N]o (Enter: Yes) ";
  const std::string found = "\x1b[?9;2$y\x1b[?1000;1$y\x1b[?1001;0$y\x1b[?1002;1$y\x1b[?1003;4$y";
  const std::string off = "\x1b[?1000l\x1b[?1002l", on = "\x1b[?1000h\x1b[?1002h";
  const struct {
    const char* name;
    std::vector<std::string> keys;
    std::string screen;
  } rows[] = {
      {"two modes on", {found, "\x1b[M o!", "n"}, kAsksMouse + prompt + off + "No\r\n" + on},
      {"reported twice", {found, found, "n"}, kAsksMouse + prompt + off + "No\r\n" + on},
      {"a stop that cannot stop",
       {found, "\x1a", "n"},
       kAsksMouse + prompt + off + "\r\n" + on + off + "[question] [Y]es [N]o (Enter: Yes) No\r\n" +
           on},
      {"all off", {"\x1b[?9;2$y\x1b[?1000;2$y\x1b[?1002;2$y", "n"}, kAsksMouse + prompt + "No\r\n"},
      {"no answer", {"n"}, kAsksMouse + prompt + "No\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalSpec spec;
    spec.arguments = {"-yn", "m"};
    spec.keys = row.keys;
    spec.term = "xterm";
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.screen, row.screen);
    EXPECT_TRUE(run.modeRestored);
  }
  // A terminal that reads no controls is asked nothing.
  TerminalSpec vt52;
  vt52.arguments = {"-yn", "m"};
  vt52.keys = {"n"};
  vt52.term = "vt52";
  const TerminalRun run = OnTerminal(vt52);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.screen, prompt + "No\r\n");
}

// A button's key that the terminal's charset cannot show would come as "?":
// the button keeps its English key and label, and "?" answers nothing.
TEST(TerminalBox, AKeyTheCharsetCannotShow) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> keys;
    int exitCode;
    const char* buttons;
  } rows[] = {
      {{"-oc", "-t", "t", "m"}, {"?", "c"}, 2, "[O]K [C]ancel"},
      {{"-ari", "-t", "t", "m"}, {"?", "i"}, 1, "[A]bort [R]etry [I]gnore"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments[0]);
    TerminalSpec spec;
    spec.arguments = row.arguments;
    spec.keys = row.keys;
    spec.locale = "en_US.ISO-8859-1";
    spec.language = "ru";
    spec.promptMark = "Enter: ";
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_NE(run.screen.find(row.buttons), std::string::npos) << run.screen;
    EXPECT_TRUE(run.modeRestored);
  }
}

TEST(TerminalBox, Transcript) {
  const TerminalRun run = OnTerminal({"-yn", "-t", "確認", "上書きしますか？"}, {"n"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.screen, "確認\r\n上書きしますか？\r\n[question] [Y]es [N]o (Enter: Yes) No\r\n");
}

// The labels and their keys, the icon's word and the Enter hint in the
// locale's language; Alt and a key (Escape and the key) answer as the key
// does.
TEST(TerminalBox, SpeaksTheLocalesLanguage) {
  if (const std::string missing = MissingLocales({"ja_JP.UTF-8", "de_DE.UTF-8"});
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::string ja = "(Enter キー: ";
  const std::string de = "(Eingabetaste: ";
  const struct {
    const char* locale;
    std::vector<std::string> arguments;
    std::vector<std::string> keys;
    int exitCode;
    const char* screen;
    std::string promptMark;
  } cases[] = {
      {"ja_JP.UTF-8",
       {"-yn", "-t", "確認", "上書きしますか？"},
       {"n"},
       1,
       "確認\r\n上書きしますか？\r\n[質問] はい(Y) いいえ(N) (Enter キー: はい) いいえ\r\n",
       ja},
      {"ja_JP.UTF-8",
       {"-ari", "-t", "t", "m"},
       {"i"},
       1,
       "t\r\nm\r\n[質問] 中止(A) 再試行(R) 無視(I) (Enter キー: 中止) 無視\r\n",
       ja},
      {"ja_JP.UTF-8",
       {"-ari", "-t", "t", "m"},
       {"\x1br"},
       0,
       "t\r\nm\r\n[質問] 中止(A) 再試行(R) 無視(I) (Enter キー: 中止) 再試行\r\n",
       ja},
      {"ja_JP.UTF-8",
       {"-oc", "-t", "t", "m"},
       {"\r"},
       0,
       "t\r\nm\r\n[質問] OK(O) キャンセル(C) (Enter キー: OK) OK\r\n",
       ja},
      {"ja_JP.UTF-8",
       {"-stop", "-t", "t", "m"},
       {"\r"},
       0,
       "t\r\nm\r\n[エラー] OK(O) (Enter キー: OK) OK\r\n",
       ja},
      // German J answers Yes; the English letter means nothing there.
      {"de_DE.UTF-8",
       {"-yn", "-t", "t", "m"},
       {"y", "J"},
       0,
       "t\r\nm\r\n[Frage] [J]a [N]ein (Eingabetaste: Ja) Ja\r\n",
       de},
      {"de_DE.UTF-8",
       {"-rc", "-t", "t", "m"},
       {"c", "a"},
       2,
       "t\r\nm\r\n[Frage] [W]iederholen [A]bbrechen (Eingabetaste: Wiederholen) Abbrechen\r\n",
       de},
      {"de_DE.UTF-8",
       {"-!", "-t", "t", "m"},
       {"\r"},
       0,
       "t\r\nm\r\n[Warnung] [O]K (Eingabetaste: OK) OK\r\n",
       de},
      {"C.UTF-8",
       {"-yn", "-t", "t", "m"},
       {"\x1bN"},
       1,
       "t\r\nm\r\n[question] [Y]es [N]o (Enter: Yes) No\r\n",
       "(Enter: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.arguments[0] + ", last key " + c.keys.back());
    TerminalSpec spec;
    spec.arguments = c.arguments;
    spec.keys = c.keys;
    spec.locale = c.locale;
    spec.promptMark = c.promptMark;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.screen, c.screen);
    EXPECT_TRUE(run.modeRestored);
    EXPECT_EQ(run.err, "");
  }
}

// Every button has a key of its own that answers it, and the prompt shows
// exactly those keys: where two labels mark one letter (French and Italian
// "_Non"/"_No" and "A_nnuler"/"A_nnulla"), the first keeps it and the other
// takes its next free letter. A letter answers in either case in every
// locale, the dotted and dotless i of Turkish too.
TEST(TerminalBox, EveryButtonHasItsOwnKey) {
  if (const std::string missing = MissingLocales({"fr_FR.UTF-8", "it_IT.UTF-8", "tr_TR.UTF-8"});
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const struct {
    const char* locale;
    std::vector<std::string> arguments;
    std::vector<std::string> keys;
    int exitCode;
    std::string buttons;
  } rows[] = {
      {"fr_FR.UTF-8", {"-ync", "m"}, {"n"}, 1, "[O]ui [N]on Ann[u]ler"},
      {"fr_FR.UTF-8", {"-ync", "m"}, {"N"}, 1, "[O]ui [N]on Ann[u]ler"},
      {"fr_FR.UTF-8", {"-ync", "m"}, {"x", "U"}, 2, "[O]ui [N]on Ann[u]ler"},
      {"it_IT.UTF-8", {"-ync", "m"}, {"n"}, 1, "[S]ì [N]o Ann[u]lla"},
      {"it_IT.UTF-8", {"-ync", "m"}, {"u"}, 2, "[S]ì [N]o Ann[u]lla"},
      {"tr_TR.UTF-8", {"-ari", "m"}, {"i"}, 1, "[A]bort [R]etry [I]gnore"},
      {"tr_TR.UTF-8", {"-ari", "m"}, {"I"}, 1, "[A]bort [R]etry [I]gnore"},
      {"tr_TR.UTF-8", {"-ari", "m"}, {"\u0131"}, 1, "[A]bort [R]etry [I]gnore"},
      {"tr_TR.UTF-8", {"-ari", "m"}, {"\u0130"}, 1, "[A]bort [R]etry [I]gnore"},
      {"C.UTF-8", {"-ari", "m"}, {"\u0130"}, 1, "[A]bort [R]etry [I]gnore"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " " + row.arguments[0] + ", last key " +
                 row.keys.back());
    TerminalSpec spec;
    spec.arguments = row.arguments;
    spec.keys = row.keys;
    spec.locale = row.locale;
    spec.language = "";
    spec.promptMark = ": ";
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_NE(run.screen.find("] " + row.buttons + " ("), std::string::npos) << run.screen;
    EXPECT_TRUE(run.modeRestored);
  }
}

// With a timeout, the seconds left end the prompt line, rewritten in place
// each second where the terminal allows it and said once elsewhere. They
// count down to the moment quivo gives up, rounded up: started early in a
// second, a timeout of n seconds ends n + 1 seconds later less that part,
// so the prompt shows n + 1 when it appears, and never 0 while it is up.
TEST(TerminalBox, ShowsTheTimeLeft) {
  if (const std::string missing = MissingLocales({"ja_JP.UTF-8"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::string line = "[question] [Y]es [N]o (Enter: Yes) ";
  const std::string head = "quivo\r\nm\r\n";
  TerminalSpec spec;
  spec.arguments = {"-yn", "-time", "2", "m"};
  spec.columns = 80;
  spec.term = "xterm";
  spec.startOnASecond = true;
  // Nobody answers: 255 between 2 and 3 s after the start, with every
  // second shown down to the last, which reads 1.
  TerminalRun run = OnTerminal(spec);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.screen, kAsksMouse + head + line + "Closes in 3 s\r" + line +
                            "Closes in 2 s\x1b[K\r" + line + "Closes in 1 s\x1b[K\r\n");
  EXPECT_TRUE(run.modeRestored);

  // An answer takes the place of the time left.
  spec.arguments = {"-yn", "-time", "30", "-t", "確認", "m"};
  spec.keys = {"n"};
  spec.locale = "ja_JP.UTF-8";
  spec.promptMark = "(Enter キー: ";
  run = OnTerminal(spec);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.screen,
            kAsksMouse +
                "確認\r\nm\r\n[質問] はい(Y) いいえ(N) (Enter キー: はい) 31 秒後に閉じます\r"
                "[質問] はい(Y) いいえ(N) (Enter キー: はい) いいえ\x1b[K\r\n");

  const struct {
    const char* why;
    unsigned short columns;
    const char* term;
  } once[] = {
      {"size unknown", 0, "xterm"},
      {"no erase-line control", 80, "dumb"},
      {"line wider than the terminal", 40, "xterm"},
  };
  for (const auto& c : once) {
    SCOPED_TRACE(c.why);
    TerminalSpec quiet;
    quiet.arguments = {"-yn", "-time", "1", "m"};
    quiet.columns = c.columns;
    quiet.term = c.term;
    quiet.startOnASecond = true;
    run = OnTerminal(quiet);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.screen, (std::strcmp(c.term, "dumb") == 0 ? "" : kAsksMouse) + head +
                              "Closes in 2 s\r\n" + line + "\r\n");
    EXPECT_TRUE(run.modeRestored);
  }
}

// A terminal made narrower than the prompt line while the time left counts
// down: the prompt is drawn anew, the count goes on on a line of its own,
// and the answer stands on its own there.
TEST(TerminalBox, ATerminalMadeNarrowerDuringTheCountdown) {
  const std::string line = "[question] [Y]es [N]o (Enter: Yes) ";
  TerminalSpec spec;
  spec.arguments = {"-yn", "-time", "30", "m"};
  spec.columns = 80;
  spec.term = "xterm";
  spec.resizeTo = 30;
  spec.firstKeyAfterMs = 2300;
  spec.keys = {"n"};
  const TerminalRun run = OnTerminal(spec);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.modeRestored);
  // Drawn anew below, with the count under it.
  const std::size_t anew = run.screen.find("\r\n" + line + "\r\nCloses in ");
  ASSERT_NE(anew, std::string::npos) << run.screen;
  // The count goes on, rewritten on its line, each number smaller.
  int last = 100, rewrites = 0;
  for (std::size_t at = run.screen.find("\rCloses in ", anew); at != std::string::npos;
       at = run.screen.find("\rCloses in ", at + 1)) {
    const int seconds = std::atoi(run.screen.c_str() + at + 11);
    EXPECT_LT(seconds, last);
    last = seconds;
    ++rewrites;
  }
  EXPECT_GE(rewrites, 1) << run.screen;
  EXPECT_EQ(run.screen.substr(run.screen.size() - 8), "\rNo\x1b[K\r\n");
}

// quivo's catalogs are found beside the binary (the build tree) and in
// ../share/locale (an installation); where the folder found has none for
// the language, its own words are English while GTK's are still
// translated.
TEST(TerminalBox, FindsItsCatalogs) {
  if (const std::string missing = MissingLocales({"de_DE.UTF-8"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::filesystem::path built = std::filesystem::path(kQuivo).parent_path() / "locale";
  TempDir dir;
  std::filesystem::create_directories(dir.Path("bin"));
  std::filesystem::create_directories(dir.Path("share"));
  std::filesystem::copy_file(kQuivo, dir.Path("bin/quivo"));
  std::filesystem::copy(built, dir.Path("share/locale"), std::filesystem::copy_options::recursive);
  // The first folder found is the one used: an installed catalog does not
  // step in.
  std::filesystem::create_directories(dir.Path("alone/locale"));
  std::filesystem::copy_file(kQuivo, dir.Path("alone/quivo"));

  const struct {
    std::string program;
    const char* prompt;
    const char* promptMark;
  } cases[] = {
      {kQuivo, "[Frage] [W]iederholen [A]bbrechen (Eingabetaste: Wiederholen) ", "(Eingabetaste: "},
      {dir.Path("bin/quivo"), "[Frage] [W]iederholen [A]bbrechen (Eingabetaste: Wiederholen) ",
       "(Eingabetaste: "},
      {dir.Path("alone/quivo"), "[question] [R]etry [A]bbrechen (Enter: Retry) ", "(Enter: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    TerminalSpec spec;
    spec.arguments = {"-rc", "-t", "t", "m"};
    spec.keys = {"a"};
    spec.program = c.program.c_str();
    spec.locale = "de_DE.UTF-8";
    spec.promptMark = c.promptMark;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.screen, std::string("t\r\nm\r\n") + c.prompt + "Abbrechen\r\n");
  }
}

TEST(TerminalBox, UserTextCannotControlTheTerminal) {
  const TerminalRun run = OnTerminal({"-t", "\x1b]0;evil\x07",
                                      "a\x1b[2Jb\xc2\x9b"
                                      "c\rd\x7f\xff\te"},
                                     {"o"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen,
            "^[]0;evil^G\r\na^[[2Jb\\x9bc^Md^?\xEF\xBF\xBD\te\r\n[information] [O]K (Enter: OK) "
            "OK\r\n");
}

TEST(TerminalBox, TimeoutPutsTheTerminalBack) {
  const TerminalRun run = OnTerminal({"-yn", "-time", "1", "m"}, {});
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_GE(run.elapsedMs, 1000);
  EXPECT_LE(run.elapsedMs, 2400 * kSlowdown);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n");  // the prompt line is ended
}

TEST(TerminalBox, SignalsPutTheTerminalBackThenActAsBefore) {
  const struct {
    const char* name;
    std::vector<std::string> keys;
    int signal;  // sent from outside, 500 ms after the start
    bool ignoreInterrupt;
    int endSignal;
    int exitCode;
  } cases[] = {
      {"Ctrl-C", {"\x03"}, 0, false, SIGINT, -1},
      {"Ctrl-\\", {"\x1c"}, 0, false, SIGQUIT, -1},
      {"SIGTERM", {}, SIGTERM, false, SIGTERM, -1},
      {"SIGHUP", {}, SIGHUP, false, SIGHUP, -1},
      // A script's `trap '' INT` holds for the prompt too.
      {"Ctrl-C ignored", {"\x03", "y"}, 0, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSpec spec;
    spec.arguments = {"-yn", "m"};
    spec.keys = c.keys;
    spec.ignoreInterrupt = c.ignoreInterrupt;
    spec.signal = c.signal;
    spec.signalAfterMs = 500;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.signal, c.endSignal);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.modeRestored);
    EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

// quivo as the first process of a PID namespace (a container's entry
// point), where a signal's default action does not end it: Ctrl-C still
// ends it as an interrupted command, with 128 + the signal, the terminal
// put back.
TEST(TerminalBox, InterruptedAsTheFirstProcessOfItsNamespace) {
  RunSpec probe;
  probe.argv = {"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork", "/bin/true"};
  if (RunProcess(probe).exitCode != 0) GTEST_SKIP() << "unshare cannot make a PID namespace here";
  // unshare waits for quivo with Ctrl-C ignored, and passes on its status.
  TerminalSpec spec;
  spec.program = "/usr/bin/unshare";
  spec.arguments = {"--user", "--map-root-user", "--pid", "--fork", kQuivo, "-yn", "m"};
  spec.keys = {"\x03"};
  const TerminalRun run = OnTerminal(spec);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 128 + SIGINT);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n");
  EXPECT_EQ(run.err, "");
}

// A signal that comes as the answering key ends the prompt: whichever comes
// first wins, the answer or the signal, and either way the terminal is put
// back and the prompt line ended before the signal acts.
TEST(TerminalBox, ASignalAsThePromptEnds) {
  for (const int afterUs : {0, 50, 200, 500, 1000, 2000, 5000, 20000}) {
    SCOPED_TRACE("SIGTERM " + std::to_string(afterUs) + " us after the key");
    TerminalSpec spec;
    spec.arguments = {"-yn", "m"};
    spec.keys = {"n"};
    spec.signal = SIGTERM;
    spec.signalAfterKeysUs = afterUs;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_TRUE(run.signal == SIGTERM || run.exitCode == 1)
        << "exit " << run.exitCode << ", signal " << run.signal;
    EXPECT_TRUE(run.modeRestored);
    EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n");
    EXPECT_EQ(run.err, "");
  }
}

// quivo leading its own session has no shell to continue it: Ctrl-Z cannot
// stop it (the kernel discards the stop of an orphaned process group). The
// prompt takes the terminal back, is drawn again, and goes on answering.
TEST(TerminalBox, AStopThatCannotStop) {
  TerminalSpec spec;
  spec.arguments = {"-yn", "m"};
  spec.keys = {"\x1a", "n"};
  const TerminalRun run = OnTerminal(spec);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.screen,
            "quivo\r\nm\r\n[question] [Y]es [N]o (Enter: Yes) \r\n"
            "[question] [Y]es [N]o (Enter: Yes) No\r\n");
}

// Ctrl-S, or an ssh session that nobody reads: the prompt cannot be
// written, and still the timeout and SIGTERM end quivo on time.
TEST(TerminalBox, StalledTerminalNeverHoldsTheWayOut) {
  TempDir dir;
  const std::string longMessage = dir.Path("long.txt");
  {
    std::FILE* file = std::fopen(longMessage.c_str(), "w");
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 20000; ++i) std::fputs("a line of a long message\n", file);
    std::fclose(file);
  }
  const struct {
    const char* name;
    bool stopOutput;
    std::vector<std::string> arguments;
    int signal;
    int exitCode;
    int endSignal;
    long withinMs;
  } cases[] = {
      {"Ctrl-S, timeout", true, {"-yn", "-time", "1", "m"}, 0, 255, 0, 2400},
      {"Ctrl-S, SIGTERM", true, {"-yn", "m"}, SIGTERM, -1, SIGTERM, 1500},
      {"unread, timeout", false, {"-yn", "-time", "1", "-file", longMessage}, 0, 255, 0, 2400},
      {"unread, SIGTERM", false, {"-yn", "-file", longMessage}, SIGTERM, -1, SIGTERM, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSpec spec;
    spec.arguments = c.arguments;
    spec.stopOutput = c.stopOutput;
    spec.neverRead = true;
    spec.signal = c.signal;
    spec.signalAfterMs = 500;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.signal, c.endSignal);
    EXPECT_LE(run.elapsedMs, c.withinMs * kSlowdown);
    EXPECT_TRUE(run.modeRestored);
  }
}

// Keys typed while a long message is still being written, before the
// prompt line is out, do not answer it: only a key typed once it is.
TEST(TerminalBox, KeysBeforeThePromptLineIsOutAreDiscarded) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "a line of a long message\n";
  const std::string longMessage = dir.Write("long.txt", lines);
  const struct {
    const char* name;
    std::string early;
    std::vector<std::string> keys;
    int exitCode;
  } rows[] = {
      {"a letter", "y", {"n"}, 1},
      {"Enter", "\r", {"n"}, 1},
      {"Escape", "\x1b", {"n"}, 1},
      {"the start of a sequence", "\x1b[1;", {"5A", "n"}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalSpec spec;
    spec.arguments = {"-ync", "-file", longMessage};
    spec.earlyKeys = row.early;
    spec.keys = row.keys;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_TRUE(run.modeRestored);
    EXPECT_GT(run.screen.size(), lines.size());
  }
}

// Two prompts at once in one process group (`quivo ... & quivo ...; wait`):
// one asks while the other waits for the terminal, each key reaches the
// prompt it was typed for, and the terminal is left as it was before the
// first took it.
TEST(TerminalBox, TwoPromptsAtOnceTakeTurns) {
  TerminalSpec spec;
  spec.program = "/bin/sh";
  const std::string quivo = kQuivo;
  spec.arguments = {"-c", quivo + " -yn -t A A & first=$!; " + quivo +
                              " -yn -t B B; second=$?; wait $first; echo $? $second >&2"};
  // The first answer, then time for the other prompt to come (what is
  // typed before it does not answer it), then the second answer.
  spec.keys = {"y", "x", "x", "x", "x", "x", "x", "x", "n"};
  const TerminalRun run = OnTerminal(spec);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.pendingInput, 0);
  // One prompt after the other, never both at once; whichever asked first
  // took the y.
  const auto prompt = [](const std::string& title, const std::string& answer) {
    return title + "\r\n" + title + "\r\n[question] [Y]es [N]o (Enter: Yes) " + answer + "\r\n";
  };
  const bool aFirst = run.screen.rfind("A\r\n", 0) == 0;
  EXPECT_EQ(run.screen, aFirst ? prompt("A", "Yes") + prompt("B", "No")
                               : prompt("B", "Yes") + prompt("A", "No"));
  EXPECT_EQ(run.err, aFirst ? "0 1\n" : "1 0\n");
}

// A paste answers with its first key; the rest must not reach the shell.
TEST(TerminalBox, KeysAfterTheAnswerAreDiscarded) {
  const TerminalRun run = OnTerminal({"-yn", "m"}, {"yecho INJECTED\r"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.pendingInput, 0);
  EXPECT_EQ(run.screen.find("INJECTED"), std::string::npos);
}

// A key at the deadline is either the answer or too late, and the prompt
// line says which: the button's name only with its exit code. A key read
// after the timeout ran out, before the wait noticed it, is too late.
TEST(TerminalBox, TheScreenAndTheExitCodeAgreeAtTheDeadline) {
  const struct {
    int keyFromDeadlineMs;
    int exitCode;
    std::string shown;
  } cases[] = {
      {-300, 1, "No\r\n"},
      {5, 255, "\r\n"},
      {60, 255, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key at the deadline + " + std::to_string(c.keyFromDeadlineMs) + " ms");
    TerminalSpec spec;
    spec.arguments = {"-yn", "-time", "1", "m"};
    spec.keys = {"n"};
    spec.deadline = 1;
    spec.keysFromDeadlineMs = c.keyFromDeadlineMs;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, c.exitCode);
    const std::string promptEnd = "(Enter: Yes) ";
    const std::size_t end = run.screen.rfind(promptEnd);
    ASSERT_NE(end, std::string::npos);
    // Up to the line's end: a key typed once quivo is gone is echoed after it.
    const std::string rest = run.screen.substr(end + promptEnd.size());
    EXPECT_EQ(rest.substr(0, rest.find("\r\n") + 2), c.shown);
    EXPECT_TRUE(run.modeRestored);
  }
}

// The terminal speaks the locale's charset: text in it is shown in it, the
// program's own titles are converted to it, and where single bytes 0x80..0x9F
// are C1 controls they are shown, not sent.
TEST(TerminalBox, TheLocalesCharset) {
  if (const std::string missing = MissingLocales({"en_US.ISO-8859-1", "ja_JP.EUC-JP"});
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  // The Enter hint of the Japanese prompt, in EUC-JP.
  const std::string eucJpMark = "(Enter \xA5\xAD\xA1\xBC: ";
  const struct {
    const char* name;
    const char* locale;
    std::vector<std::string> arguments;
    std::string screenStart;
    std::string promptMark = "(Enter: ";
  } cases[] = {
      {"Latin-1, C1 bytes",
       "en_US.ISO-8859-1",
       {"-t",
        "t\x9b"
        "2J",
        "\xC3\x9B\x32\x4A"},
       "t\\x9b2J\r\n\xC3\\x9b2J\r\n[information] [O]K"},
      // Japanese titles in a charset without Japanese: one "?" a character.
      {"Latin-1, built-in title", "en_US.ISO-8859-1", {"-stop", "\xE9"}, "????\r\n\xE9\r\n[stop]"},
      // quivo's own words too: [エラー].
      {"EUC-JP",
       "ja_JP.EUC-JP",
       {"-stop", "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF"},
       "\xA4\xC0\xA4\xE1\xA1\xAA\xA1\xAA\r\n\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF\r\n"
       "[\xA5\xA8\xA5\xE9\xA1\xBC]",
       eucJpMark},
      {"EUC-JP, invalid bytes",
       "ja_JP.EUC-JP",
       {"-t", "t", "\xA4\xB3\xA4\x9b\xFF\x1b"},
       "t\r\n\xA4\xB3?\\x9b?^[\r\n",
       eucJpMark},
      // The built-in part of a title and the file's name in one charset.
      {"EUC-JP, mixed title",
       "ja_JP.EUC-JP",
       {"-file", "\xCC\xBE\xC1\xB0"},
       "\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB\xA4\xAC\xB8\xAB\xA4\xC4\xA4\xAB\xA4\xEA\xA4\xDE\xA4\xBB"
       "\xA4\xF3\x20\xA1\xA7\x20\xCC\xBE\xC1\xB0\r\n",
       eucJpMark},
      {"UTF-8 stays", "C.UTF-8", {"-stop", "\xC3\x9B"}, "だめ！！\r\n\xC3\x9B\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSpec spec;
    spec.arguments = c.arguments;
    spec.keys = {"\r"};
    spec.locale = c.locale;
    spec.promptMark = c.promptMark;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.screen.substr(0, c.screenStart.size()), c.screenStart);
    EXPECT_TRUE(run.modeRestored);
  }
}

// quivo's own lines on a terminal show the control characters of user text;
// redirected, the bytes stay as they are (the end-to-end tests).
TEST(TerminalBox, ErrorLinesOnATerminalShowControlCharacters) {
  TerminalSpec spec;
  spec.arguments = {"-x\x1b]0;pwned\x07"};
  spec.errorOnTerminal = true;
  spec.neverRead = true;
  const TerminalRun run = OnTerminal(spec);
  EXPECT_EQ(run.exitCode, 128);
  const std::string line = "quivo コマンドエラー ： -x^[]0;pwned^G\r\n";
  EXPECT_EQ(run.screen.substr(0, line.size()), line);
  EXPECT_EQ(run.screen.find('\x1b'), std::string::npos);
}

// A small job-control shell on a new terminal: it starts quivo as a job of
// its own, in front or in the background, and reports on `report` what it
// sees: "stopped <signal> <modes put back>", "exit <code>", "signal <n>".
// The script: in front, after a stop, `fg` (or `bg` when `resumeInBackground`).
[[noreturn]] void JobShell(int slave, int report, int err, bool background, bool resumeInBackground,
                           const std::vector<std::string>& arguments) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal over from behind
  termios before;
  tcgetattr(slave, &before);
  const auto say = [report](const std::string& line) {
    if (write(report, (line + "\n").data(), line.size() + 1) < 0) _exit(3);
  };
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(err, 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv = {const_cast<char*>(kQuivo)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kQuivo, argv.data());
    _exit(127);
  }
  setpgid(job, job);
  if (!background) tcsetpgrp(slave, job);
  say("job " + std::to_string(job));
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) _exit(4);
    termios now;
    tcgetattr(slave, &now);
    const std::string restored = SameMode(before, now) ? "restored" : "raw";
    if (WIFEXITED(status)) {
      say("exit " + std::to_string(WEXITSTATUS(status)) + " " + restored);
      _exit(0);
    }
    if (WIFSIGNALED(status)) {
      say("signal " + std::to_string(WTERMSIG(status)) + " " + restored);
      _exit(0);
    }
    say("stopped " + std::to_string(WSTOPSIG(status)) + " " + restored);
    tcsetpgrp(slave, getpgrp());
    if (!resumeInBackground) tcsetpgrp(slave, job);
    kill(-job, SIGCONT);
  }
}

struct JobRun {
  std::string screen, reports, err;
};

// Runs JobShell; `keys` are typed once the prompt has been drawn as often as
// each key's count says. Bounded: everything is killed after 10 s.
JobRun UnderJobShell(bool background, bool resumeInBackground,
                     const std::vector<std::string>& arguments,
                     const std::vector<std::pair<int, std::string>>& keys) {
  int master, slave, report[2], err[2];
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
  if (pipe(report) != 0 || pipe(err) != 0) std::abort();
  const auto start = std::chrono::steady_clock::now();
  const pid_t shell = fork();
  if (shell == 0) {
    close(master);
    close(report[0]);
    close(err[0]);
    JobShell(slave, report[1], err[1], background, resumeInBackground, arguments);
  }
  close(report[1]);
  close(err[1]);
  JobRun run;
  for (const auto& [prompts, key] : keys) {
    if (!WaitFor(master, run.screen, "(Enter: ", prompts, 5000)) break;
    if (write(master, key.data(), key.size()) < 0) break;
  }
  pid_t job = 0;
  int status = 0;
  while (waitpid(shell, &status, WNOHANG) == 0) {
    Drain(report[0], run.reports, 10);
    Drain(master, run.screen, 10);
    if (job == 0 && run.reports.rfind("job ", 0) == 0) job = std::atoi(run.reports.c_str() + 4);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
      if (job > 0) kill(-job, SIGKILL);
      kill(shell, SIGKILL);
    }
  }
  DrainAll(report[0], run.reports);
  DrainAll(master, run.screen);
  DrainAll(err[0], run.err);
  run.reports.erase(0, run.reports.find('\n') + 1);  // the job's pid
  close(master);
  close(slave);
  close(report[0]);
  close(err[0]);
  return run;
}

TEST(TerminalBox, JobControl) {
  const std::string stopped = "stopped " + std::to_string(SIGTSTP) + " restored\n";
  const struct {
    const char* name;
    bool background;
    bool resumeInBackground;
    std::vector<std::string> arguments;
    std::vector<std::pair<int, std::string>> keys;
    std::string reports;
    int prompts;  // drawn this many times
  } cases[] = {
      // A job behind another does not take the terminal: no prompt, the
      // line and the code of a run without a terminal.
      {"background", true, false, {"-yn", "-time", "3", "m"}, {}, "exit 128 restored\n", 0},
      // Ctrl-Z gives the terminal back; `fg` takes it again and redraws.
      {"Ctrl-Z, fg",
       false,
       false,
       {"-yn", "m"},
       {{1, "\x1a"}, {2, "n"}},
       stopped + "exit 1 restored\n",
       2},
      // `bg` leaves the terminal to the shell, and the timeout still runs.
      {"Ctrl-Z, bg",
       false,
       true,
       {"-yn", "-time", "2", "m"},
       {{1, "\x1a"}},
       stopped + "exit 255 restored\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobRun run = UnderJobShell(c.background, c.resumeInBackground, c.arguments, c.keys);
    EXPECT_EQ(run.reports, c.reports);
    int prompts = 0;
    for (std::size_t at = run.screen.find("(Enter: Yes) "); at != std::string::npos;
         at = run.screen.find("(Enter: Yes) ", at + 1)) {
      ++prompts;
    }
    EXPECT_EQ(prompts, c.prompts) << run.screen;
    if (c.background) {
      EXPECT_EQ(run.err,
                "quivo: cannot show the message box: no display (DISPLAY and WAYLAND_DISPLAY are "
                "not set), and quivo runs in the background of its terminal; the box: \"m\"\n");
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

// With neither a display nor a terminal nobody sees the box: one line says
// why, and names the box by its title and, for a message file that could not
// be read, the system's text, so that an unattended script's log shows what
// the box was for. The default title needs no naming; control characters
// stay on the line in caret notation.
TEST(TerminalBox, NeitherDisplayNorTerminal) {
  std::string kLongLine, kCut;
  for (int i = 0; i < 90; ++i) kLongLine += "確";
  for (int i = 0; i < 80; ++i) kCut += "確";
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 400000; ++i) lines += std::string(99, 'x') + "\n";
  const std::string forty = dir.Write("40MB.txt", lines);
  lines = {};
  const std::string why =
      "quivo: cannot show the message box: no display (DISPLAY and WAYLAND_DISPLAY are not "
      "set), and there is no terminal to ask on";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
    long addressSpaceLimit = 0;
  } rows[] = {
      // With the default title, the message's first line names the box, cut
      // between characters where it is long.
      {"a question", {"-yn", "m"}, 128, why + "; the box: \"m\"\n"},
      {"the message's first line",
       {"-yn", "Continue the backup?\nIt takes an hour."},
       128,
       why + "; the box: \"Continue the backup?\"\n"},
      {"a long first line", {"-yn", kLongLine}, 128, why + "; the box: \"" + kCut + "…\"\n"},
      // C1 controls, a raw 0x9B, and what would turn the rest of a log's
      // line around.
      {"C1 controls and bidi overrides in the title",
       {"-t",
        "a\xE2\x80\xAE"
        "b\xC2\x85"
        "c\x9b"
        "d\xE2\x81\xA7"
        "e",
        "m"},
       128,
       why + "; the box: \"a\\u202Eb\\u0085c\\x9bd\\u2067e\"\n"},
      {"a title", {"-yn", "-t", "Backup", "m"}, 128, why + "; the box: \"Backup\"\n"},
      {"a missing file",
       {"-file", "/nope"},
       128,
       why + "; the box: \"ファイルが見つかりません ： /nope\"\n"},
      {"a file that cannot be read",
       {"-file", "/dev/zero"},
       129,
       why + "; the box: \"ファイル処理エラー ： /dev/zero\", \"File too large\"\n"},
      // The file that could not be read and why, not what an earlier file
      // held (40 MB of it).
      {"a file that cannot be read after one that was read",
       {"-file", forty, "-file", "/dev/zero"},
       129,
       why + "; the box: \"ファイル処理エラー ： /dev/zero\", \"File too large\"\n"},
      {"a file too large for the memory",
       {"-ok", "-file", forty},
       129,
       why + "; the box: \"ファイル処理エラー ： " + forty + "\", \"Cannot allocate memory\"\n",
       100'000'000},
      {"the usage text", {"--dhelp"}, 0, why + "; the box: \"quivo コマンド情報\"\n"},
      {"control characters in the title",
       {"-t", "a\nb\x1b[2J\x7f", "m"},
       128,
       why + "; the box: \"a^Jb^[[2J^?\"\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
#ifdef QUIVO_SANITIZED
    // The sanitizers reserve more address space than such a limit leaves.
    if (row.addressSpaceLimit > 0) continue;
#endif
    RunSpec spec;
    spec.argv = {kQuivo};
    spec.argv.insert(spec.argv.end(), row.arguments.begin(), row.arguments.end());
    spec.unset = {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE"};
    spec.environment = {"LC_ALL=C.UTF-8"};
    spec.newSession = true;
    spec.withoutLogind = true;
    spec.addressSpaceLimit = row.addressSpaceLimit;
    const RunResult r = RunProcess(spec);
    if (LogindStayedVisible(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
}

// quivo's own lines speak the user's language, the box's names stay as they
// are.
TEST(TerminalBox, OwnLinesSpeakTheLocalesLanguage) {
  if (const std::string missing = MissingLocales({"ja_JP.UTF-8", "de_DE.UTF-8", "ja_JP.EUC-JP"});
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const struct {
    const char* locale;
    const char* language;
    std::vector<std::string> arguments;
    std::string err;
  } rows[] = {
      {"ja_JP.UTF-8",
       nullptr,
       {"-yn", "-t", "確認", "m"},
       "quivo: メッセージボックスを表示できません: ディスプレイがありません (DISPLAY も "
       "WAYLAND_DISPLAY も設定されていません)。また、問い合わせる端末がありません。ボックス: "
       "「確認」\n"},
      {"de_DE.UTF-8",
       nullptr,
       {"-file", "/dev/zero"},
       "quivo: das Meldungsfenster kann nicht angezeigt werden: keine Anzeige (DISPLAY und "
       "WAYLAND_DISPLAY sind nicht gesetzt), und es gibt kein Terminal für die Frage; das "
       "Fenster: „ファイル処理エラー ： /dev/zero“, „Die Datei ist zu groß“\n"},
      {"de_DE.UTF-8",
       "fr",
       {"-yn", "m"},
       "quivo: impossible d'afficher la boîte de message : aucun affichage (DISPLAY et "
       "WAYLAND_DISPLAY ne sont pas définies), et il n'y a aucun terminal où poser la "
       "question ; la boîte : « m »\n"},
      // In the locale's own charset.
      {"ja_JP.EUC-JP",
       nullptr,
       {"-yn", "m"},
       "quivo: \xA5\xE1\xA5\xC3\xA5\xBB\xA1\xBC\xA5\xB8\xA5\xDC\xA5\xC3\xA5\xAF\xA5\xB9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " " + (row.language ? row.language : ""));
    RunSpec spec;
    spec.argv = {kQuivo};
    spec.argv.insert(spec.argv.end(), row.arguments.begin(), row.arguments.end());
    spec.unset = {"DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE"};
    spec.environment = {std::string("LC_ALL=") + row.locale};
    if (row.language != nullptr)
      spec.environment.push_back(std::string("LANGUAGE=") + row.language);
    spec.newSession = true;
    spec.withoutLogind = true;
    const RunResult r = RunProcess(spec);
    if (LogindStayedVisible(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.exitCode, row.arguments[0] == "-file" ? 129 : 128);
    EXPECT_EQ(r.err.substr(0, row.err.size()), row.err);
  }
}

// A catalog is outside input too (LANGUAGE may name one anywhere): its words
// reach the terminal, and the line about a box nobody saw, as a user's text
// does, on one line and harmless.
TEST(TerminalBox, CatalogWordsAreShownLikeUserText) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("planted/LC_MESSAGES"));
  const std::string po = dir.Write("planted.po",
                                   "msgid \"\"\n"
                                   "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                   "msgid \"[question]\"\n"
                                   "msgstr \"[\\033]0;x\\007\\342\\200\\256]\"\n"
                                   "msgid \"cannot show the message box: %s\"\n"
                                   "msgstr \"\\033[2J\\342\\200\\256%s\"\n");
  RunSpec compile;
  compile.argv = {"/usr/bin/msgfmt", "-o", dir.Path("planted/LC_MESSAGES/quivo.mo"), po};
  ASSERT_EQ(RunProcess(compile).exitCode, 0);
  const std::filesystem::path catalogs = std::filesystem::path(kQuivo).parent_path() / "locale";
  const std::string language = std::filesystem::relative(dir.Path("planted"), catalogs).string();

  TerminalSpec spec;
  spec.arguments = {"-yn", "-t", "t", "m"};
  spec.keys = {"n"};
  spec.locale = "de_DE.UTF-8";
  spec.language = language.c_str();
  const TerminalRun run = OnTerminal(spec);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.screen, "t\r\nm\r\n[^[]0;x^G\\u202E] [Y]es [N]o (Enter: Yes) No\r\n");

  RunSpec unseen;
  unseen.argv = {kQuivo, "-yn", "m"};
  unseen.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  unseen.environment = {"LC_ALL=de_DE.UTF-8", "LANGUAGE=" + language};
  unseen.newSession = true;
  unseen.withoutLogind = true;
  const RunResult r = RunProcess(unseen);
  if (LogindStayedVisible(r)) GTEST_SKIP() << r.err;
  EXPECT_EQ(r.exitCode, 128);
  EXPECT_EQ(r.err,
            "quivo: ^[[2J\\u202Eno display (DISPLAY and WAYLAND_DISPLAY are not set), and there "
            "is no terminal to ask on; the box: \"m\"\n");
}

// Memory that runs out where quivo cannot make do without it, here the
// terminal box's copy of a long message, ends quivo with 129 and one line,
// never by a signal, and the terminal is put back.
TEST(TerminalBox, OutOfMemoryEndsWithOneLine) {
#ifdef QUIVO_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += std::string(99, 'x') + "\n";
  const std::string twenty = dir.Write("20MB.txt", lines);
  // Reading needs some 64 MiB, the prompt's copies well over twice that.
  constexpr long kLimit = 96L << 20;
  // The file itself fits: it is read and printed.
  RunSpec read;
  read.argv = {kQuivo, "-file", twenty, "--help"};
  read.addressSpaceLimit = kLimit;
  const RunResult printed = RunProcess(read);
  ASSERT_EQ(printed.exitCode, 0) << "the limit is too tight for reading the file: " << printed.err;
  ASSERT_EQ(printed.out.size(), lines.size() + 1);

  TerminalSpec spec;
  spec.arguments = {"-yn", "-time", "1", "-file", twenty};
  spec.addressSpaceLimit = kLimit;
  spec.neverRead = true;
  const TerminalRun run = OnTerminal(spec);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 129);
  EXPECT_EQ(run.err, "quivo: out of memory\n");
  EXPECT_TRUE(run.modeRestored);
}

// The graphical box says it cannot show as the deadline comes: quivo turns
// to the terminal only while there is time left, and however little there
// is, it ends with 255 on time with the terminal put back.
TEST(TerminalBox, DeadlineDuringTheFallbackToTheTerminal) {
  TempDir dir;
  const std::string alone = dir.Path("quivo");
  std::filesystem::copy_file(kQuivo, alone);
  const std::string program = dir.Path("quivo-gtk");
  // Microseconds before the deadline that quivo sends in its request; below
  // zero, after it, when quivo has ended the program.
  for (const int beforeUs : {300000, 20000, 2000, 500, 100, 0, -200000}) {
    SCOPED_TRACE("cannot show " + std::to_string(beforeUs) + " us before the deadline");
    // One process, which quivo ends at the deadline: nothing of it is left.
    dir.Write("quivo-gtk",
              "#!/usr/bin/perl\n"
              "use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC usleep);\n"
              "open(my $request, '<&=', $ARGV[0]) or die;\n"
              "open(my $reply, '>&=', $ARGV[1]) or die;\n"
              "$reply->autoflush(1);\n"
              "print $reply \"Mquivo-box 2\\0\";\n"
              // 'B', the style, a reserved word, then the deadline.
              "read($request, my $fixed, 33) == 33 or exit;\n"
              "my $deadline = unpack('q', substr($fixed, 9, 8)) / 1e9;\n"
              "my $wait = $deadline - " +
                  std::to_string(beforeUs) +
                  " / 1e6 - clock_gettime(CLOCK_MONOTONIC);\n"
                  "usleep($wait * 1e6) if $wait > 0;\n"
                  "print $reply \"Nno room\\0\";\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    TerminalSpec spec;
    spec.arguments = {"-yn", "-time", "1", "m"};
    spec.program = alone.c_str();
    spec.display = ":1999";
    spec.neverRead = true;
    const TerminalRun run = OnTerminal(spec);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_LE(run.elapsedMs, 2400 * kSlowdown);
    EXPECT_TRUE(run.modeRestored);
    EXPECT_EQ(run.err, "");
    // A prompt that was begun is ended.
    if (!run.screen.empty()) {
      EXPECT_EQ(run.screen.substr(run.screen.size() - 2), "\r\n");
    }
  }
}

TEST(TerminalBox, DisplayThatRefusesFallsBackToTheTerminal) {
  const TerminalRun run = OnTerminal({"-oc", "m"}, {"c"}, kQuivo, ":1999");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.err, "");
}

// A Yes/No question where a display is named but quivo has no terminal.
RunResult AskWithoutTerminal(const std::string& quivo) {
  RunSpec spec;
  spec.argv = {quivo, "-yn", "m"};
  spec.environment = {"DISPLAY=:1999"};
  spec.newSession = true;
  return RunProcess(spec);
}

TEST(TerminalBox, WithoutTheGtkProgram) {
  if (const std::string installed = InstalledBoxPrograms(); !installed.empty()) {
    GTEST_SKIP() << installed;
  }
  TempDir dir;
  const std::string alone = dir.Path("quivo");
  std::filesystem::copy_file(kQuivo, alone);

  RunSpec help;
  help.argv = {alone, "--help"};
  EXPECT_EQ(RunProcess(help).exitCode, 0);

  // A display is there, but no graphical box: the terminal steps in.
  const TerminalRun run = OnTerminal({"-yn", "m"}, {"y"}, alone.c_str(), ":1999");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.modeRestored);

  const RunResult r = AskWithoutTerminal(alone);
  EXPECT_EQ(r.exitCode, 128);
  EXPECT_EQ(r.err,
            "quivo: cannot show the message box: no graphical box is available: quivo-gtk was "
            "not found, and there is no terminal to ask on; the box: \"m\"\n");

  RunSpec ldd;
  ldd.argv = {"/usr/bin/ldd", kQuivo};
  const RunResult linked = RunProcess(ldd);
  EXPECT_EQ(linked.exitCode, 0);
  EXPECT_EQ(linked.out.find("gtk"), std::string::npos) << linked.out;
  EXPECT_EQ(linked.out.find("libX11"), std::string::npos) << linked.out;
}

// A damaged box program (cut short, so that starting it ends its process
// with SIGBUS) counts as a missing one: the terminal box steps in.
TEST(TerminalBox, DamagedGtkProgramFallsBackToTheTerminal) {
  const std::filesystem::path program = std::filesystem::path(kQuivo).parent_path() / "quivo-gtk";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "built without the GTK box";
  TempDir dir;
  const std::string alone = dir.Path("quivo");
  std::filesystem::copy_file(kQuivo, alone);
  std::ifstream whole(program, std::ios::binary);
  std::string head(16384, '\0');
  whole.read(head.data(), static_cast<std::streamsize>(head.size()));
  dir.Write("quivo-gtk", head);
  std::filesystem::permissions(dir.Path("quivo-gtk"), std::filesystem::perms::owner_all);

  const TerminalRun run = OnTerminal({"-yn", "m"}, {"n"}, alone.c_str(), ":1999");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.err, "");
}

// A box program that cannot be run at all is named, with the system's reason.
TEST(TerminalBox, GtkProgramThatCannotRunIsNamed) {
  if (const std::string installed = InstalledBoxPrograms(); !installed.empty()) {
    GTEST_SKIP() << installed;
  }
  TempDir dir;
  const std::string alone = dir.Path("quivo");
  std::filesystem::copy_file(kQuivo, alone);
  dir.Write("quivo-gtk", "not a program\n");
  std::filesystem::permissions(dir.Path("quivo-gtk"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);

  const RunResult r = AskWithoutTerminal(alone);
  EXPECT_EQ(r.exitCode, 128);
  EXPECT_EQ(r.err,
            "quivo: cannot show the message box: no graphical box is available: cannot run " +
                dir.Path("quivo-gtk") +
                ": Permission denied, and there is no terminal to ask on; the box: \"m\"\n");
}

}  // namespace
}  // namespace quivo::testing
