// The character rule of the text services that is the same on both
// systems, whatever their own encoding.
#include "utf8/utf8.h"

#include "platform/platform.h"

namespace quivo::platform {

bool IsUtf8BeyondAscii(std::string_view text) {
  bool beyondAscii = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8::CharLength(text, pos);
    if (static_cast<unsigned char>(text[pos]) >= 0x80) {
      if (length == 1) return false;
      beyondAscii = true;
    }
    pos += length;
  }
  return beyondAscii;
}

}  // namespace quivo::platform
