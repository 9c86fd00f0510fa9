#include "platform/linux/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "box/protocol.h"

namespace quivo::platform {

namespace {

// The forked process: becomes the box's program. Everything it needs was
// made before the fork.
[[noreturn]] void StartBoxProgram(pid_t parent, int requestFd, int replyFd, char* const* argv) {
  // No box may outlive quivo, whatever ends it; the setting survives exec.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  // The two pipe ends go to the program; every other descriptor of quivo's
  // own stays closed on exec.
  fcntl(requestFd, F_SETFD, 0);
  fcntl(replyFd, F_SETFD, 0);
  execv(argv[0], argv);
  box::WriteRecord(replyFd, box::kNotShown,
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

std::optional<int> ParseNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string StartError() {
  return "cannot start the graphical box: " + std::string(std::strerror(errno));
}

}  // namespace

bool BoxLauncher::Start(const std::string& program, const std::string& catalogs,
                        std::string& why) {
  int request[2], reply[2];
  if (pipe2(request, O_CLOEXEC) != 0) {
    why = StartError();
    return false;
  }
  posix::UniqueFd requestRead(request[0]), requestWrite(request[1]);
  if (pipe2(reply, O_CLOEXEC) != 0) {
    why = StartError();
    return false;
  }
  posix::UniqueFd replyRead(reply[0]), replyWrite(reply[1]);
  // A long message crosses in fewer, larger pieces (the default holds 64 KB);
  // where the system refuses, the default serves.
  fcntl(requestWrite.Get(), F_SETPIPE_SZ, 1 << 20);
  // An ignored SIGCHLD, inherited from whoever started quivo, would reap the
  // box's process before quivo could learn how it ended.
  signal(SIGCHLD, SIG_DFL);
  const std::string requestArgument = std::to_string(requestRead.Get());
  const std::string replyArgument = std::to_string(replyWrite.Get());
  char* const argv[] = {const_cast<char*>(program.c_str()),
                        const_cast<char*>(requestArgument.c_str()),
                        const_cast<char*>(replyArgument.c_str()),
                        const_cast<char*>(catalogs.c_str()), nullptr};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) StartBoxProgram(parent, requestRead.Get(), replyWrite.Get(), argv);
  if (pid < 0) {
    why = StartError();
    return false;
  }
  pid_ = pid;
  program_ = program;
  requestFd_ = std::move(requestWrite);
  replyFd_ = std::move(replyRead);
  return true;
}

// A process that has ended takes no request, which the reply tells.
void BoxLauncher::SendRequest(bool failBox, const std::string& text, const std::string& caption,
                              uint32_t style, int timeout) {
  const int fd = requestFd_.Get();
  const char what = failBox ? box::kShowFailBox : box::kShowBox;
  if (!posix::WriteFully(fd, &what, 1)) return;
  if (!failBox) {
    const box::BoxRequest request{style, timeout, text.size(), caption.size()};
    if (posix::WriteFully(fd, &request, sizeof request) &&
        posix::WriteFully(fd, text.data(), text.size())) {
      posix::WriteFully(fd, caption.data(), caption.size());
    }
  } else {
    const box::FailBoxRequest request{caption.size()};
    if (posix::WriteFully(fd, &request, sizeof request)) {
      posix::WriteFully(fd, caption.data(), caption.size());
    }
  }
}

BoxOutcome BoxLauncher::Ask(bool failBox, const std::string& text, const std::string& caption,
                            uint32_t style, int timeout) {
  SendRequest(failBox, text, caption, style, timeout);
  requestFd_.Reset();

  // The pipe closes when the process ends, whatever ends it.
  std::string reply;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(replyFd_.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  replyFd_.Reset();
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(reapMutex_);
    waitpid(pid_, nullptr, WNOHANG);
    reaped_ = true;
  }

  using Kind = BoxOutcome::Kind;
  bool loaded = false;
  for (std::size_t pos = 0; pos < reply.size();) {
    std::size_t end = reply.find('\0', pos);
    if (end == std::string::npos) end = reply.size();
    const char kind = reply[pos];
    const std::string record = reply.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (kind == box::kLoaded) loaded = true;
    if (kind == box::kAnswer) return {Kind::kAnswered, ParseNumber(record).value_or(0), {}};
    if (kind == box::kNotShown) return {Kind::kNotShown, 0, record};
    if (kind == box::kLost) return {Kind::kLost, 0, record};
  }
  if (!loaded) {
    return {Kind::kNotShown, 0,
            "no graphical box is available: starting " + program_ + " ended its process " +
                Ending(info)};
  }
  // GDK ends its process itself, with 1, when the connection to the display
  // breaks before quivo's handler is in place or on Wayland.
  if (info.si_code == CLD_EXITED) return {Kind::kLost, 0, "the connection to the display was lost"};
  return {Kind::kLost, 0, "the box ended without an answer, " + Ending(info)};
}

void BoxLauncher::Abandon() {
  std::lock_guard<std::mutex> lock(reapMutex_);
  if (pid_ > 0 && !reaped_) {
    // Reaped here, so that its time counts as quivo's and nothing is left
    // for init.
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
}

}  // namespace quivo::platform
