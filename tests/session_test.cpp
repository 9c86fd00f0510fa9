// What a box in the person's session gets of the session's environment, and
// the dropping of root's privileges before it reads any of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/session_environment.h"
#include "posix/privileges.h"
#include "temp_dir.h"

namespace quivo::testing {
namespace {

// The lists are compared whole, so order counts as well as content: the expected entries stand in
// the order of the input, and of DISPLAY=:1 and DISPLAY=:2 only the first remains.
TEST(SessionEnvironment, OnlyTheDisplayVariablesAndTheLocaleAreTaken) {
  const struct {
    const char* name;
    std::vector<std::string> from;
    std::vector<std::string> taken;
  } rows[] = {
      {"a desktop's variables",
       {"DISPLAY=:0", "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth", "WAYLAND_DISPLAY=wayland-0",
        "XDG_RUNTIME_DIR=/run/user/1000", "XDG_CURRENT_DESKTOP=KDE",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "LANG=de_DE.UTF-8",
        "LANGUAGE=de:en", "LC_MESSAGES=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"},
       {"DISPLAY=:0", "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth", "WAYLAND_DISPLAY=wayland-0",
        "XDG_RUNTIME_DIR=/run/user/1000", "XDG_CURRENT_DESKTOP=KDE",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "LANG=de_DE.UTF-8",
        "LANGUAGE=de:en", "LC_MESSAGES=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"}},
      // What would change which code the box runs, or what it reads.
      {"what is no display variable",
       {"LD_PRELOAD=/tmp/x.so", "PATH=/tmp", "GTK_MODULES=x", "QT_PLUGIN_PATH=/tmp", "HOME=/tmp",
        "GDK_BACKEND=x11", "DISPLAY=:1"},
       {"DISPLAY=:1"}},
      {"names that only look like them",
       {"DISPLAYS=:1", "display=:1", "LC_=x", "LC_all=x", "XDG_RUNTIME_DIR_X=/tmp", "LANG"},
       {}},
      {"the first of a name",
       {"DISPLAY=:1", "DISPLAY=:2", "LANG=C", "LANG=de_DE"},
       {"DISPLAY=:1", "LANG=C"}},
      {"an empty value is still the session's", {"WAYLAND_DISPLAY="}, {"WAYLAND_DISPLAY="}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::DisplayVariables(row.from), row.taken);
  }
}

// In a forked child, as the privileges cannot come back: the child says by
// its exit code how far it got.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  // _exit skips the exit handlers and the stdio buffers copied from the parent, and keeps the
  // child from returning into the test runner.
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal stays apart from the step numbers: signal 11 gives 111.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(DropPrivileges, RootIsGoneForGood) {
  if (geteuid() != 0) GTEST_SKIP() << "dropping root's privileges needs root";
  // Made before the fork, so the parent, still root, removes it; the child leaves by _exit and
  // never runs the destructor.
  TempDir dir;
  const std::string secret = dir.Write("root-only", "secret\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  constexpr uid_t kNobody = 65534;
  const int step = InChild([&] {
    std::string why;
    if (!posix::DropPrivileges(kNobody, kNobody, {kNobody}, why)) return 1;
    uid_t r, e, s;
    // The saved uid counts too: if it stayed 0, seteuid(0) would bring root back.
    if (getresuid(&r, &e, &s) != 0 || r != kNobody || e != kNobody || s != kNobody) return 2;
    gid_t groups[4];
    // With more than four groups left, getgroups returns -1, so a longer list fails here as well.
    if (getgroups(4, groups) != 1 || groups[0] != kNobody) return 3;
    // One success is enough to fail. setgid(0) also covers the group ids, which are not queried
    // above.
    if (setuid(0) == 0 || seteuid(0) == 0 || setgid(0) == 0) return 4;
    // errno is read only once open has failed. EACCES shows a refusal, where ENOENT would only
    // mean a missing file.
    if (open(secret.c_str(), O_RDONLY) >= 0 || errno != EACCES) return 5;
    return 0;
  });
  EXPECT_EQ(step, 0) << "1: not dropped, 2: uids, 3: groups, 4: root regained, 5: root's file read";
}

TEST(DropPrivileges, WithoutTheRightItFailsAndSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to drop once and try again";
  const int step = InChild([] {
    std::string why;
    if (!posix::DropPrivileges(65534, 65534, {65534}, why)) return 1;
    // The first drop took away the right to change groups, so a move to yet another id must be
    // refused.
    if (posix::DropPrivileges(4242, 4242, {4242}, why)) return 2;
    // rfind from position 0 matches only a prefix: the reason must begin with the refused call,
    // and one naming setuid first would give 3.
    return why.rfind("setgroups: ", 0) == 0 ? 0 : 3;
  });
  EXPECT_EQ(step, 0) << "1: the first drop failed, 2: the second succeeded, 3: no reason";
}

}  // namespace
}  // namespace quivo::testing
