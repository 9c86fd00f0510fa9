// Becoming another user for good: what a process made by root does before it
// touches anything that user controls.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quivo::posix {

// Sets the supplementary groups to `groups`, then the real, effective and
// saved group to `gid` and user to `uid`, and checks that the change holds
// and cannot be undone: root can be regained neither by uid nor by gid.
// False, with the reason in `why`, when any of it fails; the process must
// then end without doing anything more.
bool DropPrivileges(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, std::string& why);

}  // namespace quivo::posix
