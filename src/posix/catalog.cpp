#include "posix/catalog.h"

#include <libintl.h>

namespace quivo::posix {

void BindCatalogs(const std::string& directory, const char* codeset) {
  // Only a folder known for sure: a relative one would be looked up from
  // whatever folder the caller happens to be in.
  if (!directory.empty() && directory.front() == '/') {
    bindtextdomain(kTextDomain, directory.c_str());
  }
  if (codeset != nullptr) {
    bind_textdomain_codeset(kTextDomain, codeset);
    bind_textdomain_codeset(kGtkDomain, codeset);
  }
}

std::string Translate(const char* domain, const char* english) {
  return dgettext(domain, english);
}

}  // namespace quivo::posix
