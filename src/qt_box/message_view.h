// The view for a message too long for a label: read-only, scrolling, and
// read by screen readers line for line as it was written.
#pragma once

#include <QtCore/QString>

class QAccessibleInterface;
class QObject;
class QPlainTextEdit;
class QWidget;

namespace quivo::qt_box {

// A read-only view of `text` in `parent`. Qt's document keeps a block, with
// its own layout and bookkeeping, for every paragraph: 5 million short lines
// took 14 s and 2.6 GB as blocks of one line each. Lines are kept together in
// blocks of up to kLinesPerBlock, broken inside them by Qt's line separator,
// which lays out as a line break and which the view's accessible face reads
// as the line break it stands for.
QPlainTextEdit* NewMessageView(QWidget* parent, QString text);

// The accessible face of a view made above, for QAccessible::installFactory;
// nullptr for any other object.
QAccessibleInterface* MessageViewAccessible(const QString& className, QObject* object);

}  // namespace quivo::qt_box
