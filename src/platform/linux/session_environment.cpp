/*
 * Prepares the box's process in two halves: it first settles on the session user's identity, then
 * gathers that user's variables and picks a program by them. The variables come from the user's
 * service manager over the bus, then from the session leader's entry in /proc, then from the
 * session's own display field; a later source is tried only while no display is named, and its
 * list replaces the earlier one. What the first two yield passes through one filter. The identity
 * must be settled first, because the bus and the file are then opened with the user's rights
 * alone.
 */
#include "platform/linux/session_environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "box/words.h"
#include "platform/linux/box_order.h"
#include "platform/linux/bus_property.h"
#include "posix/clock.h"
#include "posix/fd.h"
#include "posix/privileges.h"

namespace quivo::platform {

namespace {

constexpr std::array<std::string_view, 7> kTaken = {
    "WAYLAND_DISPLAY",          "DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP",
    "DBUS_SESSION_BUS_ADDRESS", "LANG",
};
// The locale beside LANG: LANGUAGE and every LC_ category.
bool IsLocaleName(std::string_view name) {
  // A bare "LC_" is refused by the length test; "LC_TIME" passes, "LC_time" does not.
  return name == "LANGUAGE" || (name.size() > 3 && name.substr(0, 3) == "LC_" &&
                                std::all_of(name.begin() + 3, name.end(), [](char c) {
                                  return (c >= 'A' && c <= 'Z') || c == '_';
                                }));
}

// The result is a view into `entry`, which must outlive it. An entry without "=", or one that
// starts with it, gives an empty name.
std::string_view NameOf(std::string_view entry) {
  const std::size_t equals = entry.find('=');
  return equals == std::string_view::npos ? std::string_view() : entry.substr(0, equals);
}

bool NamesDisplay(const std::vector<std::string>& variables) {
  return std::any_of(variables.begin(), variables.end(), [](const std::string& entry) {
    const std::string_view name = NameOf(entry);
    // An empty value names no display: "DISPLAY=" has 8 characters, which is not more than 7 + 1,
    // while "DISPLAY=:0" has 10.
    return (name == "DISPLAY" || name == "WAYLAND_DISPLAY") && entry.size() > name.size() + 1;
  });
}

bool Has(const std::vector<std::string>& variables, std::string_view wanted) {
  return std::any_of(variables.begin(), variables.end(),
                     [wanted](const std::string& entry) { return NameOf(entry) == wanted; });
}

// The environment systemd's user instance holds for the services it starts,
// where desktops put their display variables (`systemctl --user
// show-environment`); nothing when it has not answered by `until`.
std::optional<std::vector<std::string>> ManagerEnvironment(const Session& session,
                                                           posix::Clock::time_point until) {
  sd_bus* made = nullptr;
  if (sd_bus_new(&made) < 0) return std::nullopt;
  const std::unique_ptr<sd_bus, decltype(&sd_bus_close_unref)> bus(made, sd_bus_close_unref);
  const std::string address = "unix:path=" + session.runtimeDirectory + "/bus";
  // A message bus expects its client to say hello before anything else; the client flag makes
  // sd-bus do so, and must be set before the start.
  if (sd_bus_set_address(bus.get(), address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus.get(), 1) < 0 || sd_bus_start(bus.get()) < 0) {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> entries;
  const auto read = [&entries](sd_bus_message* reply) {
    char** list = nullptr;
    if (sd_bus_message_read_strv(reply, &list) < 0) return false;
    // Set even for an empty list, so that an answer without entries differs from no answer.
    entries.emplace();
    for (char** item = list; item != nullptr && *item != nullptr; ++item) {
      entries->emplace_back(*item);
      // The strings and the array that holds them are the caller's to free.
      std::free(*item);
    }
    std::free(list);
    return true;
  };
  constexpr BusProperty kEnvironment{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", "Environment"};
  if (!ReadBusProperty(bus.get(), kEnvironment, "as", until, read)) return std::nullopt;
  return entries;
}

// The session leader's environment, as far as its owner may read it.
std::vector<std::string> LeaderEnvironment(const Session& session) {
  std::vector<std::string> entries;
  if (session.leader <= 0) return entries;
  const std::string path = "/proc/" + std::to_string(session.leader) + "/environ";
  const posix::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return entries;
  // An environment is far smaller; more is not an environment to take.
  constexpr std::size_t kMost = 1 << 20;
  std::string all;
  char buffer[8192];
  for (ssize_t got; (got = read(fd.Get(), buffer, sizeof buffer)) > 0;) {
    all.append(buffer, static_cast<std::size_t>(got));
    // `entries` is still empty here, so an oversized environment counts as none rather than being
    // cut short.
    if (all.size() > kMost) return entries;
  }
  // Entries end in a NUL: "A=1\0B=2\0" gives the ranges 0 to 3 and 4 to 7, and the loop ends at 8.
  // A last entry without its NUL is kept too.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    entries.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return entries;
}

}  // namespace

std::vector<std::string> DisplayVariables(const std::vector<std::string>& from) {
  std::vector<std::string> taken;
  for (const std::string& entry : from) {
    const std::string_view name = NameOf(entry);
    if (name.empty() || Has(taken, name)) continue;
    if (std::find(kTaken.begin(), kTaken.end(), name) != kTaken.end() || IsLocaleName(name)) {
      taken.push_back(entry);
    }
  }
  return taken;
}

bool EnterSession(const Session& session, const FoundPrograms& programs, std::size_t attempt,
                  posix::Clock::time_point busUntil, SessionBox& box, std::string& why) {
  if (geteuid() == 0) {
    std::string reason;
    if (!posix::DropPrivileges(session.uid, session.gid, session.groups, reason)) {
      // TRANSLATORS: The box's process could not take on the rights of the
      // person it asks: the user's name, then the reason.
      why = box::OwnLine("cannot become %s: %s", {session.user, reason});
      return false;
    }
  } else if (geteuid() != session.uid) {
    // Only root can take on another user's identity, so any other caller must already be that
    // user.
    why = box::OwnLine("cannot become %s: %s", {session.user, std::strerror(EPERM)});
    return false;
  }

  // From here on, everything read is the user's, read as the user.
  std::vector<std::string> variables;
  if (std::optional<std::vector<std::string>> managed = ManagerEnvironment(session, busUntil)) {
    variables = DisplayVariables(*managed);
  }
  // The list is replaced whole, not merged, so that a display is not paired with another source's
  // authority or bus address.
  if (!NamesDisplay(variables)) variables = DisplayVariables(LeaderEnvironment(session));
  if (!NamesDisplay(variables) && session.type == "x11" && !session.display.empty()) {
    variables = {"DISPLAY=" + session.display};
  }
  if (!NamesDisplay(variables)) {
    // TRANSLATORS: The user's name.
    why = box::OwnLine("no graphical box is available: the session of %s names no display",
                       {session.user});
    return false;
  }
  struct stat runtime {};
  // An entry already taken wins, whatever its value; the folder is added only if it exists.
  if (!Has(variables, "XDG_RUNTIME_DIR") && stat(session.runtimeDirectory.c_str(), &runtime) == 0 &&
      S_ISDIR(runtime.st_mode)) {
    variables.push_back("XDG_RUNTIME_DIR=" + session.runtimeDirectory);
  }

  // The desktop's own box first, as for a caller in the session.
  std::string desktops;
  for (const std::string& entry : variables) {
    if (NameOf(entry) == "XDG_CURRENT_DESKTOP") desktops = entry.substr(entry.find('=') + 1);
  }
  std::vector<std::string> ordered;
  // Names that were not found leave no gap: with an order of a, b, c and only a and c found,
  // attempt 1 is c.
  for (const char* name : GraphicalBoxOrder(desktops)) {
    for (const auto& [found, path] : programs) {
      if (found == name) ordered.push_back(path);
    }
  }
  if (attempt >= ordered.size()) {
    why = box::OwnLine("no graphical box is available: %s was not found",
                       {GraphicalBoxOrder(desktops)[0]});
    return false;
  }
  box.program = ordered[attempt];
  box.environment = std::move(variables);
  // The filter lets none of these four names through, so they cannot occur twice.
  box.environment.push_back("HOME=" + session.home);
  box.environment.push_back("USER=" + session.user);
  box.environment.push_back("LOGNAME=" + session.user);
  box.environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  return true;
}

}  // namespace quivo::platform
