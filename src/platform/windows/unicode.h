// The conversions at the edge of the Windows program: quivo keeps its text
// in UTF-8 and talks to the system in UTF-16, through the wide calls only,
// so no character is lost to a code page or changed by its best-fit table
// on the way in.
#pragma once

#include <string>
#include <string_view>

namespace quivo::platform::windows {

// UTF-8 to UTF-16 and back; an invalid sequence or an unpaired surrogate
// becomes U+FFFD.
std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

// Bytes in `codePage` to UTF-16.
std::wstring FromCodePage(std::string_view bytes, unsigned codePage);

// UTF-16 to `codePage`; a character the code page has not becomes "?",
// never a look-alike.
std::string ToCodePage(std::wstring_view text, unsigned codePage);

}  // namespace quivo::platform::windows
