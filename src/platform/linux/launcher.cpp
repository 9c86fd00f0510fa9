#include "platform/linux/launcher.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "box/model.h"
#include "box/words.h"
#include "posix/clock.h"
#include "posix/text.h"
#include "protocol/protocol.h"

namespace quivo::platform {

namespace {

// Still quivo's own code in the forked process, which speaks the protocol
// for the program that could not run.
[[noreturn]] void ReportNotShown(int replyFd, const std::string& line) {
  protocol::WriteRecord(replyFd, protocol::kLoaded, std::string(protocol::kVersion));
  // A program's reasons are UTF-8; quivo's own lines, the locale's charset.
  std::string utf8;
  protocol::WriteRecord(replyFd, protocol::kNotShown, posix::ToValidUtf8(line, utf8) ? utf8 : line);
  _exit(0);
}

[[noreturn]] void ReportCannotRun(int replyFd, const char* program) {
  const std::string reason = std::strerror(errno);
  const std::string line =
      // TRANSLATORS: The program's path, then the system's reason.
      box::OwnLine("no graphical box is available: cannot run %s: %s", {program, reason});
  ReportNotShown(replyFd, line);
}

// The forked process for a box in the person's session: nothing of quivo's
// (its environment, descriptors beyond the two pipes, root's standard
// streams) reaches the session's user.
[[noreturn]] void StartInSession(const SessionStart& start, pid_t parent, int requestFd,
                                 int replyFd, char* const* argv) {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // A kernel before 5.11: each descriptor quivo may hold, one by one.
    const long most = std::min(sysconf(_SC_OPEN_MAX), 1L << 16);
    for (int fd = 3; fd < most; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  fcntl(requestFd, F_SETFD, 0);
  fcntl(replyFd, F_SETFD, 0);
  if (geteuid() == 0) {
    const posix::UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
    for (int stream = 0; stream <= 2 && null; ++stream) dup2(null.Get(), stream);
  }
  SessionBox box;
  std::string why;
  if (!EnterSession(*start.session, *start.programs, start.attempt, start.busUntil, box, why)) {
    ReportNotShown(replyFd, why);
  }
  // A change of user clears the parent-death signal.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  std::vector<char*> arguments{const_cast<char*>(box.program.c_str()), argv[1], argv[2], argv[3],
                               nullptr};
  std::vector<char*> environment;
  for (std::string& entry : box.environment) environment.push_back(entry.data());
  environment.push_back(nullptr);
  execve(arguments[0], arguments.data(), environment.data());
  ReportCannotRun(replyFd, arguments[0]);
}

// The forked process: becomes the box's program. Everything it needs was
// made before the fork.
[[noreturn]] void StartBoxProgram(pid_t parent, int requestFd, int replyFd, char* const* argv,
                                  const SessionStart* inSession) {
  // No box may outlive quivo, whatever ends it; the setting survives exec.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  if (inSession != nullptr) StartInSession(*inSession, parent, requestFd, replyFd, argv);
  // The two pipe ends go to the program; every other descriptor of quivo's
  // own stays closed on exec.
  fcntl(requestFd, F_SETFD, 0);
  fcntl(replyFd, F_SETFD, 0);
  execv(argv[0], argv);
  ReportCannotRun(replyFd, argv[0]);
}

// How the box's process ended, for a message.
std::string Ending(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) {
    // TRANSLATORS: How a process ended, put into the texts about a box that ended. The exit code's
    // number.
    return box::OwnLine("with exit code %s", {std::to_string(info.si_status)});
  }
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    // The system's name for it, in the user's language.
    const char* name = strsignal(info.si_status);
    const std::string number = std::to_string(info.si_status);
    // TRANSLATORS: The signal's number, and the system's name for it.
    return name != nullptr ? box::OwnLine("by signal %s (%s)", {number, name})
                           : box::OwnLine("by signal %s", {number});
  }
  return box::OwnLine("for an unknown reason");
}

std::string StartError() {
  // TRANSLATORS: The system's reason.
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

std::string NotFoundReason(const char* name) {
  // TRANSLATORS: %s: the name of the graphical box's program, quivo-gtk.
  return box::OwnLine("no graphical box is available: %s was not found", {name});
}

bool BoxLauncher::Start(const std::string& program, const std::string& catalogs, std::string& why,
                        const SessionStart* inSession) {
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
  char* const argv[] = {
      const_cast<char*>(program.c_str()), const_cast<char*>(requestArgument.c_str()),
      const_cast<char*>(replyArgument.c_str()), const_cast<char*>(catalogs.c_str()), nullptr};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) StartBoxProgram(parent, requestRead.Get(), replyWrite.Get(), argv, inSession);
  if (pid < 0) {
    why = StartError();
    return false;
  }
  pid_ = pid;
  program_ = program;
  // The request is written as the process takes it, never waiting past the
  // deadline for a process that takes none.
  fcntl(requestWrite.Get(), F_SETFL, O_NONBLOCK);
  requestFd_ = std::move(requestWrite);
  replyFd_ = std::move(replyRead);
  // Without a pidfd (a kernel before 5.3) the pipe's end says it alone.
  exitFd_.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  return true;
}

