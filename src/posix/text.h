// Text between quivo's UTF-8 and the locale's charset, and on its way to a
// terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quivo::posix {

// True when text is UTF-8: a UTF-8 locale, or the C locale, which names no
// charset of its own and in which quivo's texts stay as they are written.
bool LocaleIsUtf8();

// `text` from charset `from` into `to` (iconv's names), with `replacement`
// for each character that cannot be converted; false, leaving `out` alone,
// when the two charsets cannot be converted at all.
bool Convert(std::string_view text, const char* from, const char* to, std::string_view replacement,
             std::string& out);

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

// `text`, in the locale's charset, as one line that reads the same in any
// viewer, for a log as much as a terminal: C0 controls (tab and line feed
// among them) and DEL in caret notation (^J); the C1 controls, the line and
// paragraph separators and the bidi overrides and isolates, which would
// reorder what follows them, as \u202E; a byte that starts no character as
// \x9b.
std::string OneLine(std::string_view text);

}  // namespace quivo::posix
