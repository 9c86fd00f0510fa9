// The person's graphical session, for a quivo that has neither a display nor
// a terminal (cron, a service, setsid, ssh without a terminal): found in
// logind's state through sd-login, or logind's bus API where the library
// lacks a call, which is all the calling process reads.
// What the session's user controls (their bus, their processes) is read only
// by the box's own process, as that user (session_environment.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "posix/clock.h"

namespace quivo::platform {

struct Session {
  std::string id;       // logind's session id
  std::string type;     // "x11" or "wayland"
  std::string display;  // logind's X display name; may be empty
  pid_t leader = 0;     // the session's leader process; 0 when unknown
  uid_t uid = 0;
  gid_t gid = 0;                 // the user's primary group
  std::vector<gid_t> groups;     // all of the user's groups, the primary one too
  std::string user;              // the user's name
  std::string home;              // the user's home folder
  std::string runtimeDirectory;  // where the user's bus is
};

enum class SessionSearch {
  kNoLogind,  // logind does not run here: nothing changes
  kNone,      // logind knows no session to ask in; why in the reason
  kFound,
};

// A caller that is not root: the first of its own sessions, the one logind
// names as its display first, that is active on its seat, graphical (x11 or
// wayland) and of class user (not a greeter, not a lock screen). root: the
// session active on seat0, if it is such a session and not root's own. The
// user's name, groups and home come from the system's user database. Where
// logind is asked on its bus, it has until `deadline`, and at most 2 s.
SessionSearch FindSession(posix::Deadline deadline, Session& session, std::string& reason);

}  // namespace quivo::platform
