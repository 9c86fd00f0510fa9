/*
 * Builds a plain text view whose document packs many lines of a message into each block, and lets
 * accessibility clients read that document as the original text. NewMessageView swaps the newlines
 * inside a block for line separators, one character for one, before it fills the document.
 * Positions therefore stay equal to offsets in the message, and Written only has to turn
 * separators back into newlines. The latest view is kept in madeView, which MessageViewAccessible
 * compares with the object it is asked about.
 */
#include "qt_box/message_view.h"

#include <QtGui/QAccessible>
#include <QtGui/QFontMetrics>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QPlainTextEdit>
#include <algorithm>

namespace quivo::qt_box {

namespace {

// A block holds this many lines at most, or about this many characters
// when its lines are long: a block that comes into view is laid out whole.
constexpr qsizetype kLinesPerBlock = 1000;
constexpr qsizetype kCharactersPerBlock = 32 * 1024;

// The views made here, which get the accessible face below.
QPlainTextEdit* madeView = nullptr;

// The text of the document between two positions, as it was written: Qt's
// line separator, and the end of a block, are the line breaks they stand
// for. Each position of the document is one of the message's UTF-16 units.
QString Written(const QTextDocument& document, int from, int to) {
  QTextCursor cursor(const_cast<QTextDocument*>(&document));
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  QString text = cursor.selectedText();
  for (QChar& each : text) {
    if (each == QChar::LineSeparator || each == QChar::ParagraphSeparator) each = u'\n';
  }
  return text;
}

class MessageViewFace : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit MessageViewFace(QPlainTextEdit* view)
      : QAccessibleWidget(view, QAccessible::EditableText), view_(view) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The text interface is a second base with its own address, so the cast matters: a plain
    // `this` returned as void* would point at the wrong base.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  QString text(QAccessible::Text which) const override {
    if (which == QAccessible::Value) return Written(*document(), 0, characterCount());
    return QAccessibleWidget::text(which);
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const QTextCursor cursor = view_->textCursor();
    if (index == 0 && cursor.hasSelection()) {
      *start = cursor.selectionStart();
      *end = cursor.selectionEnd();
    }
  }
  int selectionCount() const override { return view_->textCursor().hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override {
    QTextCursor cursor = view_->textCursor();
    cursor.clearSelection();
    view_->setTextCursor(cursor);
  }
  // There is one selection at most, so the index is ignored and addSelection replaces what was
  // selected. The caret ends up at `end`.
  void setSelection(int, int start, int end) override {
    QTextCursor cursor = view_->textCursor();
    cursor.setPosition(Clamped(start));
    cursor.setPosition(Clamped(end), QTextCursor::KeepAnchor);
    view_->setTextCursor(cursor);
  }

  int cursorPosition() const override { return view_->textCursor().position(); }
  void setCursorPosition(int position) override {
    QTextCursor cursor = view_->textCursor();
    cursor.setPosition(Clamped(position));
    view_->setTextCursor(cursor);
  }

  QString text(int start, int end) const override {
    return Written(*document(), Clamped(start), Clamped(end));
  }
  // Qt also counts the separator that ends the last block, so an empty document reports 1 and
  // gives 0 here.
  int characterCount() const override { return std::max(document()->characterCount() - 1, 0); }

  QRect characterRect(int offset) const override {
    QTextCursor cursor(document());
    cursor.setPosition(Clamped(offset));
    // The caret's rectangle supplies place and height in viewport coordinates. Its width is
    // replaced by the character's advance, at least 1 so that a character without an advance still
    // has an area.
    QRect where = view_->cursorRect(cursor);
    const QChar character = document()->characterAt(Clamped(offset));
    where.setWidth(std::max(view_->fontMetrics().horizontalAdvance(character), 1));
    where.moveTopLeft(view_->viewport()->mapToGlobal(where.topLeft()));
    return where;
  }
  int offsetAtPoint(const QPoint& point) const override {
    return view_->cursorForPosition(view_->viewport()->mapFromGlobal(point)).position();
  }
  void scrollToSubstring(int start, int) override {
    QTextCursor cursor(document());
    cursor.setPosition(Clamped(start));
    view_->setTextCursor(cursor);
    view_->ensureCursorVisible();
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    (void)offset;
    return {};
  }

 private:
  QTextDocument* document() const { return view_->document(); }
  // The count itself is a valid position, the place after the last character: in a message of 5
  // units, 9 becomes 5 and -1 becomes 0.
  int Clamped(int position) const { return std::clamp(position, 0, characterCount()); }

  QPlainTextEdit* view_;
};

}  // namespace

QPlainTextEdit* NewMessageView(QWidget* parent, QString text) {
  QString& blocks = text;
  qsizetype lines = 0, blockStart = 0;
  // The newline that fills a block stays, and the document starts a new block there. 2500 short
  // lines joined by 2499 newlines keep the 1000th and 2000th, which gives blocks of 1000, 1000 and
  // 500 lines. Length is tested only at a newline, so a single long line is not cut and its block
  // can exceed kCharactersPerBlock.
  for (qsizetype at = 0; at < blocks.size(); ++at) {
    if (blocks[at] != u'\n') continue;
    if (++lines < kLinesPerBlock && at - blockStart < kCharactersPerBlock) {
      blocks[at] = QChar::LineSeparator;
    } else {
      lines = 0;
      blockStart = at + 1;
    }
  }
  madeView = new QPlainTextEdit(parent);
  // Nothing is typed into the view: no history of changes to keep.
  madeView->document()->setUndoRedoEnabled(false);
  madeView->setPlainText(blocks);
  return madeView;
}

QAccessibleInterface* MessageViewAccessible(const QString&, QObject* object) {
  // Without the null test, a null object would match madeView while no view has been made.
  return object != nullptr && object == madeView ? new MessageViewFace(madeView) : nullptr;
}

}  // namespace quivo::qt_box
