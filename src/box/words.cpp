/*
 * Picks the catalog for each piece of box text: labels GTK also has try its domain first, all else
 * uses quivo's own. ClosesIn goes through OwnLine, which translates before filling in values.
 */
#include "box/words.h"

#include <cstring>
#include <string>

#include "box/description.h"
#include "fill_in/fill_in.h"
#include "posix/catalog.h"

namespace quivo::box {

namespace {

bool GtkHasLabel(const char* label) {
  for (const char* own : {kOkLabel, kCancelLabel, kYesLabel, kNoLabel}) {
    if (std::strcmp(own, label) == 0) return true;
  }
  return false;
}

}  // namespace

std::string ButtonLabel(const char* label) {
  if (GtkHasLabel(label)) {
    std::string translated = posix::Translate(posix::kGtkDomain, label);
    // A result equal to the label counts as untranslated and falls through to quivo's catalog.
    if (translated != label) return translated;
  }
  return posix::Translate(posix::kTextDomain, label);
}

std::string ClosesIn(int seconds) {
  return OwnLine("Closes in %s s", {std::to_string(seconds)});
}

int SecondsLeft(int64_t deadline, int64_t now) {
  using std::chrono::nanoseconds;
  // The time points select the other overload; plain integers would call this one again.
  return SecondsLeft(Clock::time_point(nanoseconds(deadline)), Clock::time_point(nanoseconds(now)));
}

std::string OwnLine(const char* english, std::initializer_list<std::string_view> values) {
  return FillIn(posix::Translate(posix::kTextDomain, english), english, values);
}

}  // namespace quivo::box
