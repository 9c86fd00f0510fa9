/*
 * Measures, decodes, encodes and lowercases UTF-8 text, keeping no state between calls. CharLength
 * alone decides what a valid character is; Lowercase advances by its result, so a malformed byte
 * counts as one unit and is copied as it stands. Decode and Append check nothing themselves: they
 * rely on a character already measured and on a code point in range.
 */
#include "utf8/utf8.h"

namespace quivo::utf8 {

std::size_t CharLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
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
  // Must come before the reads below, which would otherwise pass the end of the text. The
  // subtraction cannot wrap, since pos < text.size().
  if (text.size() - pos < length) return 1;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 1;
  }
  return length;
}

char32_t Decode(std::string_view character) {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(character[i]));
  };
  if (character.size() <= 1) return character.empty() ? 0 : byte(0);
  // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
  char32_t decoded = byte(0) & (0x7F >> character.size());
  for (std::size_t i = 1; i < character.size(); ++i) decoded = (decoded << 6) | (byte(i) & 0x3F);
  return decoded;
}

void Append(std::string& out, char32_t character) {
  if (character < 0x80) {
    out.push_back(static_cast<char>(character));
  } else if (character < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (character >> 6)));
    out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else if (character < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (character >> 12)));
    out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (character >> 18)));
    out.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  }
}

char32_t LowerCodePoint(char32_t character) {
  // U+03A2 is unassigned and has no small form.
  if (character >= 0xFF21 && character <= 0xFF3A) return character + 0x20;
  if (character >= 0x0391 && character <= 0x03A9 && character != 0x03A2) return character + 0x20;
  if (character >= 0x0410 && character <= 0x042F) return character + 0x20;
  // This capital lies outside the row above, and its small form is 0x50 away, not 0x20.
  if (character == 0x0401) return 0x0451;
  return character;
}

std::string Lowercase(std::string_view text) {
  std::string out;
  // Enough for the whole result: the mapped capitals and their small forms take the same number of
  // bytes.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    if (length == 1) {
      const char c = character[0];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (length <= 3) {
      const char32_t decoded = Decode(character);
      const char32_t lower = LowerCodePoint(decoded);
      if (lower == decoded) {
        out.append(character);
      } else {
        Append(out, lower);
      }
    } else {
      out.append(character);
    }
    pos += length;
  }
  return out;
}

bool BreaksTheLine(char32_t character) {
  return (character >= 0x80 && character <= 0x9F) || character == 0x2028 || character == 0x2029 ||
         (character >= 0x202A && character <= 0x202E) ||
         (character >= 0x2066 && character <= 0x2069);
}

}  // namespace quivo::utf8
