// The Qt message box (qt_box.h): a dialog whose buttons Qt lays out by their
// roles in the desktop's order and whose icon comes from the icon theme,
// with the keys, the time left and the copy the GTK box has. It runs in
// quivo-qt, which shows one box and ends.
#include <langinfo.h>
#include <xcb/xcb.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "box/description.h"
#include "qt_box/display.h"
#include "qt_box/message_view.h"
#include "qt_box/mnemonic.h"
#include "qt_box/qt_box.h"
#include "win32_codes/win32_codes.h"

namespace quivo::qt_box {

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt reads "[*]" in a title as the mark of unsaved changes and takes it
// out; doubled, it stands for itself.
QString LiteralTitle(std::string_view caption) {
  return FromUtf8(caption).replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

// Each button as Qt knows it, so that Qt puts it where the desktop puts a
// button of its role and gives it the desktop's icon.
QDialogButtonBox::StandardButton StandardButtonOf(int id) {
  switch (id) {
    case kIdOk:
      return QDialogButtonBox::Ok;
    case kIdCancel:
      return QDialogButtonBox::Cancel;
    case kIdAbort:
      return QDialogButtonBox::Abort;
    case kIdRetry:
      return QDialogButtonBox::Retry;
    case kIdIgnore:
      return QDialogButtonBox::Ignore;
    case kIdYes:
      return QDialogButtonBox::Yes;
    case kIdNo:
      return QDialogButtonBox::No;
    default:
      return QDialogButtonBox::NoButton;
  }
}

// Qt's own picture for an icon the theme does not have.
QStyle::StandardPixmap FallbackOf(box::Icon icon) {
  switch (icon) {
    case box::Icon::kStop:
      return QStyle::SP_MessageBoxCritical;
    case box::Icon::kQuestion:
      return QStyle::SP_MessageBoxQuestion;
    case box::Icon::kWarning:
      return QStyle::SP_MessageBoxWarning;
    case box::Icon::kInformation:
    case box::Icon::kNone:
      break;
  }
  return QStyle::SP_MessageBoxInformation;
}

// The box reaches screen readers as an alert that holds the user, as Qt's
// own message box and GTK's do; a plain dialog would be read as a window
// the user may leave.
class AlertAccessible : public QAccessibleWidget {
 public:
  explicit AlertAccessible(QWidget* box) : QAccessibleWidget(box, QAccessible::AlertMessage) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.modal = true;
    return state;
  }
};

QWidget* alertBox = nullptr;

QAccessibleInterface* AlertFactory(const QString& className, QObject* object) {
  if (object != nullptr && object == alertBox) {
    return new AlertAccessible(static_cast<QWidget*>(object));
  }
  return MessageViewAccessible(className, object);
}

box::NavigationKey NavigationKeyOf(int key) {
  switch (key) {
    case Qt::Key_PageUp:
      return box::NavigationKey::kPageUp;
    case Qt::Key_PageDown:
      return box::NavigationKey::kPageDown;
    case Qt::Key_Home:
      return box::NavigationKey::kHome;
    case Qt::Key_End:
      return box::NavigationKey::kEnd;
    default:
      return box::NavigationKey::kOther;
  }
}

class MessageBox : public QDialog {
 public:
  explicit MessageBox(const box_program::Box& box) : box_(box), description_(box.description) {
    // Before anything asks for the box's accessible face.
    alertBox = this;
    QAccessible::installFactory(AlertFactory);
    setWindowTitle(LiteralTitle(box.caption));
    setModal(true);
    if (description_.model.topmost) setWindowFlag(Qt::WindowStaysOnTopHint);
    // A set with no way out has no close control, as on Windows.
    if (description_.model.escapeId == 0) {
      setWindowFlags((windowFlags() & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint |
                     Qt::WindowTitleHint);
    }
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // The message, and the time left right below it.
    auto* texts = new QVBoxLayout;
    grid->addLayout(texts, 0, 1);
    AddIcon(*grid);
    AddMessage(*texts);
    if (description_.deadline) AddCountdown(*texts);
    texts->addStretch();
    AddButtons(*grid);
  }

  int Answer() const { return answer_; }
  bool Copied() const { return copied_; }

  // Laying out a long message can take seconds: the time left is read again
  // just before the box is first drawn.
  void ShowTimeLeft() {
    if (countdown_ == nullptr) return;
    const box::TimeLeft left = description_.TimeLeftAt(box::Clock::now());
    countdown_->setText(FromUtf8(left.text));
    if (left.next) {
      QTimer::singleShot(static_cast<int>(left.next->count()), Qt::PreciseTimer, this,
                         [this] { ShowTimeLeft(); });
    }
  }

 protected:
  void showEvent(QShowEvent* event) override {
    box_program::MarkShown();
    QDialog::showEvent(event);
  }

  // Escape, and the close control through closeEvent.
  void reject() override {
    if (description_.model.escapeId != 0) AnswerWith(description_.model.escapeId);
  }

  void keyPressEvent(QKeyEvent* event) override {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (event->key() == Qt::Key_C && modifiers == Qt::ControlModifier) {
      Copy();
      return;
    }
    if (Scroll(event->key(), modifiers)) return;
    if (modifiers == Qt::NoModifier && !event->text().isEmpty()) {
      const QList<uint> typed = event->text().toUcs4();
      const int id =
          typed.size() == 1 ? description_.AnsweredBy(static_cast<char32_t>(typed.front())) : 0;
      if (id != 0) {
        AnswerWith(id);
        return;
      }
    }
    QDialog::keyPressEvent(event);
  }

 private:
  void AnswerWith(int id) {
    answer_ = id;
    done(id);
  }

  void AddIcon(QGridLayout& grid) {
    if (description_.iconName == nullptr) return;
    // The user's theme first; Qt's own pictures where the theme has none.
    const QIcon icon =
        QIcon::fromTheme(QLatin1String(description_.iconName),
                         style()->standardIcon(FallbackOf(description_.model.icon), nullptr, this));
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // The window manager's picture of the window too, at the sizes it asks for.
    setWindowIcon(icon);
    auto* label = new QLabel(this);
    label->setPixmap(icon.pixmap(QSize(size, size), devicePixelRatio()));
    label->setFixedSize(size, size);
    label->setAccessibleName(FromUtf8(description_.iconTitle));
    grid.addWidget(label, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
  }

  // Text that fits in a share of the screen goes in a label, as in every
  // message box; longer text, or a word too long for a line, in a read-only
  // view that scrolls, wraps anywhere and lays out only what is shown.
  void AddMessage(QVBoxLayout& texts) {
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int maxWidth = static_cast<int>(area.width() * box::kMessageShare);
    const int maxHeight = static_cast<int>(area.height() * box::kMessageShare);
    const QFontMetrics metrics = fontMetrics();
    // About sixty characters to a line, as message boxes keep them.
    const int lineWidth = std::min(maxWidth, 60 * metrics.averageCharWidth());
    const auto rows = static_cast<std::size_t>(maxHeight / std::max(1, metrics.lineSpacing()));

    QString text = FromUtf8(box_.text);
    const bool mayFit = box::MayFitInLabel(box_.text, rows);
    if (mayFit) {
      const QRect bounds = metrics.boundingRect(QRect(0, 0, lineWidth, INT_MAX / 2),
                                                Qt::TextWordWrap | Qt::TextExpandTabs, text);
      if (bounds.width() <= lineWidth && bounds.height() <= maxHeight) {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setWordWrap(true);
        label->setMinimumWidth(bounds.width());
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The focus stays on the buttons.
        label->setFocusPolicy(Qt::NoFocus);
        texts.addWidget(label);
        return;
      }
    }
    const int width =
        std::min(lineWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 6, maxWidth);
    // Only as tall as the text needs, as a label would be, up to where it
    // scrolls: a long word alone must not leave the box mostly empty.
    int height = maxHeight;
    const int margins = 2 * static_cast<int>(std::ceil(QTextDocument().documentMargin()));
    if (mayFit) {
      height = std::min(TextHeight(text, width - margins, maxHeight) + margins, maxHeight + 1);
    }
    // The view takes the text over: a long message is not held twice.
    QPlainTextEdit* view = NewMessageView(this, std::move(text));
    if (height <= maxHeight) {
      view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
      height = maxHeight;
    }
    view->setReadOnly(true);
    view->setFocusPolicy(Qt::NoFocus);
    view->setFrameShape(QFrame::NoFrame);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Looks like the label it stands in for: no field of its own.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    view->setPalette(palette);
    view->setFixedSize(width, height);
    texts.addWidget(view);
    view_ = view;
  }

  // The height of `text` laid out as the view lays it out, `width` wide;
  // once past `most`, the counting stops.
  int TextHeight(const QString& text, int width, int most) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal height = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
      QTextLayout layout(paragraph, font());
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
      }
      layout.endLayout();
      if (height > most) break;
    }
    return static_cast<int>(std::ceil(height));
  }

