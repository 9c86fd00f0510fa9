// The character rules of the text services, shared by both systems: quivo
// steps over text as UTF-8 everywhere (its own encoding on Windows, and the
// common one on Linux, where a byte that starts no valid sequence counts as
// one character, so text in another charset is still never cut apart at a
// space or a quote).
#include "utf8/utf8.h"

#include "platform/platform.h"

namespace quivo::platform {

std::size_t CharLength(std::string_view text, std::size_t pos) {
  return utf8::CharLength(text, pos);
}

std::string Lowercase(std::string_view text) {
  return utf8::Lowercase(text);
}

}  // namespace quivo::platform
