#include "platform/linux/launcher.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "box/model.h"
#include "box/protocol.h"
#include "box/words.h"
#include "request/win32_codes.h"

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
  // Still quivo's own code, which speaks the protocol for the program that
  // could not run.
  const std::string reason = std::strerror(errno);
  box::WriteRecord(replyFd, box::kLoaded, std::string(box::kVersion));
  box::WriteRecord(
      replyFd, box::kNotShown,
      box::OwnLine("no graphical box is available: cannot run %s: %s", {argv[0], reason}));
  _exit(0);
}

// How the box's process ended, for a message.
std::string Ending(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) {
    return box::OwnLine("with exit code %s", {std::to_string(info.si_status)});
  }
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    // The system's name for it, in the user's language.
    const char* name = strsignal(info.si_status);
    const std::string number = std::to_string(info.si_status);
    return name != nullptr ? box::OwnLine("by signal %s (%s)", {number, name})
                           : box::OwnLine("by signal %s", {number});
  }
  return box::OwnLine("for an unknown reason");
}

std::string StartError() {
  return box::OwnLine("cannot start the graphical box: %s", {std::strerror(errno)});
}

// Text of another program's (a version, an answer), shown harmlessly and short.
std::string Shown(std::string_view said) {
  constexpr std::size_t kMost = 64;
  std::string shown;
  for (char c : said.substr(0, kMost)) shown.push_back(c >= ' ' && c <= '~' ? c : '?');
  if (said.size() > kMost) shown += "...";
  return shown;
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
                              uint32_t style, int64_t deadline) {
  const int fd = requestFd_.Get();
  const char what = failBox ? box::kShowFailBox : box::kShowBox;
  if (!posix::WriteFully(fd, &what, 1)) return;
  if (!failBox) {
    const box::BoxRequest request{style, 0, deadline, text.size(), caption.size()};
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

siginfo_t BoxLauncher::Reap() {
  // The pipe has closed, so the process is ending, whatever ends it.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(reapMutex_);
  if (!reaped_) {
    waitpid(pid_, nullptr, WNOHANG);
    reaped_ = true;
  }
  return info;
}

void BoxLauncher::End() {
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

BoxOutcome BoxLauncher::Ask(bool failBox, const std::string& text, const std::string& caption,
                            uint32_t style, int64_t deadline) {
  using Kind = BoxOutcome::Kind;
  box::ReplyReader reader(replyFd_.Get());
  box::Record record;
  const auto tooLong = [this] {
    End();
    return BoxOutcome{Kind::kLost, 0,
                      box::OwnLine("the box's program sent more than %s bytes",
                                   {std::to_string(box::kReplyLimit)})};
  };

  // The first record says which protocol the program speaks; a program of
  // another version of quivo is sent nothing, since it would misread it.
  switch (reader.Next(record)) {
    case box::ReplyReader::Result::kTooLong:
      return tooLong();
    case box::ReplyReader::Result::kEnd:
      return {Kind::kNotShown, 0,
              box::OwnLine("no graphical box is available: starting %s ended its process %s",
                           {program_, Ending(Reap())})};
    case box::ReplyReader::Result::kRecord:
      break;
  }
  if (record.kind != box::kLoaded || record.text != box::kVersion) {
    End();
    return {Kind::kNotShown, 0,
            box::OwnLine("no graphical box is available: %s belongs to another version of quivo "
                         "(it speaks \"%s\", this quivo \"%s\")",
                         {program_, Shown(record.text), box::kVersion})};
  }

  SendRequest(failBox, text, caption, style, deadline);
  requestFd_.Reset();

  switch (reader.Next(record)) {
    case box::ReplyReader::Result::kTooLong:
      return tooLong();
    case box::ReplyReader::Result::kEnd:
      // It ended without saying why: how it ended is all there is to tell.
      return {Kind::kLost, 0,
              box::OwnLine("the box ended without an answer, %s", {Ending(Reap())})};
    case box::ReplyReader::Result::kRecord:
      break;
  }
  // It has said all that quivo will hear from it.
  End();
  replyFd_.Reset();
  switch (record.kind) {
    case box::kAnswer: {
      // The "program fail" box has OK alone.
      const box::Model model = box::ModelOf(failBox ? MB_OK | MB_ICONSTOP : style);
      if (const std::optional<int> button = box::AnswerOf(record.text, model)) {
        return {Kind::kAnswered, *button, {}};
      }
      return {Kind::kLost, 0,
              box::OwnLine("the box's program answered \"%s\", which is no button of the box",
                           {Shown(record.text)})};
    }
    case box::kNotShown:
      return {Kind::kNotShown, 0, record.text};
    case box::kLost:
      return {Kind::kLost, 0, record.text};
    default:
      return {Kind::kLost, 0,
              box::OwnLine("the box's program sent a record that quivo does not know")};
  }
}

void BoxLauncher::Abandon() {
  End();
}

}  // namespace quivo::platform
