// The box as a terminal prompt: the real quivo under a pseudo-terminal with
// no display, answered with keys as a person would type them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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
  long elapsedMs = 0;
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

// Runs `program` with `arguments` on a new terminal, waits for the prompt,
// then types each of `keys` (one write each, 150 ms apart).
TerminalRun OnTerminal(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& keys, const char* program = kQuivo,
                       const char* display = nullptr) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
  termios before;
  tcgetattr(slave, &before);
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(master);
    unsetenv("WAYLAND_DISPLAY");
    if (display != nullptr) {
      setenv("DISPLAY", display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  TerminalRun run;
  // The prompt line ends with the Enter hint.
  for (int i = 0; i < 100 && run.screen.find("(Enter: ") == std::string::npos; ++i) {
    if (!Drain(master, run.screen, 50)) break;
  }
  for (const std::string& key : keys) {
    if (write(master, key.data(), key.size()) < 0) break;
    for (int i = 0; i < 3; ++i) Drain(master, run.screen, 50);
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) kill(pid, SIGKILL);
    Drain(master, run.screen, 20);
  }
  DrainAll(master, run.screen);
  run.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  DrainAll(outPipe[0], run.out);
  DrainAll(errPipe[0], run.err);
  termios after;
  tcgetattr(slave, &after);
  run.modeRestored = SameMode(before, after);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  close(master);
  close(slave);
  close(outPipe[0]);
  close(errPipe[0]);
  return run;
}

const std::string kEscape = "\x1b";
const std::string kUp = "\x1b[A";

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

TEST(TerminalBox, Transcript) {
  const TerminalRun run = OnTerminal({"-yn", "-t", "確認", "上書きしますか？"}, {"n"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.screen, "確認\r\n上書きしますか？\r\n[question] [Y]es [N]o (Enter: Yes) No\r\n");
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

TEST(TerminalBox, InterruptEndsBySignalWithTheTerminalBack) {
  const TerminalRun run = OnTerminal({"-yn", "m"}, {"\x03"});
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(TerminalBox, NeitherDisplayNorTerminal) {
  RunSpec spec;
  spec.argv = {kQuivo, "-yn", "m"};
  spec.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  spec.newSession = true;
  const RunResult r = RunProcess(spec);
  EXPECT_EQ(r.exitCode, 128);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quivo: cannot show the message box: no display (DISPLAY and WAYLAND_DISPLAY are not "
            "set), and there is no terminal to ask on\n");
}

TEST(TerminalBox, DisplayThatRefusesFallsBackToTheTerminal) {
  const TerminalRun run = OnTerminal({"-oc", "m"}, {"c"}, kQuivo, ":1999");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.modeRestored);
  EXPECT_EQ(run.err, "");
}

TEST(TerminalBox, WithoutTheGtkModule) {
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

  RunSpec noTerminal;
  noTerminal.argv = {alone, "-yn", "m"};
  noTerminal.environment = {"DISPLAY=:1999"};
  noTerminal.newSession = true;
  const RunResult r = RunProcess(noTerminal);
  EXPECT_EQ(r.exitCode, 128);
  EXPECT_EQ(r.err,
            "quivo: cannot show the message box: no graphical box is available: quivo-gtk.so was "
            "not found, and there is no terminal to ask on\n");

  RunSpec ldd;
  ldd.argv = {"/usr/bin/ldd", kQuivo};
  const RunResult linked = RunProcess(ldd);
  EXPECT_EQ(linked.exitCode, 0);
  EXPECT_EQ(linked.out.find("gtk"), std::string::npos) << linked.out;
  EXPECT_EQ(linked.out.find("libX11"), std::string::npos) << linked.out;
}

}  // namespace
}  // namespace quivo::testing