  void AddButtons(QGridLayout& grid) {
    auto* buttons = new QDialogButtonBox(this);
    for (const box::ShownButton& each : description_.windowsOrder) {
      QPushButton* button = buttons->addButton(StandardButtonOf(each.id));
      button->setText(QtMnemonic(each.label));
      connect(button, &QPushButton::clicked, this, [this, id = each.id] { AnswerWith(id); });
      if (each.id == description_.model.defaultId) {
        button->setDefault(true);
        button->setFocus();
      }
    }
    grid.addWidget(buttons, 1, 0, 1, 2);
  }

  // The time left goes below the message in the palette's colour for text
  // on the window: Qt's placeholder colour is meant for a field's
  // background, and on Breeze Dark's window reads at 1.3:1. Its width is held at that of the first,
  // longest text, so that the box does not shrink under the buttons.
  void AddCountdown(QVBoxLayout& texts) {
    countdown_ = new QLabel(this);
    countdown_->setTextFormat(Qt::PlainText);
    countdown_->setText(FromUtf8(description_.TimeLeftAt(box::Clock::now()).text));
    countdown_->setMinimumWidth(countdown_->sizeHint().width());
    texts.addWidget(countdown_, 0, Qt::AlignLeft);
  }

  void Copy() {
    QGuiApplication::clipboard()->setText(FromUtf8(description_.CopyOf(box_.caption, box_.text)));
    copied_ = true;
  }

