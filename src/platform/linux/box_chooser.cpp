// The box on Linux: the GTK box when there is a display and its program can
// be started, otherwise a prompt on the controlling terminal, otherwise one
// line on standard error. GTK is loaded only when a box is wanted, so console
// runs and the terminal box never pay for it and the binary runs where no GUI
// library is installed.
//
// The GTK box is a program of its own, quivo-gtk, started in a process forked
// while quivo still has one thread. Whatever the toolkit does to its process
// (its own exit on a broken connection, a crash, an abort when it cannot
// start a thread or runs out of memory, a damaged program file) only ends
// that process: quivo sees the answer pipe close without an answer and ends
// with the preset code and one line, never with a code a script would read
// as a button.
#include <fcntl.h>
#include <libintl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/linux/box_words.h"
#include "platform/linux/box_protocol.h"
#include "platform/linux/terminal_box.h"
#include "platform/platform.h"

namespace quivo::platform {

namespace {

// The running program's file, as the kernel knows it; empty if unknown.
std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string ExecutableDirectory() {
  std::string directory = ExecutablePath();
  directory.resize(directory.rfind('/') + 1);
  return directory;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// quivo's message catalogs sit under locale/ beside the executable (the
// build tree) or in ../share/locale/ (an installation). The test is for a
// folder: /usr/bin/locale is a program.
std::string CatalogDirectory(const std::string& directory) {
  const std::string buildTree = directory + "locale";
  return IsDirectory(buildTree) ? buildTree : directory + "../share/locale";
}

// The program file's name without directory and extension.
std::string ProgramFileName() {
  std::string name = ExecutablePath();
  if (name.empty()) name = "quivo";
  name.erase(0, name.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The box's program sits beside the executable (the build tree) or in
// ../lib/quivo/ (an installation). Empty, with the reason in `why`, when
// neither is there.
std::string FindGtkBoxProgram(const std::string& directory, std::string& why) {
  for (const std::string& candidate :
       {directory + kGtkBoxProgram, directory + "../lib/quivo/" + kGtkBoxProgram}) {
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  why = "no graphical box is available: " + std::string(kGtkBoxProgram) + " was not found";
  return std::string();
}

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

struct BoxProcess {
  pid_t pid = -1;
  int goFd = -1;     // quivo's end of the request pipe
  int replyFd = -1;  // quivo's end of the answer pipe
  std::string program;
  std::string why;  // why there is no process
};

// Written on the main thread before the worker starts.
BoxProcess boxProcess;
// The timeout kills the process from the main thread while the worker may be
// reaping it: a reaped pid may already belong to someone else.
std::mutex reapMutex;
bool reaped = false;
std::atomic<bool> abandoned{false};

// The forked process: becomes the box's program. Everything it needs was
// made before the fork.
[[noreturn]] void StartBoxProgram(pid_t parent, int goFd, int replyFd, char* const* argv) {
  // No box may outlive quivo, whatever ends it; the setting survives exec.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  // The two pipe ends go to the program; every other descriptor of quivo's
  // own stays closed on exec.
  fcntl(goFd, F_SETFD, 0);
  fcntl(replyFd, F_SETFD, 0);
  execv(argv[0], argv);
  WriteRecord(replyFd, kNotShown,
              "no graphical box is available: cannot run " + std::string(argv[0]) + ": " +
                  std::strerror(errno));
  _exit(0);
}

// How the box's process ended, for a message.
std::string Ending(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return "with exit code " + std::to_string(info.si_status);
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    const char* name = sigdescr_np(info.si_status);
    return "by signal " + std::to_string(info.si_status) +
           (name != nullptr ? " (" + std::string(name) + ")" : std::string());
  }
  return "for an unknown reason";
}

struct Outcome {
  enum Kind { kAnswered, kNotShown, kLost } kind;
  int answer = 0;
  std::string reason;
};

// Sends the request; a process that has ended takes none, which the reply
// tells.
void SendRequest(char what, const std::string& text, const std::string& caption, uint32_t style,
                 int timeout) {
  const int fd = boxProcess.goFd;
  if (!WriteFully(fd, &what, 1)) return;
  if (what == kShowBox) {
    const BoxRequest request{style, timeout, text.size(), caption.size()};
    if (WriteFully(fd, &request, sizeof request) && WriteFully(fd, text.data(), text.size())) {
      WriteFully(fd, caption.data(), caption.size());
    }
  } else {
    const FailBoxRequest request{caption.size()};
    if (WriteFully(fd, &request, sizeof request)) WriteFully(fd, caption.data(), caption.size());
  }
}

// Tells the box's process which box to show and waits until it has ended.
Outcome AskBoxProcess(char what, const std::string& text, const std::string& caption,
                      uint32_t style, int timeout) {
  SendRequest(what, text, caption, style, timeout);
  close(boxProcess.goFd);

  // The pipe closes when the process ends, whatever ends it.
  std::string reply;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(boxProcess.replyFd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  close(boxProcess.replyFd);
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(boxProcess.pid), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(reapMutex);
    waitpid(boxProcess.pid, nullptr, WNOHANG);
    reaped = true;
  }

  bool loaded = false;
  for (std::size_t pos = 0; pos < reply.size();) {
    std::size_t end = reply.find('\0', pos);
    if (end == std::string::npos) end = reply.size();
    const char kind = reply[pos];
    const std::string text = reply.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (kind == kLoaded) loaded = true;
    if (kind == kAnswer) return {Outcome::kAnswered, std::atoi(text.c_str()), ""};
    if (kind == kNotShown) return {Outcome::kNotShown, 0, text};
    if (kind == kLost) return {Outcome::kLost, 0, text};
  }
  if (!loaded) {
    return {Outcome::kNotShown, 0,
            "no graphical box is available: starting " + boxProcess.program +
                " ended its process " + Ending(info)};
  }
  // GDK ends its process itself, with 1, when the connection to the display
  // breaks before quivo's handler is in place or on Wayland.
  if (info.si_code == CLD_EXITED) {
    return {Outcome::kLost, 0, "the connection to the display was lost"};
  }
  return {Outcome::kLost, 0, "the box ended without an answer, " + Ending(info)};
}

void CannotShow(const std::string& why) {
  WriteError("quivo: cannot show the message box: " + why + "\n");
}

}  // namespace

void PrepareBox() {
  // GDK probes OpenGL when it opens a display, which costs about 80 ms and
  // 55 MB for a box that never draws with GL. The environment can only be
  // changed safely while the process has one thread. A user's own setting
  // wins.
  setenv("GDK_GL", "disable", 0);
  // GLib's slice allocator keeps magazines of its own beside malloc's:
  // plain malloc touches about 1 MB less for the box (for some 5 % more
  // instructions). A user's own setting wins.
  setenv("G_SLICE", "always-malloc", 0);
  // The worker thread needs no malloc arena of its own. Set while there is
  // one thread.
  mallopt(M_ARENA_MAX, 1);
  const std::string directory = ExecutableDirectory();
  const std::string catalogs = CatalogDirectory(directory);
  bindtextdomain(kTextDomain, catalogs.c_str());
  if (!HasDisplay()) {
    boxProcess.why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return;
  }
  const std::string program = FindGtkBoxProgram(directory, boxProcess.why);
  if (program.empty()) return;
  int go[2], reply[2];
  if (pipe2(go, O_CLOEXEC) != 0) {
    boxProcess.why = "cannot start the graphical box: " + std::string(std::strerror(errno));
    return;
  }
  if (pipe2(reply, O_CLOEXEC) != 0) {
    boxProcess.why = "cannot start the graphical box: " + std::string(std::strerror(errno));
    close(go[0]);
    close(go[1]);
    return;
  }
  // A long message crosses in fewer, larger pieces (the default holds 64 KB);
  // where the system refuses, the default serves.
  fcntl(go[1], F_SETPIPE_SZ, 1 << 20);
  // An ignored SIGCHLD, inherited from whoever started quivo, would reap the
  // box's process before quivo could learn how it ended.
  signal(SIGCHLD, SIG_DFL);
  const std::string goArgument = std::to_string(go[0]);
  const std::string replyArgument = std::to_string(reply[1]);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(goArgument.c_str()),
                        const_cast<char*>(replyArgument.c_str()),
                        const_cast<char*>(catalogs.c_str()), nullptr};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) StartBoxProgram(parent, go[0], reply[1], argv);
  close(go[0]);
  close(reply[1]);
  if (pid < 0) {
    boxProcess.why = "cannot start the graphical box: " + std::string(std::strerror(errno));
    close(go[1]);
    close(reply[0]);
    return;
  }
  boxProcess.pid = pid;
  boxProcess.program = program;
  boxProcess.goFd = go[1];
  boxProcess.replyFd = reply[0];
}

int ShowBox(const std::string& text, const std::string& caption, uint32_t style, int timeout) {
  std::string why = boxProcess.why;
  if (boxProcess.pid > 0) {
    const Outcome outcome = AskBoxProcess(kShowBox, text, caption, style, timeout);
    // The timeout ended the box: quivo is ending with its own code.
    if (abandoned.load()) return 0;
    if (outcome.kind == Outcome::kAnswered) return outcome.answer;
    if (outcome.kind == Outcome::kLost) {
      WriteError("quivo: " + outcome.reason + "\n");
      return 0;
    }
    why = outcome.reason;
  }
  const int answer = ShowTerminalBox(text, caption, style, timeout);
  if (answer >= 0) return answer;
  CannotShow(why + (answer == kInBackground ? ", and quivo runs in the background of its terminal"
                                            : ", and there is no terminal to ask on"));
  return 0;
}

void ShowFailBox() {
  if (boxProcess.pid > 0 &&
      AskBoxProcess(kShowFailBox, "", ProgramFileName(), 0, 0).kind == Outcome::kAnswered) {
    return;
  }
  WriteError("quivo: program fail\n");
}

void AbandonBox() {
  abandoned.store(true);
  {
    std::lock_guard<std::mutex> lock(reapMutex);
    if (boxProcess.pid > 0 && !reaped) {
      // Reaped here, so that its time counts as quivo's and nothing is left
      // for init.
      kill(boxProcess.pid, SIGKILL);
      while (waitpid(boxProcess.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      reaped = true;
    }
  }
  AbandonTerminalBox();
}

}  // namespace quivo::platform
