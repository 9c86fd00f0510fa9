#include "qt_box/mnemonic.h"

#include "box/letters.h"

namespace quivo::qt_box {

QString QtMnemonic(std::string_view label) {
  const auto escaped = [](std::string_view part) {
    return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()))
        .replace(QLatin1Char('&'), QLatin1String("&&"));
  };
  // The mark is read by the one rule every box reads letters by.
  const std::size_t key = box::KeyPosition(label);
  if (key == std::string_view::npos) return escaped(box::WithoutMark(label));
  return escaped(box::WithoutMark(label.substr(0, key - 1))) + QLatin1Char('&') +
         escaped(box::WithoutMark(label.substr(key)));
}

}  // namespace quivo::qt_box