bool BoxLauncher::SendRequest(const std::string& text, const std::string& caption, uint32_t style,
                              posix::Deadline deadline, int timeout) {
  const int64_t count =
      deadline ? std::chrono::nanoseconds(deadline->time_since_epoch()).count() : 0;
  const protocol::BoxRequest request{style, static_cast<uint32_t>(timeout), count, text.size(),
                                     caption.size()};
  const char what = protocol::kShowBox;
  const std::string_view parts[] = {
      {&what, 1},
      {reinterpret_cast<const char*>(&request), sizeof request},
      text,
      caption,
  };
  const int fd = requestFd_.Get();
  for (std::string_view rest : parts) {
    while (!rest.empty()) {
      const ssize_t written = write(fd, rest.data(), rest.size());
      if (written > 0) {
        rest.remove_prefix(static_cast<std::size_t>(written));
        continue;
      }
      // A process that has ended takes no request, which the reply tells.
      if (written < 0 && errno != EAGAIN && errno != EINTR) return true;
      pollfd room[2] = {{fd, POLLOUT, 0}, {exitFd_.Get(), POLLIN, 0}};
      const int ready = posix::WaitFor(std::span(room, exitFd_ ? 2 : 1), deadline);
      if (ready == 0) return false;
      if (ready > 0 && room[1].revents != 0) return true;
    }
  }
  return true;
}

std::optional<siginfo_t> BoxLauncher::Reap() {
  // The reply has ended, by the pipe's end or the process's: the process is
  // ending, whatever ends it, or has left the pipe to a child. One that lives
  // on is not waited for, whether or not quivo has a deadline: quivo knows
  // all it will learn from it.
  const posix::Clock::time_point until = posix::Clock::now() + std::chrono::milliseconds(500);
  for (pollfd ended{exitFd_.Get(), POLLIN, 0}; exitFd_;) {
    const int ready = posix::WaitFor(std::span(&ended, 1), until);
    if (ready > 0) break;
    if (ready == 0) {
      End();
      return std::nullopt;
    }
  }
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return info;
}

void BoxLauncher::End() {
  if (pid_ <= 0) return;
  // Reaped here, so that its time counts as quivo's and nothing is left for
  // init.
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

BoxOutcome BoxLauncher::Ask(const std::string& text, const std::string& caption, uint32_t style,
                            posix::Deadline deadline, int timeout) {
  using Kind = BoxOutcome::Kind;
  protocol::ReplyReader reader(replyFd_.Get(), exitFd_.Get());
  protocol::Record record;
  const auto timedOut = [this] {
    End();
    return BoxOutcome{Kind::kTimedOut, 0, {}};
  };
  const auto tooLong = [this] {
    End();
    return BoxOutcome{Kind::kLost, 0,
                      // TRANSLATORS: A reply of the box's program that quivo does not believe. The
                      // number of bytes.
                      box::OwnLine("the box's program sent more than %s bytes",
                                   {std::to_string(protocol::kReplyLimit)})};
  };

  // The first record says which protocol the program speaks; a program of
  // another version of quivo is sent nothing, since it would misread it.
  switch (reader.Next(record, deadline)) {
    case protocol::ReplyReader::Result::kTimedOut:
      return timedOut();
    case protocol::ReplyReader::Result::kTooLong:
      return tooLong();
    case protocol::ReplyReader::Result::kEnd: {
      const std::optional<siginfo_t> ending = Reap();
      return {Kind::kNotShown, 0,
              box::OwnLine(
                  // TRANSLATORS: The program's path, then how its process ended: one of "with exit
                  // code %s", "by signal %s (%s)", "by signal %s" and "for an unknown reason".
                  "no graphical box is available: starting %s ended its process %s",
                  {program_, ending ? Ending(*ending) : box::OwnLine("for an unknown reason")})};
    }
    case protocol::ReplyReader::Result::kRecord:
      break;
  }
  if (record.kind != protocol::kLoaded || record.text != protocol::kVersion) {
    End();
    return {Kind::kNotShown, 0,
            // TRANSLATORS: The program's path, the protocol it speaks, the protocol this quivo
            // speaks ("quivo-box 2").
            box::OwnLine("no graphical box is available: %s belongs to another version of quivo "
                         "(it speaks \"%s\", this quivo \"%s\")",
                         {program_, Shown(record.text), protocol::kVersion})};
  }

  if (!SendRequest(text, caption, style, deadline, timeout)) return timedOut();
  requestFd_.Reset();

  switch (reader.Next(record, deadline)) {
    case protocol::ReplyReader::Result::kTimedOut:
      return timedOut();
    case protocol::ReplyReader::Result::kTooLong:
      return tooLong();
    case protocol::ReplyReader::Result::kEnd: {
      // It ended without saying why: how it ended is all there is to tell.
      const std::optional<siginfo_t> ending = Reap();
      // TRANSLATORS: The box's program gave up its reply pipe and did not end by itself.
      if (!ending) return {Kind::kLost, 0, box::OwnLine("the box ended without an answer")};
      return {Kind::kLost, 0,
              // TRANSLATORS: How the process ended: one of "with exit code %s", "by signal %s
              // (%s)", "by signal %s" and "for an unknown reason".
              box::OwnLine("the box ended without an answer, %s", {Ending(*ending)})};
    }
    case protocol::ReplyReader::Result::kRecord:
      break;
  }
  // It has said all that quivo will hear from it.
  End();
  switch (record.kind) {
    case protocol::kAnswer:
      if (const std::optional<int> button = protocol::AnswerOf(record.text, box::ModelOf(style))) {
        return {Kind::kAnswered, *button, {}};
      }
      return {Kind::kLost, 0,
              // TRANSLATORS: What the program answered, as it sent it.
              box::OwnLine("the box's program answered \"%s\", which is no button of the box",
                           {Shown(record.text)})};
    // Said in UTF-8, told in the locale's charset.
    case protocol::kNotShown:
      return {Kind::kNotShown, 0, posix::FromUtf8(record.text)};
    case protocol::kLost:
      return {Kind::kLost, 0, posix::FromUtf8(record.text)};
    default:
      return {Kind::kLost, 0,
              box::OwnLine("the box's program sent a record that quivo does not know")};
  }
}

}  // namespace quivo::platform
