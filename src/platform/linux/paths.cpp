#include "platform/linux/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "posix/catalog.h"

namespace quivo::platform {

namespace {

bool IsAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// `folder` must not be empty, since back() would then be undefined; IsAbsolute rules that out for
// paths passed in by callers.
std::string WithSlash(std::string_view folder) {
  std::string path(folder);
  if (path.back() != '/') path.push_back('/');
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // A path that fills the buffer may have been cut short.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  // readlink adds no terminating null, so the length bounds the string.
  return std::string(path, static_cast<std::size_t>(length));
}

std::optional<std::string> DirectoryOf(std::string_view executable) {
  if (!IsAbsolute(executable)) return std::nullopt;
  // A leading slash guarantees that rfind succeeds: "/usr/bin/quivo" gives 8 + 1, so "/usr/bin/",
  // and "/quivo" gives "/".
  return std::string(executable.substr(0, executable.rfind('/') + 1));
}

std::vector<std::string> BoxProgramCandidates(const std::optional<std::string>& directory,
                                              std::string_view installed, std::string_view name) {
  std::vector<std::string> candidates;
  if (directory && IsAbsolute(*directory)) {
    const std::string folder = WithSlash(*directory);
    candidates.push_back(folder + std::string(name));
    candidates.push_back(folder + WithSlash(QUIVO_BOX_PROGRAMS_FROM_BIN) + std::string(name));
  }
  if (IsAbsolute(installed)) candidates.push_back(WithSlash(installed) + std::string(name));
  return candidates;
}

std::string CatalogDirectoryFor(const std::optional<std::string>& directory,
                                std::string_view installed,
                                const std::function<bool(const std::string&)>& isDirectory) {
  std::vector<std::string> candidates;
  if (directory && IsAbsolute(*directory)) {
    const std::string folder = WithSlash(*directory);
    candidates.push_back(folder + "locale");
    candidates.push_back(folder + QUIVO_CATALOGS_FROM_BIN);
  }
  if (IsAbsolute(installed)) candidates.emplace_back(installed);
  // The test is for a folder: /usr/bin/locale is a program.
  for (const std::string& candidate : candidates) {
    if (isDirectory(candidate)) return candidate;
  }
  return {};
}

std::vector<std::string> BoxPrograms(std::string_view name) {
  return BoxProgramCandidates(DirectoryOf(ExecutablePath()), QUIVO_INSTALL_BOX_PROGRAMS, name);
}

std::optional<std::string> FoundBoxProgram(std::string_view name) {
  for (std::string& place : BoxPrograms(name)) {
    if (access(place.c_str(), F_OK) == 0) return std::move(place);
  }
  return std::nullopt;
}

const std::string& CatalogDirectory() {
  // Initialised once even with concurrent first callers; a folder created later goes unnoticed.
  static const std::string directory =
      CatalogDirectoryFor(DirectoryOf(ExecutablePath()), QUIVO_INSTALL_LOCALEDIR, IsDirectory);
  return directory;
}

void BindCatalogs() {
  // Concurrent callers wait here until the binding is done.
  static std::once_flag bound;
  // In the locale's charset, which is the catalogs' own default: quivo's
  // lines and the terminal box speak it.
  std::call_once(bound, [] { posix::BindCatalogs(CatalogDirectory(), nullptr); });
}

}  // namespace quivo::platform
