// Where quivo finds its own files on Linux: the graphical box's program and
// the message catalogs. Only absolute paths are ever used: a relative one
// would be looked up from whatever folder the caller happens to be in, where
// anyone may have put a program of that name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivo::platform {

// The running program's file as the kernel knows it; empty when it cannot be
// known (no /proc).
std::string ExecutablePath();

// The folder of `executable` with a final slash; nothing when `executable`
// is not an absolute path.
std::optional<std::string> DirectoryOf(std::string_view executable);

// Where the program `name` of a box may be, in the order to try it: beside
// quivo's own file (the build tree), in the box programs' folder as an
// installation lays it out from there (../libexec/quivo/: an installation
// under any prefix), and in `installed` (the folder where this build
// installs them, for when quivo's own folder cannot be known). A folder that
// is not known, or not absolute, adds nothing.
std::vector<std::string> BoxProgramCandidates(const std::optional<std::string>& directory,
                                              std::string_view installed, std::string_view name);

// quivo's message catalogs: locale/ beside quivo's own file (the build
// tree), else where an installation lays them out from there
// (../share/locale/), else `installed`; the first that
// `isDirectory` finds. Empty when none is known, which leaves the C
// library's own default.
std::string CatalogDirectoryFor(const std::optional<std::string>& directory,
                                std::string_view installed,
                                const std::function<bool(const std::string&)>& isDirectory);

// The same for this process, with the folders this build installs to.
std::vector<std::string> BoxPrograms(std::string_view name);
// The first of them that is there; none when none is.
std::optional<std::string> FoundBoxProgram(std::string_view name);
const std::string& CatalogDirectory();

// Binds quivo's text domain to its catalogs; only the first call acts, from
// whichever thread.
void BindCatalogs();

}  // namespace quivo::platform
