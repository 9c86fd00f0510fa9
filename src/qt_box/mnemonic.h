// A button's label in Qt's terms.
#pragma once

#include <QtCore/QString>
#include <string_view>

namespace quivo::qt_box {

// A label as the box's words write it (UTF-8), with the key marked GTK's way
// ("_Ja", "はい(_Y)"), with Qt's mark instead ("&Ja", "はい(&Y)"): the same
// key, the same text; a '&' of the label's own stays one.
QString QtMnemonic(std::string_view label);

}  // namespace quivo::qt_box
