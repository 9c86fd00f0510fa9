/*
 * Converts text between UTF-8 and the locale's charset with iconv, and rewrites control characters
 * and malformed bytes into something visible. LocaleIsUtf8 picks the path: UTF-8 text is stepped
 * through with the utf8 helpers, other charsets with mbrtowc or Convert. The loops walk a byte
 * offset and move on by at least one byte on bad input, which is what ends them. No state is kept
 * here between calls, but the charset is that of the process's current locale, so setlocale has to
 * come first.
 */
#include "posix/text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "utf8/utf8.h"

namespace quivo::posix {

namespace {

// Writes the low eight bits only: 0x9B gives 9 from the upper four and b from the lower, so \x9b.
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
    // Adding 0x40 gives the caret letter: ESC, 0x1B, becomes 0x5B and shows as ^[, and NUL shows
    // as ^@.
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
    const std::size_t length = utf8::CharLength(text, pos);
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (length > 1) {
      // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
      const auto second = static_cast<unsigned char>(text[pos + 1]);
      // After C2 the second byte equals the code point, so C2 9B is shown as \x9b, while C2 A0 is
      // copied as it is.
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
    // This comes before mbrtowc, which returns 0 for a NUL; a length of 0 further down would leave
    // pos where it is and the loop would not end.
    if (AppendControl(out, byte)) {
      ++pos;
      continue;
    }
    wchar_t wide;
    const std::size_t length = std::mbrtowc(&wide, text.data() + pos, text.size() - pos, &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
      // After an error the state is unspecified, and after -2 it holds half a character. Without a
      // fresh one the next byte would be read as a continuation of the bad one.
      state = std::mbstate_t{};
      out.push_back('?');
      ++pos;
    } else if (byte >= 0x80 && byte <= 0x9F && (singleByte || length == 1)) {
      // A byte in this range that leads a longer character does not come here: with length 2 it is
      // copied together with its trail byte.
      AppendHex(out, byte);
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

void AppendCodePoint(std::string& out, char32_t character) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += "\\u";
  // Four digits, highest first, so this suits characters up to U+FFFF: U+202E gives 2, 0, 2, E at
  // shifts 12, 8, 4 and 0.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(character >> shift) & 0xF]);
}

// How much of `text` at `pos` one replacement stands for: a whole UTF-8
// sequence, a UTF-16 unit or surrogate pair, or a byte.
std::size_t UnconvertibleLength(std::string_view text, std::size_t pos, std::string_view from) {
  if (from == "UTF-8") return utf8::CharLength(text, pos);
  if (from != "UTF-16LE" && from != "UTF-16BE") return 1;
  const bool little = from == "UTF-16LE";
  const auto unit = [&](std::size_t at) {
    // `little` serves as an index of 0 or 1: the bytes 3D D8 in UTF-16LE have their high byte
    // second and make 0xD83D, a high surrogate.
    const auto high = static_cast<unsigned char>(text[at + little]);
    const auto low = static_cast<unsigned char>(text[at + !little]);
    return static_cast<unsigned>(high << 8 | low);
  };
  // Half a unit at the end of the text counts as one replacement.
  if (text.size() - pos < 2) return text.size() - pos;
  const bool pair = text.size() - pos >= 4 && unit(pos) >= 0xD800 && unit(pos) <= 0xDBFF &&
                    unit(pos + 2) >= 0xDC00 && unit(pos + 2) <= 0xDFFF;
  return pair ? 4 : 2;
}

}  // namespace

bool Convert(std::string_view text, const char* from, const char* to, std::string_view replacement,
             std::string& out) {
  const iconv_t convert = iconv_open(to, from);
  if (convert == reinterpret_cast<iconv_t>(-1)) return false;
  // Cleared only once iconv has opened, so that a failure leaves `out` alone. `text` must not
  // point into `out`.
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
    // E2BIG only means that the buffer is full: the next pass goes on from pos. Other errors, a
    // sequence cut off at the end included, put in `replacement`, which is not converted and so
    // must already be in charset `to`.
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out.append(replacement);
      pos += UnconvertibleLength(text, pos, from);
      iconv(convert, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(convert);
  return true;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  // The second name is glibc's for the charset of the C locale.
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

std::string TerminalSafe(std::string_view text) {
  return LocaleIsUtf8() ? Utf8TerminalSafe(text) : LocaleTerminalSafe(text);
}

std::string OneLine(std::string_view text) {
  const bool utf8 = LocaleIsUtf8();
  std::string out;
  out.reserve(text.size());
  std::mbstate_t state{};
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    char32_t character = byte;
    bool valid = byte < 0x80;
    if (utf8) {
      length = utf8::CharLength(text, pos);
      valid = valid || length > 1;
      if (length > 1) character = utf8::Decode(text.substr(pos, length));
    } else {
      wchar_t wide = 0;
      length = std::mbrtowc(&wide, text.data() + pos, text.size() - pos, &state);
      valid = length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2);
      if (!valid) state = std::mbstate_t{};
      // mbrtowc returns 0 for a NUL, which still takes up one byte of the text.
      if (!valid || length == 0) length = 1;
      // glibc's wchar_t is UCS-4 in every locale.
      if (valid) character = static_cast<char32_t>(wide);
    }
    if (!valid) {
      AppendHex(out, byte);
    } else if (character < 0x20 || character == 0x7F) {
      out.push_back('^');
      // Flipping 0x40 serves both ranges: line feed, 0x0A, becomes J, and DEL, 0x7F, becomes a
      // question mark.
      out.push_back(static_cast<char>(character ^ 0x40));
    } else if (utf8::BreaksTheLine(character)) {
      AppendCodePoint(out, character);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::string FromUtf8(std::string_view text) {
  std::string out;
  // When iconv has no conversion to the locale's charset, the text is returned unchanged, still in
  // UTF-8.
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
  while (pos < utf8.size() && valid(pos, utf8::CharLength(utf8, pos))) {
    pos += utf8::CharLength(utf8, pos);
  }
  if (pos == utf8.size()) {
    // Converted text differs in charset from what the caller holds, so it is handed over even when
    // nothing in it needed replacing.
    if (!isConverted) return false;
    out = std::move(converted);
    return true;
  }
  std::string made;
  // A replacement puts three bytes in place of one, so the 16 spare bytes cover eight of them
  // before the string has to grow.
  made.reserve(utf8.size() + 16);
  made.append(utf8.substr(0, pos));
  while (pos < utf8.size()) {
    const std::size_t length = utf8::CharLength(utf8, pos);
    made.append(valid(pos, length) ? utf8.substr(pos, length) : kReplacement);
    pos += length;
  }
  out = std::move(made);
  return true;
}

}  // namespace quivo::posix