  // The focus stays on the buttons, so the keys that page through a long
  // message are taken by the dialog.
  bool Scroll(int key, Qt::KeyboardModifiers modifiers) {
    if (view_ == nullptr) return false;
    QAbstractSlider::SliderAction action;
    switch (box::ScrollFor(NavigationKeyOf(key), modifiers.testFlag(Qt::ControlModifier),
                           (modifiers & ~Qt::ControlModifier) != Qt::NoModifier)) {
      case box::Scroll::kPageBack:
        action = QAbstractSlider::SliderPageStepSub;
        break;
      case box::Scroll::kPageForward:
        action = QAbstractSlider::SliderPageStepAdd;
        break;
      case box::Scroll::kToStart:
        action = QAbstractSlider::SliderToMinimum;
        break;
      case box::Scroll::kToEnd:
        action = QAbstractSlider::SliderToMaximum;
        break;
      case box::Scroll::kNone:
      default:
        return false;
    }
    view_->verticalScrollBar()->triggerAction(action);
    return true;
  }

  const box_program::Box& box_;
  const box::Description& description_;
  QLabel* countdown_ = nullptr;
  QPlainTextEdit* view_ = nullptr;
  int answer_ = 0;
  bool copied_ = false;
};

// Qt 6 takes the system's text to be UTF-8 whatever the locale says
// (QString::toLocal8Bit), and so hands Xlib the window's title in UTF-8
// for the locale's encoding: under ja_JP.EUC-JP the title that older window
// managers and tools read (WM_NAME) came out garbled. The same language in
// UTF-8, else C.UTF-8, makes the two agree; the box's texts are UTF-8
// already, and its words were bound to UTF-8 before.
void UseUtf8Characters() {
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") == 0) return;
  std::string name = std::setlocale(LC_CTYPE, nullptr);
  name.resize(std::min(name.find_first_of(".@"), name.size()));
  if (std::setlocale(LC_CTYPE, (name + ".UTF-8").c_str()) == nullptr) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// LXQt's own choice of icon theme, where LXQt keeps it: the user's
// lxqt.conf, the system's, then LXQt's defaults.
QString LxqtIconTheme() {
  const QString file = QStringLiteral("lxqt/lxqt.conf");
  QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, file);
  files += QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, file);
  for (const QString& path : files) {
    const QString theme =
        QSettings(path, QSettings::IniFormat).value(QStringLiteral("icon_theme")).toString();
    if (!theme.isEmpty()) return theme;
  }
  return {};
}

