// Text helpers that step over whole characters of the system's multibyte
// encoding, so the second byte of a double-byte character is never taken for
// a character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quivo {

// Tab, line feed, vertical tab, form feed, carriage return and space; no
// other byte and no full-width space.
inline bool IsWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Position of the first character equal to the single byte `c` at or after
// `from`, or npos.
std::size_t FindChar(std::string_view text, char c, std::size_t from = 0);

// Position where the last character starts, or npos for an empty text.
std::size_t LastCharStart(std::string_view text);

bool FirstCharIs(std::string_view text, char c);
bool LastCharIs(std::string_view text, char c);

// How many bytes of leading white space `text` has.
std::size_t LeadingWhiteSpace(std::string_view text);
// Length of `text` without its trailing white space. White-space bytes are
// below every trail byte of the encodings quivo runs with, so a byte-wise
// scan from the end never cuts a character.
std::size_t LengthWithoutTrailingWhiteSpace(std::string_view text);

}  // namespace quivo
