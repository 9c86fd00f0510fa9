#include "box/words.h"

#include <libintl.h>

#include <cstring>

namespace quivo::box {

namespace {

constexpr const char* kGtkDomain = "gtk30";
constexpr const char* kClosesIn = "Closes in %d s";

bool GtkHasLabel(const char* label) {
  for (const char* own : {kOkLabel, kCancelLabel, kYesLabel, kNoLabel}) {
    if (std::strcmp(own, label) == 0) return true;
  }
  return false;
}

}  // namespace

void UseCodeset(const char* codeset) {
  bind_textdomain_codeset(kGtkDomain, codeset);
  bind_textdomain_codeset(kTextDomain, codeset);
}

std::string ButtonLabel(const char* label) {
  if (GtkHasLabel(label)) {
    const char* translated = dgettext(kGtkDomain, label);
    if (std::strcmp(translated, label) != 0) return translated;
  }
  return dgettext(kTextDomain, label);
}

std::string ClosesIn(int seconds) {
  // The number is put in by hand rather than by a printf of a text that came
  // from a file: a broken catalog cannot make the format read what is not
  // there.
  std::string text = dgettext(kTextDomain, kClosesIn);
  std::size_t at = text.find("%d");
  if (at == std::string::npos) {
    text = kClosesIn;
    at = text.find("%d");
  }
  return text.replace(at, 2, std::to_string(seconds));
}

}  // namespace quivo::box
