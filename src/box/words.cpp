#include "box/words.h"

#include <langinfo.h>
#include <libintl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/fill_in.h"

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

int SecondsLeft(int64_t deadline, int64_t now) {
  constexpr int64_t kSecond = 1'000'000'000;
  if (now >= deadline) return 0;
  return static_cast<int>(std::min<int64_t>((deadline - now) / kSecond, INT32_MAX));
}

std::string OwnLine(const char* english, std::initializer_list<std::string_view> values) {
  // The box's words may be bound to UTF-8 for the toolkit; a line goes to
  // standard error, which speaks the locale's charset.
  const char* bound = bind_textdomain_codeset(kTextDomain, nullptr);
  const std::string saved = bound != nullptr ? bound : "";
  bind_textdomain_codeset(kTextDomain, nl_langinfo(CODESET));
  std::string format = dgettext(kTextDomain, english);
  if (!saved.empty()) bind_textdomain_codeset(kTextDomain, saved.c_str());
  return FillIn(format, english, values);
}

}  // namespace quivo::box
