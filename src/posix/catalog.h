// quivo's message catalogs: bound once per process, read through one call.
#pragma once

#include <string>

namespace quivo::posix {

// quivo's gettext domain, and GTK's, whose words for OK, Cancel, Yes and No
// every box takes so that it reads as the desktop's other boxes do.
inline constexpr const char* kTextDomain = "quivo";
inline constexpr const char* kGtkDomain = "gtk30";

// Binds quivo's domain to the catalogs in `directory` (absolute; empty or
// relative: the C library's own default) and, when `codeset` is given, both
// domains to that charset; otherwise they answer in the locale's. Once per
// process, before the first translation: the binding is the process's, and
// rebinding it while anything translates would race.
void BindCatalogs(const std::string& directory, const char* codeset);

// The translation of `english` in `domain`; `english` itself where there is
// none.
std::string Translate(const char* domain, const char* english);

}  // namespace quivo::posix
