// Text between quivo's UTF-8 and the locale's charset, and on its way to a
// terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quivo::posix {

// Length in bytes of the UTF-8 character that starts at `pos` (pos <
// text.size()): 1 for a byte that starts no whole, valid character (an
// overlong form, a surrogate, anything above U+10FFFF, a sequence cut short).
std::size_t Utf8CharLength(std::string_view text, std::size_t pos);

// True when text is UTF-8: a UTF-8 locale, or the C locale, which names no
// charset of its own and in which quivo's texts stay as they are written.
bool LocaleIsUtf8();

// UTF-8 `text` in the locale's charset; a character the charset cannot hold
// becomes one "?".
std::string FromUtf8(std::string_view text);

// `text`, in the locale's charset, as valid UTF-8: a byte that starts no
// character, and a NUL byte, become U+FFFD, so nothing is dropped and no
// reader of it sees raw bytes. Returns false, leaving `out` alone, when
// `text` is valid UTF-8 already, as most is: a message can be tens of
// megabytes and is then used where it lies.
bool ToValidUtf8(std::string_view text, std::string& out);

// `text` made harmless for a terminal: control characters other than tab and
// line feed in caret (^[) or \x notation, including 0x80..0x9F where the
// charset has single bytes there; a byte that starts no character of the
// locale's charset as U+FFFD (UTF-8) or "?" (other charsets).
std::string TerminalSafe(std::string_view text);

}  // namespace quivo::posix
