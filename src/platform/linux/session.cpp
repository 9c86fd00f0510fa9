#include "platform/linux/session.h"

#include <grp.h>
#include <pwd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "box/words.h"
#include "platform/linux/bus_property.h"

// sd-login names the session's leader from systemd 254 on (and in elogind);
// Debian 12's libsystemd, 252, does not. Where the library that runs lacks
// it, logind itself is asked on the system bus, as systemd's own tools do.
extern "C" int sd_session_get_leader(const char* session, pid_t* leader) __attribute__((weak));

namespace quivo::platform {

namespace {

// sd-login hands out malloc'd strings and string arrays.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, Free>;

struct FreeStrv {
  void operator()(char** list) const {
    for (char** item = list; item != nullptr && *item != nullptr; ++item) std::free(*item);
    std::free(list);
  }
};
using CStrings = std::unique_ptr<char*, FreeStrv>;

std::optional<std::string> SessionString(int (*get)(const char*, char**), const char* id) {
  char* value = nullptr;
  if (get(id, &value) < 0 || value == nullptr) return std::nullopt;
  const CString owned(value);
  return std::string(owned.get());
}

// What a box may be shown in: the session on screen, graphical, a person's.
bool Askable(const char* id) {
  if (sd_session_is_active(id) <= 0) return false;
  const std::optional<std::string> type = SessionString(sd_session_get_type, id);
  const std::optional<std::string> sessionClass = SessionString(sd_session_get_class, id);
  return type && (*type == "x11" || *type == "wayland") && sessionClass && *sessionClass == "user";
}

// The user's entry and groups, from the system's database, never from the
// user's own files.
bool FillUser(uid_t uid, Session& session) {
  const passwd* entry = getpwuid(uid);
  if (entry == nullptr || entry->pw_name == nullptr || entry->pw_dir == nullptr) return false;
  session.uid = uid;
  session.gid = entry->pw_gid;
  session.user = entry->pw_name;
  session.home = entry->pw_dir;
  int count = 16;
  for (;;) {
    session.groups.resize(static_cast<std::size_t>(count));
    int room = count;
    if (getgrouplist(entry->pw_name, entry->pw_gid, session.groups.data(), &room) >= 0) {
      session.groups.resize(static_cast<std::size_t>(room));
      break;
    }
    if (room <= count) return false;
    count = room;
  }
  session.runtimeDirectory = "/run/user/" + std::to_string(uid);
  return true;
}

// The session's leader as logind's bus API names it; 0 when logind has not
// answered by `until`.
pid_t BusLeader(const char* id, posix::Clock::time_point until) {
  sd_bus* made = nullptr;
  if (sd_bus_open_system(&made) < 0) return 0;
  const std::unique_ptr<sd_bus, decltype(&sd_bus_close_unref)> bus(made, sd_bus_close_unref);
  char* encoded = nullptr;
  if (sd_bus_path_encode("/org/freedesktop/login1/session", id, &encoded) < 0) return 0;
  const CString path(encoded);
  uint32_t leader = 0;
  const auto read = [&leader](sd_bus_message* reply) {
    return sd_bus_message_read(reply, "u", &leader) >= 0;
  };
  const BusProperty property{"org.freedesktop.login1", path.get(), "org.freedesktop.login1.Session",
                             "Leader"};
  if (!ReadBusProperty(bus.get(), property, "u", until, read)) return 0;
  return static_cast<pid_t>(leader);
}

bool Fill(const char* id, uid_t uid, posix::Deadline deadline, Session& session) {
  session.id = id;
  session.type = SessionString(sd_session_get_type, id).value_or("");
  session.display = SessionString(sd_session_get_display, id).value_or("");
  pid_t leader = 0;
  if (sd_session_get_leader != nullptr) {
    session.leader = sd_session_get_leader(id, &leader) >= 0 ? leader : 0;
  } else {
    session.leader = BusLeader(id, BusUntil(deadline));
  }
  return FillUser(uid, session);
}

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name)
                                                       : std::to_string(uid);
}

}  // namespace

SessionSearch FindSession(posix::Deadline deadline, Session& session, std::string& reason) {
  // logind's own sign that it runs, as sd-login's callers test it.
  if (access("/run/systemd/seats/", F_OK) != 0) return SessionSearch::kNoLogind;

  const uid_t self = geteuid();
  if (self == 0) {
    // root asks the person at the console, who is never root: a box as root
    // is what quivo never shows.
    char* active = nullptr;
    uid_t uid = 0;
    const int found = sd_seat_get_active("seat0", &active, &uid);
    const CString id(active);
    if (found >= 0 && id && uid != 0 && Askable(id.get()) &&
        Fill(id.get(), uid, deadline, session)) {
      return SessionSearch::kFound;
    }
    // TRANSLATORS: For a job of root's, which asks the person at the console:
    // nobody works there in a graphical session. Ends "%s, there is no
    // terminal to ask on, and %s".
    reason = box::OwnLine("no graphical session is active on seat0");
    return SessionSearch::kNone;
  }

  // The session logind names as the user's display first, then the others.
  std::vector<std::string> candidates;
  char* display = nullptr;
  if (sd_uid_get_display(self, &display) >= 0 && display != nullptr) {
    candidates.emplace_back(CString(display).get());
  }
  char** sessions = nullptr;
  if (sd_uid_get_sessions(self, 0, &sessions) >= 0) {
    const CStrings owned(sessions);
    for (char** item = sessions; item != nullptr && *item != nullptr; ++item) {
      candidates.emplace_back(*item);
    }
  }
  for (const std::string& id : candidates) {
    uid_t owner = 0;
    if (sd_session_get_uid(id.c_str(), &owner) >= 0 && owner == self && Askable(id.c_str()) &&
        Fill(id.c_str(), self, deadline, session)) {
      return SessionSearch::kFound;
    }
  }
  // TRANSLATORS: The user's name. Ends "%s, there is no terminal to ask on,
  // and %s".
  reason = box::OwnLine("no graphical session of %s was found", {UserName(self)});
  return SessionSearch::kNone;
}

}  // namespace quivo::platform
