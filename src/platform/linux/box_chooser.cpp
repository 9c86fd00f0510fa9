// The box on Linux: a graphical box when there is a display and its program
// can be started, otherwise a prompt on the controlling terminal, otherwise
// none, with the reason. The graphical box is a program of its own, so
// console runs and the terminal box never load a GUI library and quivo runs
// where none is installed.
#include <libintl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "box/words.h"
#include "platform/linux/launcher.h"
#include "platform/platform.h"
#include "tty_box/tty_box.h"

namespace quivo::platform {

namespace {

// The graphical box's program. A box for another toolkit is another program
// that speaks the same protocol, tried in its turn.
constexpr const char* kGraphicalBoxes[] = {"quivo-gtk"};

// The running program's file, as the kernel knows it; empty if unknown.
std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string ExecutableDirectory() {
  std::string directory = ExecutablePath();
  directory.resize(directory.rfind('/') + 1);
  return directory;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// quivo's message catalogs sit under locale/ beside the executable (the
// build tree) or in ../share/locale/ (an installation). The test is for a
// folder: /usr/bin/locale is a program.
std::string CatalogDirectory(const std::string& directory) {
  const std::string buildTree = directory + "locale";
  return IsDirectory(buildTree) ? buildTree : directory + "../share/locale";
}

// The program file's name without directory and extension.
std::string ProgramFileName() {
  std::string name = ExecutablePath();
  if (name.empty()) name = "quivo";
  name.erase(0, name.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// A box's program sits beside the executable (the build tree) or in
// ../lib/quivo/ (an installation).
std::optional<std::string> FindBoxProgram(const std::string& directory, const char* name) {
  for (const std::string& candidate :
       {directory + name, directory + "../lib/quivo/" + name}) {
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  return std::nullopt;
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
  // GDK probes OpenGL when it opens a display, which costs about 80 ms and
  // 55 MB for a box that never draws with GL. The environment can only be
  // changed safely while the process has one thread. A user's own setting
  // wins.
  setenv("GDK_GL", "disable", 0);
  // GLib's slice allocator keeps magazines of its own beside malloc's:
  // plain malloc touches about 1 MB less for the box (for some 5 % more
  // instructions). A user's own setting wins.
  setenv("G_SLICE", "always-malloc", 0);
  // The worker thread needs no malloc arena of its own. Set while there is
  // one thread.
  mallopt(M_ARENA_MAX, 1);
  const std::string directory = ExecutableDirectory();
  const std::string catalogs = CatalogDirectory(directory);
  bindtextdomain(box::kTextDomain, catalogs.c_str());
  if (!HasDisplay()) {
    noGraphicalBox = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return;
  }
  for (const char* name : kGraphicalBoxes) {
    const std::optional<std::string> program = FindBoxProgram(directory, name);
    if (!program) {
      noGraphicalBox = "no graphical box is available: " + std::string(name) + " was not found";
      continue;
    }
    if (launcher.Start(*program, catalogs, noGraphicalBox)) return;
  }
}

BoxOutcome ShowBox(const std::string& text, const std::string& caption, uint32_t style,
                   int timeout) {
  std::string why = noGraphicalBox;
  if (launcher.Started()) {
    BoxOutcome outcome = launcher.Ask(false, text, caption, style, timeout);
    // The timeout ended the box: quivo is ending with its own code, and the
    // terminal is no place to ask again.
    if (abandoned.load()) return {BoxOutcome::Kind::kLost, 0, {}};
    if (outcome.kind != BoxOutcome::Kind::kNotShown) return outcome;
    why = outcome.reason;
  }
  const int answer = tty_box::ShowTerminalBox(text, caption, style, timeout);
  if (answer > 0) return {BoxOutcome::Kind::kAnswered, answer, {}};
  if (answer == 0) return {BoxOutcome::Kind::kLost, 0, "the terminal went away"};
  return {BoxOutcome::Kind::kNotShown, 0,
          why + (answer == tty_box::kInBackground ? ", and quivo runs in the background of its terminal"
                                         : ", and there is no terminal to ask on")};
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
