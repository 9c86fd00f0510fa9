/*
 * Turns button labels that mark their key with "_" into what the Qt box needs: text with "&"
 * marks, a table from typed letter to button id, and plain text for copying.
 */
#include "qt_box/box_text.h"

#include "box/words.h"

namespace quivo::qt_box {

QString QtMnemonic(const std::string& label) {
  const QString gtk = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
  QString qt;
  for (qsizetype i = 0; i < gtk.size(); ++i) {
    if (gtk[i] == u'&') {
      qt += QLatin1String("&&");
    } else if (gtk[i] == u'_' && i + 1 < gtk.size()) {
      // "__" stands for one underscore.
      qt += gtk[++i] == u'_' ? QChar(u'_') : QChar(u'&');
      // The mark goes in before its letter, so "_Ja" becomes "&Ja"; after "__" the last character
      // is "_" and nothing more is added.
      if (qt.back() == u'&') qt += gtk[i];
    } else {
      qt += gtk[i];
    }
  }
  return qt;
}

int ButtonLetters::ButtonFor(char32_t letter) const {
  int found = 0;
  for (std::size_t i = 0; i < letters_.size(); ++i) {
    if (letters_[i] != letter) continue;
    // A letter that two buttons share answers neither.
    if (found != 0) return 0;
    found = ids_[i];
  }
  return found;
}

ButtonLetters Letters(const box::Model& model, const std::vector<std::string>& labels) {
  std::vector<char32_t> letters;
  std::vector<int> ids;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const QString label =
        QString::fromUtf8(labels[i].data(), static_cast<qsizetype>(labels[i].size()));
    char32_t letter = 0;
    for (qsizetype at = 0; at + 1 < label.size(); ++at) {
      if (label[at] != u'_') continue;
      if (label[at + 1] == u'_') {
        ++at;
        continue;
      }
      // As UCS-4, a letter stored as a surrogate pair stays one value.
      letter = label.mid(at + 1).toLower().toUcs4().front();
      break;
    }
    letters.push_back(letter);
    // Paired by position: `labels` must not be longer than WindowsOrder().
    ids.push_back(model.WindowsOrder()[i].id);
  }
  return {letters, ids};
}

std::string CopyText(const box_program::Box& box) {
  constexpr std::string_view kRule = "---------------------------\n";
  std::string copy;
  copy.append(kRule).append(box.caption).append("\n").append(kRule);
  copy.append(box.failBox ? std::string_view("program fail") : box.text);
  copy.append("\n").append(kRule);
  for (const box::Button& each : box.model.WindowsOrder()) {
    const std::string label = box::ButtonLabel(each.label);
    for (std::size_t i = 0; i < label.size(); ++i) {
      // Skips the mark and copies what follows: "_Ja" gives "Ja", "__" gives "_", and a lone "_"
      // at the end is dropped.
      if (label[i] == '_' && ++i == label.size()) break;
      copy.push_back(label[i]);
    }
    copy.append("   ");
  }
  copy.append("\n").append(kRule);
  return copy;
}

}  // namespace quivo::qt_box
