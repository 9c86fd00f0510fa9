#include "posix/privileges.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quivo::posix {

namespace {

bool Fail(const char* step, std::string& why) {
  why = std::string(step) + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool DropPrivileges(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, std::string& why) {
  // Groups first and the user last: once the user is gone, so is the right
  // to change the groups.
  if (setgroups(groups.size(), groups.data()) != 0) return Fail("setgroups", why);
  if (setresgid(gid, gid, gid) != 0) return Fail("setresgid", why);
  if (setresuid(uid, uid, uid) != 0) return Fail("setresuid", why);

  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0 || ruid != uid ||
      euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid) {
    why = "the user and group did not change as asked";
    return false;
  }
  // A kernel or a security module that left a way back in would show here.
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    why = "root could be regained";
    return false;
  }
  if (gid != 0 && (setgid(0) == 0 || setegid(0) == 0)) {
    why = "the root group could be regained";
    return false;
  }
  const int count = getgroups(0, nullptr);
  if (count < 0 || static_cast<std::size_t>(count) != groups.size()) {
    why = "the groups did not change as asked";
    return false;
  }
  return true;
}

}  // namespace quivo::posix
