// The UTF-8 rules every part of quivo steps over text with, on both systems.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quivo::utf8 {

// Length in bytes of the character that starts at `pos` (pos < text.size()):
// 1 for a byte that starts no whole, valid character (an overlong form, a
// surrogate, anything above U+10FFFF, a sequence cut short), so that text in
// another charset is still stepped over byte by byte and never cut apart.
std::size_t CharLength(std::string_view text, std::size_t pos);

// The code point of one character as CharLength measured it.
char32_t Decode(std::string_view character);

// Appends the UTF-8 form of `character` (at most U+10FFFF).
void Append(std::string& out, char32_t character);

// The small form of a capital that the Japanese system's lowercase mapping
// changes (full-width Latin, Greek and Cyrillic); any other character as it
// is.
char32_t LowerCodePoint(char32_t character);

// `text` with ASCII A to Z and the capitals of LowerCodePoint made small;
// every other character, and every byte that starts no character, is kept.
std::string Lowercase(std::string_view text);

// True for a character that would break a line or reorder it in a viewer
// that obeys it: the C1 controls, the line and paragraph separators, and
// the bidirectional embeddings, overrides and isolates.
bool BreaksTheLine(char32_t character);

}  // namespace quivo::utf8
