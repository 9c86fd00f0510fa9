// The box on Linux: a graphical box when there is a display and its program
// can be started, otherwise a prompt on the controlling terminal, otherwise
// none, with the reason. The graphical box is a program of its own, so
// console runs and the terminal box never load a GUI library and quivo runs
// where none is installed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "box/words.h"
#include "platform/linux/box_order.h"
#include "platform/linux/launcher.h"
#include "platform/linux/paths.h"
#include "platform/platform.h"
#include "tty_box/tty_box.h"

namespace quivo::platform {

namespace {

// The program file's name without directory and extension.
std::string ProgramFileName() {
  std::string name = ExecutablePath();
  if (name.empty()) name = "quivo";
  name.erase(0, name.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Written on the main thread before the worker starts.
BoxLauncher launcher;
std::string noGraphicalBox;  // why there is no graphical box's process
std::atomic<bool> abandoned{false};

}  // namespace

void PrepareBox() {
  // GLib's slice allocator keeps magazines of its own beside malloc's:
  // plain malloc gives the box about 6 % less PSS (14.6 against 15.5 MB)
  // and a 40 MB message its window about 7 % sooner, measured in one
  // interleaved run against the build without it. The environment can only
  // be changed safely while the process has one thread. A user's own
  // setting wins.
  setenv("G_SLICE", "always-malloc", 0);
  BindCatalogs();
  if (!HasDisplay()) {
    noGraphicalBox = box::OwnLine("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
    return;
  }
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  for (const char* name : GraphicalBoxOrder(desktops != nullptr ? desktops : "")) {
    // Only where quivo's own folder or its installation says: never from
    // the caller's current folder.
    const std::vector<std::string> places = BoxPrograms(name);
    const auto program = std::find_if(places.begin(), places.end(), [](const std::string& place) {
      return access(place.c_str(), F_OK) == 0;
    });
    if (program == places.end()) {
      noGraphicalBox = box::OwnLine("no graphical box is available: %s was not found", {name});
      continue;
    }
    if (launcher.Start(*program, CatalogDirectory(), noGraphicalBox)) return;
  }
}

BoxOutcome ShowBox(const std::string& text, const std::string& caption, uint32_t style,
                   int64_t deadline) {
  // Both boxes count down on CLOCK_MONOTONIC, the clock of MonotonicSeconds.
  constexpr int64_t kSecond = 1'000'000'000;
  const int64_t deadlineNs = deadline > 0 ? deadline * kSecond : 0;
  std::string why = noGraphicalBox;
  if (launcher.Started()) {
    BoxOutcome outcome = launcher.Ask(false, text, caption, style, deadlineNs);
    // The timeout ended the box: quivo is ending with its own code, and the
    // terminal is no place to ask again.
    if (abandoned.load()) return {BoxOutcome::Kind::kLost, 0, {}};
    if (outcome.kind != BoxOutcome::Kind::kNotShown) return outcome;
    why = outcome.reason;
  }
  const int answer = tty_box::ShowTerminalBox(text, caption, style, deadlineNs);
  if (answer > 0) return {BoxOutcome::Kind::kAnswered, answer, {}};
  if (answer == 0) return {BoxOutcome::Kind::kLost, 0, box::OwnLine("the terminal went away")};
  return {BoxOutcome::Kind::kNotShown, 0,
          answer == tty_box::kInBackground
              ? box::OwnLine("%s, and quivo runs in the background of its terminal", {why})
              : box::OwnLine("%s, and there is no terminal to ask on", {why})};
}

bool ShowFailBox() {
  return launcher.Started() &&
         launcher.Ask(true, "", ProgramFileName(), 0, 0).kind == BoxOutcome::Kind::kAnswered;
}

void FinishBox() {
  tty_box::FinishTerminalBox();
}

void AbandonBox() {
  abandoned.store(true);
  launcher.Abandon();
  tty_box::AbandonTerminalBox();
}

}  // namespace quivo::platform
