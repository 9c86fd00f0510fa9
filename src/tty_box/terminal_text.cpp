#include "tty_box/terminal_text.h"

#include <langinfo.h>

#include <cstring>
#include <cwchar>

#include "platform/platform.h"

namespace quivo::tty_box {

namespace {

void AppendHex(std::string& out, unsigned value) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[(value >> 4) & 0xF]);
  out.push_back(kDigits[value & 0xF]);
}

// The C0 controls and DEL; false for anything else.
bool AppendControl(std::string& out, unsigned char byte) {
  if (byte == '\t' || byte == '\n') {
    out.push_back(static_cast<char>(byte));
  } else if (byte < 0x20) {
    out.push_back('^');
    out.push_back(static_cast<char>(byte + 0x40));
  } else if (byte == 0x7F) {
    out += "^?";
  } else {
    return false;
  }
  return true;
}

std::string Utf8TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = platform::CharLength(text, pos);
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (length > 1) {
      // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
      const auto second = static_cast<unsigned char>(text[pos + 1]);
      if (byte == 0xC2 && second < 0xA0) {
        AppendHex(out, second);
      } else {
        out.append(text.substr(pos, length));
      }
    } else if (AppendControl(out, byte)) {
    } else if (byte >= 0x80) {
      out += "\xEF\xBF\xBD";  // not valid UTF-8
    } else {
      out.push_back(static_cast<char>(byte));
    }
    pos += length;
  }
  return out;
}

// Any other charset, stepped through with the C library. A terminal in an
// 8-bit charset takes 0x80..0x9F as C1 controls (0x9B starts a control
// sequence), so those bytes are shown, not sent.
std::string LocaleTerminalSafe(std::string_view text) {
  const bool singleByte = MB_CUR_MAX == 1;
  std::string out;
  out.reserve(text.size());
  std::mbstate_t state{};
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (AppendControl(out, byte)) {
      ++pos;
      continue;
    }
    wchar_t wide;
    const std::size_t length = std::mbrtowc(&wide, text.data() + pos, text.size() - pos, &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
      state = std::mbstate_t{};
      out.push_back('?');
      ++pos;
    } else if (byte >= 0x80 && byte <= 0x9F && (singleByte || length == 1)) {
      AppendHex(out, byte);
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

std::string TerminalSafe(std::string_view text) {
  return LocaleIsUtf8() ? Utf8TerminalSafe(text) : LocaleTerminalSafe(text);
}

}  // namespace quivo::tty_box
