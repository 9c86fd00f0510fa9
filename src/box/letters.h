// Which button a plain letter answers, the same rule on every box: the
// letter that a label marks as its key, as the label is shown in the user's
// language (German "_Ja" answers to J, Japanese "はい(_Y)" to Y), lower case;
// a letter that two labels share (French "_Non" and "A_nnuler") answers
// neither, since that would be a guess. A box that shows each key itself
// (the terminal's prompt) gives every button a key of its own instead
// (DistinctKeys). Letters compare in either case in every locale.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quivo::box {

// Where `label` marks its key: the position of the character after the
// first underscore that is not doubled ("__" stands for one underscore);
// npos for none.
std::size_t KeyPosition(std::string_view label);

// `label` as it reads without its mark.
std::string WithoutMark(std::string_view label);

// A character as letters are compared: lower case, in the locale's rules,
// except that the dotted and the dotless i are one letter in either case
// (i, I, ı, İ): Turkish rules lower I to ı and the others İ to i, so that
// either way one of the four would answer nothing.
char32_t LowerLetter(char32_t character);

// The key of a UTF-8 label, lower case; 0 for none.
char32_t LetterOf(std::string_view utf8Label);

struct KeyedButton {
  int id = 0;           // the Win32 button code
  char32_t letter = 0;  // lower case; 0: no key
};

// The button that `key` answers among `buttons`; 0 for none, and for a key
// two of them share.
int AnsweredBy(std::span<const KeyedButton> buttons, char32_t key);

// A button's own key where the box shows it: the index of the key among the
// label's characters, or npos for a digit; the key in lower case.
struct OwnKey {
  std::size_t at = std::string::npos;
  char32_t key = 0;
};

// Every button's own key, for labels given as characters without their
// mark, `marks[i]` the index of label i's marked character (npos: none).
// A button takes its marked letter unless a button before it marks the
// same; otherwise the next letter of its label after the mark, then
// before it, that no other button takes; otherwise the first digit from 1
// that none takes. A letter is a character with case: one on the keys of
// an alphabetic keyboard.
std::vector<OwnKey> DistinctKeys(std::span<const std::u32string> labels,
                                 std::span<const std::size_t> marks);

}  // namespace quivo::box
