// Where the Qt box opens, and what ends it other than its buttons.
#pragma once

#include <QtCore/qglobal.h>

#include <optional>
#include <string>

#include "box/description.h"
#include "box_program/box_program.h"

class QWidget;

namespace quivo::qt_box {

// Qt's platform for the box, picked before Qt starts: the user's
// QT_QPA_PLATFORM list where there is one, else native Wayland first and then
// X11, or X11 first for a box that is to stay on top, which Wayland lets no
// client ask for. The first whose display opens is the one (offscreen and
// minimal, which draw on no screen, never are); none, and the
// box is not shown (the description's `cannotOpen` says why), rather than
// left to Qt, which ends the process when no platform starts.
std::optional<std::string> ChoosePlatform(bool topmost);

// Whether a box on `platform` can be kept on top, which no box on a Wayland
// session can but on the layer-shell overlay; `note` on standard error says
// so when it cannot.
bool CanKeepOnTop(const std::string& platform, const std::string& note);

// Once `box`, kept on top, is shown on X11: box::kTopmostWindowTypes for its
// window, which the window manager reads again when they change.
void KeepAboveFullscreen(QWidget* box);

// From before Qt starts: a display that goes away reports the box lost (not
// shown, while Qt starts), in
// the words of `description`, which outlives the box.
void WatchForLoss(const box::Description& description);

// While Qt starts: Qt's X11 platform reads no reply it misses while it
// connects, and so crashes when the connection breaks at that moment. Such a
// crash, with the display's connection broken, reports the box not shown,
// with the record made beforehand; any other crash stays the crash it is.
class StartWatch {
 public:
  explicit StartWatch(const box::Description& description);
  ~StartWatch();
  StartWatch(const StartWatch&) = delete;
  StartWatch& operator=(const StartWatch&) = delete;

 private:
  const box_program::PreparedReport lost_;
};

// Once the box is up: another client destroying its window reports the box
// lost. Ends when `box` is answered and before it is destroyed.
class WindowWatch {
 public:
  explicit WindowWatch(QWidget* box);
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

 private:
  class Filter;
  Filter* filter_ = nullptr;
};

}  // namespace quivo::qt_box
