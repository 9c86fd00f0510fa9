// The box on Linux: the GTK box when there is a display and its module can be
// loaded, otherwise a prompt on the controlling terminal, otherwise one line
// on standard error. GTK is loaded only here, only when a box is wanted, so
// console runs and the terminal box never pay for it and the binary runs
// where no GUI library is installed.
#include <dlfcn.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/linux/box_words.h"
#include "platform/linux/gtk_module.h"
#include "platform/linux/terminal_box.h"
#include "platform/platform.h"

namespace quivo::platform {

namespace {

struct GtkModule {
  QuivoGtkShowBox showBox = nullptr;
  QuivoGtkShowFailBox showFailBox = nullptr;
};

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

// The module sits beside the executable (the build tree) or in
// ../lib/quivo/ (an installation). Returns false with the reason in `why`.
bool LoadGtkModule(GtkModule& module, std::string& why) {
  const std::string directory = ExecutableDirectory();
  why = "no graphical box is available: " + std::string(kGtkModuleName) + " was not found";
  for (const std::string& candidate :
       {directory + kGtkModuleName, directory + "../lib/quivo/" + kGtkModuleName}) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    // Lazy binding: resolving every symbol of the GTK stack up front costs
    // about 6 ms of the time to the box.
    void* handle = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      why = "no graphical box is available: " + std::string(error ? error : candidate);
      return false;
    }
    module.showBox = reinterpret_cast<QuivoGtkShowBox>(dlsym(handle, kGtkShowBoxSymbol));
    module.showFailBox =
        reinterpret_cast<QuivoGtkShowFailBox>(dlsym(handle, kGtkShowFailBoxSymbol));
    if (module.showBox == nullptr || module.showFailBox == nullptr) {
      why = "no graphical box is available: " + candidate + " is not a quivo box module";
      return false;
    }
    return true;
  }
  return false;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// quivo's message catalogs sit under locale/ beside the executable (the
// build tree) or in ../share/locale/ (an installation). The test is for a
// folder: /usr/bin/locale is a program.
std::string CatalogDirectory() {
  const std::string directory = ExecutableDirectory();
  const std::string buildTree = directory + "locale";
  return IsDirectory(buildTree) ? buildTree : directory + "../share/locale";
}

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The graphical box, when it can be shown; false with the reason otherwise.
bool TryGraphicalBox(const std::string& text, const std::string& caption, uint32_t style,
                     int timeout, const std::function<void()>& lost, int& answer,
                     std::string& why) {
  if (!HasDisplay()) {
    why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
  GtkModule module;
  if (!LoadGtkModule(module, why)) return false;
  char reason[256] = "";
  const auto onLost = [](void* context) {
    (*static_cast<const std::function<void()>*>(context))();
  };
  answer = module.showBox(text.data(), text.size(), caption.data(), caption.size(), style, timeout,
                          onLost, const_cast<std::function<void()>*>(&lost), reason, sizeof reason);
  if (answer != 0 || reason[0] == '\0') return true;
  why = reason;
  return false;
}

void CannotShow(const std::string& why) {
  WriteError("quivo: cannot show the message box: " + why + "\n");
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

}  // namespace

void PrepareBox() {
  // GDK probes OpenGL when it opens a display, which costs about 80 ms and
  // 55 MB for a box that never draws with GL. The environment can only be
  // changed safely while the process has one thread. A user's own setting
  // wins.
  setenv("GDK_GL", "disable", 0);
  bindtextdomain(kTextDomain, CatalogDirectory().c_str());
}

int ShowBox(const std::string& text, const std::string& caption, uint32_t style, int timeout,
            const std::function<void()>& lost) {
  int answer = 0;
  std::string why;
  if (TryGraphicalBox(text, caption, style, timeout, lost, answer, why)) return answer;
  answer = ShowTerminalBox(text, caption, style, timeout);
  if (answer >= 0) return answer;
  CannotShow(why + (answer == kInBackground ? ", and quivo runs in the background of its terminal"
                                            : ", and there is no terminal to ask on"));
  return 0;
}

void ShowFailBox() {
  std::string why;
  GtkModule module;
  if (HasDisplay() && LoadGtkModule(module, why)) {
    char reason[256] = "";
    if (module.showFailBox(ProgramFileName().c_str(), reason, sizeof reason) != 0) return;
  }
  WriteError("quivo: program fail\n");
}

void AbandonBox() {
  // A graphical box goes with the process; a terminal must be put back.
  AbandonTerminalBox();
}

}  // namespace quivo::platform
