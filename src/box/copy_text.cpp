/*
 * Joins a box's title, message and button labels into one plain text, divided by dashed rules.
 */
#include "box/copy_text.h"

#include "box/letters.h"
#include "box/words.h"

namespace quivo::box {

std::string CopyText(std::string_view title, std::string_view message, const Model& model) {
  constexpr std::string_view kRule = "---------------------------\n";
  std::string copy;
  // Four rules and three line feeds take 115 bytes, leaving 141 for the labels.
  copy.reserve(title.size() + message.size() + 256);
  copy.append(kRule).append(title).append("\n").append(kRule);
  copy.append(message).append("\n").append(kRule);
  for (const Button& button : model.WindowsOrder()) {
    copy.append(WithoutMark(ButtonLabel(button.label))).append("   ");
  }
  copy.append("\n").append(kRule);
  return copy;
}

}  // namespace quivo::box
