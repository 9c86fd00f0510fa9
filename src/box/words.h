// The words on the box in the user's language, shared by every box. GTK's
// own catalog has OK, Cancel, Yes and No, so the box reads as the desktop's
// other boxes do; quivo's catalog has the rest, and those four again for
// systems that lack GTK's catalogs. quivo's own lines, and the reasons in
// them, come from the same catalog, in whichever charset the process bound
// it to once (posix/catalog.h): the locale's in quivo, UTF-8 in a box's
// program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "box/model.h"

namespace quivo::box {

// The translation of one of the labels above ("_Ja", "はい(_Y)"); the label
// itself where no catalog has it.
std::string ButtonLabel(const char* label);

// The time left, "Closes in 9 s" in the user's language.
std::string ClosesIn(int seconds);

// The seconds left at `now` before `deadline`, both in nanoseconds of
// CLOCK_MONOTONIC, rounded up; 0 only once it has come.
int SecondsLeft(int64_t deadline, int64_t now);

// One of quivo's own lines, or a part of one, in the user's language; its
// "%s" are filled in with `values` (fill_in/fill_in.h).
std::string OwnLine(const char* english, std::initializer_list<std::string_view> values = {});

}  // namespace quivo::box