// Where Qt's platform theme names no icon theme (LXQt without a KDE
// session, a bare X session), Qt would draw its built-in bitmaps beside the
// desktop's installed theme: the box takes LXQt's setting, else the first
// installed theme that has `icon`, Plasma's and GNOME's before the others.
void UseDesktopIconTheme(const char* icon) {
  const QString given = QIcon::themeName();
  if (!given.isEmpty() && given != QLatin1String("hicolor")) return;
  const QString lxqt = LxqtIconTheme();
  if (!lxqt.isEmpty()) {
    QIcon::setThemeName(lxqt);
    return;
  }
  QStringList installed{QStringLiteral("breeze"), QStringLiteral("Adwaita")};
  for (const QString& folder : QIcon::themeSearchPaths()) {
    for (const QString& theme :
         QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
      if (theme != QLatin1String("hicolor") && !installed.contains(theme) &&
          QFileInfo::exists(folder + QLatin1Char('/') + theme + QStringLiteral("/index.theme"))) {
        installed.append(theme);
      }
    }
  }
  const QString wanted = QLatin1String(icon != nullptr ? icon : "dialog-information");
  for (const QString& theme : installed) {
    QIcon::setThemeName(theme);
    if (QIcon::hasThemeIcon(wanted)) return;
  }
  QIcon::setThemeName(given);
}

}  // namespace

box_program::Outcome Show(const box_program::Box& box) {
  const box::Description& description = box.description;
  const std::optional<std::string> platform = ChoosePlatform(description.model.topmost);
  if (!platform) return {box_program::Outcome::Kind::kNotShown, 0, description.cannotOpen};
  WatchForLoss(description);
  if (description.model.topmost) CanKeepOnTop(*platform, description.notOnTopLine);
  // Qt keeps these for the life of the application.
  static int argc = 3;
  static std::string platformName = *platform;
  static char* argv[] = {const_cast<char*>("quivo-qt"), const_cast<char*>("-platform"),
                         platformName.data(), nullptr};
  // Left to the process's end unless a copy must outlive the box: taking
  // Qt down costs time the answer need not wait for.
  QApplication* application = nullptr;
  {
    const StartWatch starting(description);
    application = new QApplication(argc, argv);
  }
  // After Qt's start, which sets the locale from the environment again.
  UseUtf8Characters();
  UseDesktopIconTheme(description.iconName);
  // Qt's own words (the message's context menu) in the user's language too.
  auto* translator = new QTranslator(application);
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
  auto* dialog = new MessageBox(box);
  dialog->show();
  if (description.model.topmost) KeepAboveFullscreen(dialog);
  dialog->ShowTimeLeft();
  int answer = 0;
  {
    const WindowWatch watch(dialog);
    dialog->exec();
    answer = dialog->Answer();
  }
  // The box is off the screen before quivo hears the answer, so none is left
  // up once quivo's status is out.
  dialog->hide();
  QCoreApplication::processEvents();
  if (auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>()) {
    // A round trip: the server has taken the window down when it answers.
    xcb_connection_t* connection = x11->connection();
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }
  if (dialog->Copied()) {
    // Qt hands the clipboard to the desktop's clipboard manager, if there is
    // one, as it goes.
    delete dialog;
    delete application;
  }
  if (answer == 0) {
    // Qt ended the dialog's loop itself: no button was pressed.
    return {box_program::Outcome::Kind::kLost, 0, description.windowDestroyed};
  }
  return {box_program::Outcome::Kind::kAnswered, answer, {}};
}

}  // namespace quivo::qt_box
