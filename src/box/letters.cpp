/*
 * Finds the key a label marks, folds letters to one case and matches typed keys to buttons.
 * LetterOf takes the position from KeyPosition, decodes the UTF-8 character there and folds it
 * with LowerLetter. AnsweredBy folds the typed key the same way but compares it with each button's
 * letter as given, so those must be folded already. DistinctKeys works on whole characters instead
 * of bytes. Nothing is stored between calls, but the folding follows the process's current locale.
 */
#include "box/letters.h"

#include <algorithm>
#include <cwctype>

#include "utf8/utf8.h"

namespace quivo::box {

std::size_t KeyPosition(std::string_view label) {
  // Resuming two further on skips a doubled pair whole: in "__A_b" the pair at 0 is passed, the
  // mark is found at 3 and the result is 4. An underscore that ends the label marks nothing.
  for (std::size_t at = label.find('_'); at != std::string_view::npos && at + 1 < label.size();
       at = label.find('_', at + 2)) {
    if (label[at + 1] != '_') return at + 1;
  }
  return std::string_view::npos;
}

std::string WithoutMark(std::string_view label) {
  std::string shown;
  for (std::size_t i = 0; i < label.size(); ++i) {
    // Steps past the underscore and lets the next line copy whatever follows, even another
    // underscore: "A__B_c" becomes "A_Bc". A lone one at the end is dropped.
    if (label[i] == '_' && ++i == label.size()) break;
    shown.push_back(label[i]);
  }
  return shown;
}

char32_t LowerLetter(char32_t character) {
  if (character == U'I' || character == U'\u0130' || character == U'\u0131') return U'i';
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
    // Clears the length bits of the lead byte. For "é" (C3 A9) the length is 2, so C3 & 1F leaves
    // 3, and 3 << 6 | 29 gives E9.
    character &= 0x7F >> length;
    for (std::size_t i = 1; i < length; ++i) character = (character << 6) | (byte(i) & 0x3F);
  }
  return LowerLetter(character);
}

int AnsweredBy(std::span<const KeyedButton> buttons, char32_t key) {
  // A button without a key holds letter 0, so a key of 0 would otherwise match it.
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

namespace {

bool IsLetter(char32_t character) {
  const auto wide = static_cast<wint_t>(character);
  return std::iswalpha(wide) && std::towlower(wide) != std::towupper(wide);
}

}  // namespace

// Two passes: "Non" and "Annuler", marked at 0 and 1, both want n. The first keeps it; the second
// searches on from index 2, passes the other n and gets u at 3.
std::vector<OwnKey> DistinctKeys(std::span<const std::u32string> labels,
                                 std::span<const std::size_t> marks) {
  std::vector<OwnKey> keys(labels.size());
  std::vector<char32_t> taken;
  const auto isTaken = [&taken](char32_t key) {
    return std::find(taken.begin(), taken.end(), key) != taken.end();
  };
  // The marked letters first: a later button's marked letter is not free
  // for an earlier one's second choice.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // `marks` may be shorter than `labels`; a missing entry counts as no mark.
    const std::size_t mark = i < marks.size() ? marks[i] : std::u32string::npos;
    if (mark >= labels[i].size()) continue;
    const char32_t letter = LowerLetter(labels[i][mark]);
    if (isTaken(letter)) continue;
    keys[i] = {mark, letter};
    taken.push_back(letter);
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (keys[i].key != 0) continue;
    const std::u32string& label = labels[i];
    const std::size_t mark = i < marks.size() ? marks[i] : std::u32string::npos;
    // A mark on the last character makes this the label's size, which the modulo below wraps to 0.
    // An empty label never reaches that modulo, as its loop runs zero times.
    const std::size_t from = mark >= label.size() ? 0 : mark + 1;
    for (std::size_t step = 0; step < label.size() && keys[i].key == 0; ++step) {
      const std::size_t at = (from + step) % label.size();
      if (!IsLetter(label[at]) || isTaken(LowerLetter(label[at]))) continue;
      keys[i] = {at, LowerLetter(label[at])};
    }
    // With all nine digits taken as well, the button is left with key 0 and no position.
    for (char32_t digit = U'1'; keys[i].key == 0 && digit <= U'9'; ++digit) {
      if (!isTaken(digit)) keys[i] = {std::u32string::npos, digit};
    }
    taken.push_back(keys[i].key);
  }
  return keys;
}

}  // namespace quivo::box
