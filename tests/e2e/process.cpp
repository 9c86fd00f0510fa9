/*
 * Runs a program to its end under a RunSpec and reports its output, exit code or signal, and wall
 * time. RunProcess prepares the argument and environment arrays, forks, and lets the child arrange
 * its descriptors, mounts and limits before execve. The parent meanwhile collects both output
 * pipes, then reaps the child, with one time limit spanning both phases. InstalledBoxPrograms
 * stands apart and only looks at the file system.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quivo::testing {

namespace {

// An inherited entry is dropped when its name is unset or set anew, so an inherited LC_ALL=de
// gives way to an added LC_ALL=C.UTF-8 instead of standing beside it. Added entries go in last and
// unfiltered, even if `unset` names them too.
std::vector<std::string> ChildEnvironment(const RunSpec& spec) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool drop = false;
    for (const std::string& unset : spec.unset) drop = drop || unset == name;
    for (const std::string& added : spec.environment) {
      drop = drop || added.substr(0, added.find('=')) == name;
    }
    if (!drop) result.push_back(text);
  }
  result.insert(result.end(), spec.environment.begin(), spec.environment.end());
  return result;
}

// The file must already exist, as there is no O_CREAT. A short write counts as failure: the /proc
// id maps take their content in one write.
bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const bool written =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  return written;
}

// In the child: logind's folders behind an empty tmpfs. root makes a mount
// namespace; anyone else a user namespace that maps only their own ids.
bool HideLogind() {
  if (access("/run/systemd", F_OK) != 0) return true;
  // Read before unshare: in a new user namespace the ids are unmapped until the maps are written.
  // Uid 1000 gives the line "1000 1000 1". The kernel accepts an unprivileged gid_map only once
  // setgroups is denied, hence that order.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
             !WriteFile("/proc/self/uid_map",
                        std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
             !WriteFile("/proc/self/setgroups", "deny") ||
             !WriteFile("/proc/self/gid_map",
                        std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return false;
  }
  // Private propagation comes first, or the tmpfs could spread to the namespace this one was
  // copied from.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", "/run/systemd", "tmpfs", 0, nullptr) == 0;
}

// The pointers refer into `strings`, which must outlive them unchanged. The closing null is the
// end mark execve needs.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

RunResult RunProcess(const RunSpec& spec) {
  std::vector<std::string> arguments = spec.argv;
  std::vector<std::string> environment = ChildEnvironment(spec);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);

  int outPipe[2], errPipe[2];
  // Close-on-exec leaves the program only the dup2 copies at 1 and 2, which do not inherit the
  // flag.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) std::abort();

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (spec.newSession) setsid();
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    if (spec.closeStdout) {
      close(1);
    } else {
      dup2(outPipe[1], 1);
    }
    if (spec.closeStderr) {
      close(2);
    } else {
      dup2(errPipe[1], 2);
    }
    // Comes after the redirection, so that the reason lands in the captured stderr, where
    // LogindStayedVisible looks for it.
    if (spec.withoutLogind && !HideLogind()) {
      const std::string line = std::string("cannot hide logind: ") + std::strerror(errno) + "\n";
      if (write(2, line.data(), line.size()) < 0) _exit(kCannotHideLogind);
      _exit(kCannotHideLogind);
    }
    if (spec.addressSpaceLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(spec.addressSpaceLimit),
                         static_cast<rlim_t>(spec.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    // execve does not search PATH and returns only on failure. _exit then skips the exit handlers
    // and stdio buffers copied from the parent.
    execve(spec.path.empty() ? argv[0] : spec.path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool killed = false;
  // Both pipes are drained together, so a child filling one cannot block while the other is
  // awaited. The 100 ms poll timeout lets the time limit be checked on a silent child.
  while (open > 0) {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (!killed && waited > spec.killAfter) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (poll(fds, 2, 100) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // A child that closed both pipes may still run (a parked box): bound it.
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (!killed && std::chrono::steady_clock::now() - start > spec.killAfter) {
      kill(pid, SIGKILL);
      killed = true;
    }
    usleep(5000);
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // The field that does not apply keeps its default: a child ended by SIGKILL gives exitCode -1
  // and signal 9.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string InstalledBoxPrograms() {
  std::string found;
  for (const char* name : {"quivo-gtk", "quivo-qt"}) {
    const std::string path = std::string(QUIVO_INSTALL_BOX_PROGRAMS) + "/" + name;
    if (access(path.c_str(), F_OK) != 0) continue;
    found += found.empty() ? "" : ", ";
    found += path;
  }
  // Stays empty without the explanation, since callers take any text as a reason to skip.
  if (found.empty()) return found;
  return "installed box programs, which every quivo of this build finds: " + found;
}

}  // namespace quivo::testing
