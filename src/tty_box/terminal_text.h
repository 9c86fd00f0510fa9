// Text on its way to a terminal, in the locale's charset.
#pragma once

#include <string>
#include <string_view>

namespace quivo::tty_box {

// True when text is UTF-8: a UTF-8 locale, or the C locale, which names no
// charset of its own and in which quivo's texts stay as they are written.
bool LocaleIsUtf8();

// `text` made harmless for a terminal: control characters other than tab and
// line feed in caret (^[) or \x notation, including 0x80..0x9F where the
// charset has single bytes there; a byte that starts no character of the
// locale's charset as U+FFFD (UTF-8) or "?" (other charsets).
std::string TerminalSafe(std::string_view text);

}  // namespace quivo::tty_box
