#include "posix/text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace quivo::posix {

std::size_t Utf8CharLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  if (text.size() - pos < length) return 1;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 1;
  }
  return length;
}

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
    const std::size_t length = Utf8CharLength(text, pos);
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

// `text` from one charset into another, with `replacement` for each byte that
// cannot be converted; nothing when the two charsets cannot be converted at
// all.
bool Convert(std::string_view text, const char* from, const char* to, std::string_view replacement,
             std::string& out) {
  const iconv_t convert = iconv_open(to, from);
  if (convert == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  out.reserve(text.size());
  char buffer[4096];
  std::size_t pos = 0;
  while (pos < text.size()) {
    char* in = const_cast<char*>(text.data() + pos);
    std::size_t inLeft = text.size() - pos;
    char* outPos = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(convert, &in, &inLeft, &outPos, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPos - buffer));
    pos = text.size() - inLeft;
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out.append(replacement);
      pos += from == std::string_view("UTF-8") ? Utf8CharLength(text, pos) : 1;
      iconv(convert, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(convert);
  return true;
}

}  // namespace

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

std::string TerminalSafe(std::string_view text) {
  return LocaleIsUtf8() ? Utf8TerminalSafe(text) : LocaleTerminalSafe(text);
}

std::string FromUtf8(std::string_view text) {
  std::string out;
  if (LocaleIsUtf8() || !Convert(text, "UTF-8", nl_langinfo(CODESET), "?", out)) {
    return std::string(text);
  }
  return out;
}

bool ToValidUtf8(std::string_view text, std::string& out) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string converted;
  const bool isConverted =
      !LocaleIsUtf8() && Convert(text, nl_langinfo(CODESET), "UTF-8", kReplacement, converted);
  const std::string_view utf8 = isConverted ? std::string_view(converted) : text;
  // NUL is valid UTF-8, but ends the text for every reader that takes a C string.
  const auto valid = [&utf8](std::size_t at, std::size_t length) {
    return length > 1 || (utf8[at] != '\0' && static_cast<unsigned char>(utf8[at]) < 0x80);
  };
  std::size_t pos = 0;
  while (pos < utf8.size() && valid(pos, Utf8CharLength(utf8, pos))) {
    pos += Utf8CharLength(utf8, pos);
  }
  if (pos == utf8.size()) {
    if (!isConverted) return false;
    out = std::move(converted);
    return true;
  }
  std::string made;
  made.reserve(utf8.size() + 16);
  made.append(utf8.substr(0, pos));
  while (pos < utf8.size()) {
    const std::size_t length = Utf8CharLength(utf8, pos);
    made.append(valid(pos, length) ? utf8.substr(pos, length) : kReplacement);
    pos += length;
  }
  out = std::move(made);
  return true;
}

}  // namespace quivo::posix
