// The box's words in Qt's terms: labels with Qt's mnemonic mark, the letters
// that answer the buttons, the text Ctrl+C copies.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <string>
#include <vector>

#include "box/model.h"
#include "box_program/box_program.h"

namespace quivo::qt_box {

// A label as the box's words write it, with the key marked GTK's way ("_Ja",
// "はい(_Y)"), in Qt's way ("&Ja", "はい(&Y)"); any '&' of its own is kept.
QString QtMnemonic(const std::string& label);

class ButtonLetters {
 public:
  ButtonLetters() = default;
  ButtonLetters(std::vector<char32_t> letters, std::vector<int> ids)
      : letters_(std::move(letters)), ids_(std::move(ids)) {}
  // The button that a plain `letter` (lower case) answers; 0 for none.
  int ButtonFor(char32_t letter) const;

 private:
  std::vector<char32_t> letters_;
  std::vector<int> ids_;
};

// `labels` are the buttons' labels in Windows' order, as shown.
ButtonLetters Letters(const box::Model& model, const std::vector<std::string>& labels);

// The box as Ctrl+C copies it.
std::string CopyText(const box_program::Box& box);

}  // namespace quivo::qt_box
