/*
 * Finds the key an underscore marks in a button label and matches typed characters against such
 * keys. KeyPosition locates the mark and LetterOf decodes the UTF-8 character there. AnsweredBy
 * lowers only the typed key, so the letters it gets must already be lower case, as LetterOf
 * returns them.
 */
#include "box/letters.h"

#include <cwctype>

#include "utf8/utf8.h"

namespace quivo::box {

std::size_t KeyPosition(std::string_view label) {
  // In "__a_b" the pair at 0 is skipped whole, and the mark at 3 gives 4.
  for (std::size_t at = label.find('_'); at != std::string_view::npos && at + 1 < label.size();
       at = label.find('_', at + 2)) {
    if (label[at + 1] != '_') return at + 1;
  }
  return std::string_view::npos;
}

std::string WithoutMark(std::string_view label) {
  std::string shown;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '_' && ++i == label.size()) break;
    shown.push_back(label[i]);
  }
  return shown;
}

char32_t LowerLetter(char32_t character) {
  // glibc's wchar_t is UCS-4 in every locale.
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(character)));
}

char32_t LetterOf(std::string_view utf8Label) {
  const std::size_t at = KeyPosition(utf8Label);
  if (at == std::string_view::npos) return 0;
  const std::size_t length = utf8::CharLength(utf8Label, at);
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(utf8Label[at + i]));
  };
  char32_t character = byte(0);
  if (length == 1 && character >= 0x80) return 0;  // not a character
  if (length > 1) {
    // Keeps the lead byte's payload bits: for C3 A9, C3 & 1F is 3, and 3 << 6 | 29 gives E9.
    character &= 0x7F >> length;
    for (std::size_t i = 1; i < length; ++i) character = (character << 6) | (byte(i) & 0x3F);
  }
  return LowerLetter(character);
}

int AnsweredBy(std::span<const KeyedButton> buttons, char32_t key) {
  if (key == 0) return 0;
  const char32_t letter = LowerLetter(key);
  int found = 0;
  for (const KeyedButton& button : buttons) {
    if (button.letter != letter) continue;
    if (found != 0) return 0;
    found = button.id;
  }
  return found;
}

}  // namespace quivo::box
