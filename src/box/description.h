// What a graphical box shows, worked out once from the request and drawn by
// each toolkit (gtk_box/, qt_box/): the buttons with their words and keys in
// both orders, the icon, the text Ctrl+C copies, when the message fits in a
// label, the time left, the keys that page through a long message, and the
// fixed texts the box's program says. A renderer holds no number and no
// sentence of its own; only the drawing is the toolkit's.
//
// Nothing here talks to the system: the words come through `Words`, which
// the box's program fills from the catalogs and tests fill by hand.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "box/letters.h"
#include "box/model.h"

namespace quivo::box {

using Clock = std::chrono::steady_clock;

// The translations a description needs, all in UTF-8.
struct Words {
  // A button's label ("_Ja", "はい(_Y)"), from `Button::label`.
  std::string (*buttonLabel)(const char* english) = nullptr;
  // One of quivo's own texts, its "%s" not yet filled in.
  std::string (*ownText)(const char* english) = nullptr;
  // `utf8` in the charset of the process's standard error.
  std::string (*toLocale)(std::string_view utf8) = nullptr;
  // One of the words GTK's own dialogs say ("Question"), from GTK's catalog;
  // none: the English.
  std::string (*toolkitText)(const char* english) = nullptr;
};

struct ShownButton {
  int id = 0;           // the Win32 button code it answers with
  std::string label;    // translated, its key marked by an underscore as GTK writes it
  char32_t letter = 0;  // the key that answers it (box/letters.h); 0: none
};

// The keys that page through a message that scrolls, as each toolkit names
// them, and what they do.
enum class NavigationKey { kPageUp, kPageDown, kHome, kEnd, kOther };
enum class Scroll { kNone, kPageBack, kPageForward, kToStart, kToEnd };

// Page Up and Page Down alone, Ctrl+Home and Ctrl+End: the focus stays on
// the buttons, so the dialog takes these keys for the message.
Scroll ScrollFor(NavigationKey key, bool control, bool otherModifiers);

// The share of the monitor's work area that the message may fill before it
// scrolls; the rest leaves room for the icon, the buttons and a title bar.
inline constexpr double kMessageShare = 0.6;

// Whether `text` may fit in a label of `rows` rows and is worth measuring as
// one: no more lines than rows, and no more than 256 bytes per row, which
// no label holds however narrow the characters (measuring such text as a
// label takes time that grows with the square of its length).
bool MayFitInLabel(std::string_view text, std::size_t rows);

// The whole seconds left at `now` before `deadline`, rounded up: a box that
// is still up has time left, and says so; 0 only once it has come.
int SecondsLeft(Clock::time_point deadline, Clock::time_point now);

// The time left as the box shows it, and when to show it again: the moment
// the number changes, so that it steps in time with quivo's clock.
struct TimeLeft {
  std::string text;                               // "Closes in 9 s", UTF-8
  std::optional<std::chrono::milliseconds> next;  // none from the last second on
};

// The window types a box kept on top asks an X11 window manager for
// (_NET_WM_WINDOW_TYPE), the first it knows counting: KWin keeps a window
// that is kept above under a fullscreen window that has the focus, but a
// critical notification above it too; the others take the dialog.
inline constexpr const char* kTopmostWindowTypes[] = {
    "_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DIALOG"};

// A reason is a sentence, which quivo reads only so far: a display name
// longer than this is cut, between characters, and marked "...".
inline constexpr std::size_t kLongestDisplayName = 256;

// The whole box as text, in the layout of Windows' own boxes, so that an
// error can be pasted into a ticket: the title, the message and the buttons
// between rules of 27 dashes, the labels without their key's mark, in
// Windows' order, each followed by three spaces.
std::string CopyText(std::string_view title, std::string_view message,
                     std::span<const ShownButton> windowsOrder);

struct Description {
  Model model;
  // The icon's name in the desktop's icon theme; nullptr for no icon.
  const char* iconName = nullptr;
  // What a screen reader calls the icon, as GTK's message boxes name theirs
  // ("Question"); empty for no icon.
  std::string iconTitle;
  std::vector<ShownButton> windowsOrder;  // the order the copy lists them in
  std::vector<ShownButton> desktopOrder;  // the affirmative one on the right
  std::optional<Clock::time_point> deadline;
  // The seconds asked for, where the count starts: quivo's deadline falls on
  // a whole second of its clock, up to a second past the time asked for, and
  // a count to it alone would start one higher. 0: none.
  int countFrom = 0;
  std::string closesIn;  // "Closes in %s s", translated: the time left's words
  // What ends a box other than its buttons, said to quivo (UTF-8).
  std::string displayLost;      // "the connection to the display was lost"
  std::string windowDestroyed;  // "another program destroyed the box's window"
  std::string cannotOpen;       // "cannot open display \"NAME\""
  // The line on standard error when the box cannot be kept on top, in the
  // charset of standard error.
  std::string notOnTopLine;

  // The button `key` answers (box/letters.h); 0 for none.
  int AnsweredBy(char32_t key) const;
  TimeLeft TimeLeftAt(Clock::time_point now) const;
  // What Ctrl+C puts on the clipboard (CopyText below), made when it is
  // asked for: a message of tens of megabytes is not held twice for a copy
  // nobody makes.
  std::string CopyOf(std::string_view title, std::string_view message) const {
    return CopyText(title, message, windowsOrder);
  }
};

// `display`: the display the box is meant for, as the environment names it
// (Wayland's first); `countFrom`: the seconds asked for (0: none).
Description Describe(const Model& model, std::optional<Clock::time_point> deadline,
                     std::string_view display, const Words& words, int countFrom = 0);

}  // namespace quivo::box
