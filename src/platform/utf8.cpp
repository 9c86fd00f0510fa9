// The character rules of the text services, shared by both systems: quivo
// steps over text as UTF-8 everywhere (its own encoding on Windows, and the
// common one on Linux, where a byte that starts no valid sequence counts as
// one character, so text in another charset is still never cut apart at a
// space or a quote).
#include "utf8/utf8.h"

#include <cstdint>

#include "platform/platform.h"

namespace quivo::platform {

namespace {

// The capitals that lowercase on a Japanese system: full-width Latin, Greek
// and Cyrillic. U+03A2 is unassigned and has no small form.
uint32_t LowerCodePoint(uint32_t cp) {
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 0x20;
  if (cp >= 0x0391 && cp <= 0x03A9 && cp != 0x03A2) return cp + 0x20;
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp == 0x0401) return 0x0451;
  return cp;
}

}  // namespace

std::size_t CharLength(std::string_view text, std::size_t pos) {
  return utf8::CharLength(text, pos);
}

std::string Lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    if (length == 1) {
      const char c = character[0];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (length <= 3) {
      const uint32_t cp = utf8::Decode(character);
      const uint32_t lower = LowerCodePoint(cp);
      if (lower == cp) {
        out.append(character);
      } else {
        utf8::Append(out, lower);
      }
    } else {
      out.append(character);
    }
    pos += length;
  }
  return out;
}

}  // namespace quivo::platform
