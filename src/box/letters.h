// Which button a plain letter answers, the same rule on every box: the
// letter that a label marks as its key, as the label is shown in the user's
// language (German "_Ja" answers to J, Japanese "はい(_Y)" to Y), lower case;
// a letter that two labels share (French "_Non" and "A_nnuler") answers
// neither, since that would be a guess.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quivo::box {

// Where `label` marks its key: the position of the character after the
// first underscore that is not doubled ("__" stands for one underscore);
// npos for none.
std::size_t KeyPosition(std::string_view label);

// `label` as it reads without its mark.
std::string WithoutMark(std::string_view label);

// A character as letters are compared: lower case, in the locale's rules.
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

}  // namespace quivo::box
