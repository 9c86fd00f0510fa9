/*
 * Turns a box's model, its deadline and a set of word lookups into finished buttons and texts that
 * a toolkit only has to draw. Describe does the translating once, up front, and the later calls on
 * its result read what it stored: the countdown text, the button a key answers and the copied
 * text. The rest are small rules without state, for scrolling keys and for long messages. Time
 * comes in as an argument, so the same moment gives the same answer.
 */
#include "box/description.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "fill_in/fill_in.h"
#include "utf8/utf8.h"

namespace quivo::box {

namespace {

const char* IconName(Icon icon) {
  switch (icon) {
    case Icon::kStop:
      return "dialog-error";
    case Icon::kQuestion:
      return "dialog-question";
    case Icon::kWarning:
      return "dialog-warning";
    case Icon::kInformation:
      return "dialog-information";
    case Icon::kNone:
      break;
  }
  return nullptr;
}

// Gives the English word, which Describe then translates. The null for no icon must be tested
// before it reaches a std::string, and Describe does so.
const char* IconTitle(Icon icon) {
  switch (icon) {
    case Icon::kStop:
      return "Error";
    case Icon::kQuestion:
      return "Question";
    case Icon::kWarning:
      return "Warning";
    case Icon::kInformation:
      return "Information";
    case Icon::kNone:
      break;
  }
  return nullptr;
}

// Whether `text` has more than `limit` lines; stops counting there.
bool MoreLinesThan(std::string_view text, std::size_t limit) {
  // Text without a line feed is already one line, and a final line feed opens another, empty one:
  // "a\nb\n" counts 3 and so exceeds a limit of 2.
  std::size_t lines = 1;
  for (const char* p = text.data(); lines <= limit;) {
    const std::size_t left = text.size() - static_cast<std::size_t>(p - text.data());
    p = static_cast<const char*>(std::memchr(p, '\n', left));
    if (p == nullptr) return false;
    ++p;
    ++lines;
  }
  return true;
}

std::string CutDisplayName(std::string_view name) {
  if (name.size() <= kLongestDisplayName) return std::string(name);
  std::size_t end = 0;
  while (end < name.size()) {
    const std::size_t length = utf8::CharLength(name, end);
    // A character that would cross the limit is left out whole: two bytes starting at 255 would
    // end at 257, so the cut falls at 255. The dots come on top of the limit.
    if (end + length > kLongestDisplayName) break;
    end += length;
  }
  return std::string(name.substr(0, end)) + "...";
}

std::string Line(const Words& words, const char* english,
                 std::initializer_list<std::string_view> values = {}) {
  return FillIn(words.ownText(english), english, values);
}

}  // namespace

Scroll ScrollFor(NavigationKey key, bool control, bool otherModifiers) {
  // Ctrl has its own parameter: a caller that counted it here too would lose Ctrl+Home and
  // Ctrl+End.
  if (otherModifiers) return Scroll::kNone;
  switch (key) {
    case NavigationKey::kPageUp:
      return control ? Scroll::kNone : Scroll::kPageBack;
    case NavigationKey::kPageDown:
      return control ? Scroll::kNone : Scroll::kPageForward;
    case NavigationKey::kHome:
      return control ? Scroll::kToStart : Scroll::kNone;
    case NavigationKey::kEnd:
      return control ? Scroll::kToEnd : Scroll::kNone;
    case NavigationKey::kOther:
      break;
  }
  return Scroll::kNone;
}

bool MayFitInLabel(std::string_view text, std::size_t rows) {
  constexpr std::size_t kMostBytesPerRow = 256;
  // The size test comes first, so the line scan never runs over more than rows * 256 bytes: for 10
  // rows, 2561 bytes are refused unread.
  return text.size() <= rows * kMostBytesPerRow && !MoreLinesThan(text, rows);
}

int SecondsLeft(Clock::time_point deadline, Clock::time_point now) {
  if (now >= deadline) return 0;
  const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

int Description::AnsweredBy(char32_t key) const {
  std::vector<KeyedButton> keyed;
  for (const ShownButton& button : windowsOrder) keyed.push_back({button.id, button.letter});
  // The qualifier is needed: inside this method the plain name finds the member, which hides the
  // free function.
  return box::AnsweredBy(keyed, key);
}

TimeLeft Description::TimeLeftAt(Clock::time_point now) const {
  if (!deadline) return {};
  // With 10 s asked for and 10.6 s to go, this is 11 and the box shows 10.
  const int left = SecondsLeft(*deadline, now);
  // Never above the time asked for, and never 0 while the box is up: the
  // box goes as the count would reach it.
  const int number = std::max(countFrom > 0 ? std::min(left, countFrom) : left, 1);
  TimeLeft shown{FillIn(closesIn, "Closes in %s s", {std::to_string(number)}), std::nullopt};
  if (left > 1) {
    // The first moment at which the number is one less.
    const auto untilNext = (*deadline - now) % std::chrono::seconds(1);
    // With 8.2007 s left the box shows 9. The remainder floors to 200 ms, when 8.0007 s would
    // still round up to 9; the extra millisecond gets past that. It also keeps the wait above zero
    // when a whole number of seconds is left.
    shown.next =
        std::chrono::floor<std::chrono::milliseconds>(untilNext) + std::chrono::milliseconds(1);
  }
  return shown;
}

// The button, own-text and locale lookups are called unchecked, so they must be set; only
// toolkitText may be null.
Description Describe(const Model& model, std::optional<Clock::time_point> deadline,
                     std::string_view display, const Words& words, int countFrom) {
  Description description;
  description.model = model;
  description.countFrom = countFrom;
  description.iconName = IconName(model.icon);
  if (const char* title = IconTitle(model.icon)) {
    description.iconTitle = words.toolkitText != nullptr ? words.toolkitText(title) : title;
  }
  const auto shown = [&](const Button& button) {
    ShownButton each{button.id, words.buttonLabel(button.label), 0};
    // The key is taken from the translated label, so it follows the language.
    each.letter = LetterOf(each.label);
    return each;
  };
  for (const Button& button : model.WindowsOrder())
    description.windowsOrder.push_back(shown(button));
  for (const Button& button : model.DesktopOrder())
    description.desktopOrder.push_back(shown(button));
  description.deadline = deadline;
  // TRANSLATORS: The seconds left before a box with a timeout closes by itself.
  description.closesIn = words.ownText("Closes in %s s");
  // TRANSLATORS: Why a box that was up went away without an answer.
  description.displayLost = Line(words, "the connection to the display was lost");
  description.windowDestroyed = Line(words, "another program destroyed the box's window");
  // TRANSLATORS: The display's name, as DISPLAY or WAYLAND_DISPLAY gives it.
  description.cannotOpen = Line(words, "cannot open display \"%s\"", {CutDisplayName(display)});
  description.notOnTopLine =
      "quivo: " +
      words.toLocale(Line(words,
                          // TRANSLATORS: A note of the box's, after "quivo: ", when -top cannot be
                          // honoured.
                          "this desktop offers no way to keep the box on top; it is shown as a "
                          "normal window")) +
      "\n";
  return description;
}

std::string CopyText(std::string_view title, std::string_view message,
                     std::span<const ShownButton> windowsOrder) {
  constexpr std::string_view kRule = "---------------------------\n";
  std::string copy;
  // The four rules and three line feeds take 115 of the 256 spare bytes, the rest being for
  // labels; longer labels only make the string grow.
  copy.reserve(title.size() + message.size() + 256);
  copy.append(kRule).append(title).append("\n").append(kRule);
  copy.append(message).append("\n").append(kRule);
  for (const ShownButton& button : windowsOrder)
    copy.append(WithoutMark(button.label)).append("   ");
  copy.append("\n").append(kRule);
  return copy;
}

}  // namespace quivo::box
