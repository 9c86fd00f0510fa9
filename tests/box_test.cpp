// The description every graphical box is drawn from, the model it is built
// on and the letters that answer its buttons: each checked here once, with
// words given by hand, rather than through a box on a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "box/description.h"
#include "box/letters.h"
#include "box/model.h"
#include "win32_codes/win32_codes.h"

namespace quivo::box {
namespace {

using namespace std::chrono_literals;

// French, whose "_Non" and "A_nnuler" share a letter, and a charset for
// standard error that the tests can see.
std::string FrenchLabel(const char* english) {
  // Built on the first call and kept. The keys include the underscore mark, so a label is found
  // only when asked for with its mark in the same place.
  static const std::map<std::string, std::string> kFrench = {
      {"_OK", "_Valider"},       {"_Cancel", "A_nnuler"},  {"_Yes", "_Oui"},       {"_No", "_Non"},
      {"_Abort", "_Abandonner"}, {"_Retry", "_Réessayer"}, {"_Ignore", "_Ignorer"}};
  const auto found = kFrench.find(english);
  return found != kFrench.end() ? found->second : english;
}

std::string FrenchText(const char* english) {
  if (std::strcmp(english, "Closes in %s s") == 0) return "Fermeture dans %s s";
  if (std::strcmp(english, "cannot open display \"%s\"") == 0) {
    return "impossible d'ouvrir l'écran « %s »";
  }
  // Other texts come back in English, which the test of the fixed texts relies on for the two it
  // expects untranslated.
  return english;
}

// Stands in for the charset conversion: the angle brackets show in a result which part went
// through it.
std::string Marked(std::string_view utf8) {
  return "<" + std::string(utf8) + ">";
}

const Words kFrench{FrenchLabel, FrenchText, Marked};
// Changes nothing, so that a test using it sees the English text as the description composed it.
const Words kEnglish{[](const char* english) { return std::string(english); },
                     [](const char* english) { return std::string(english); },
                     [](std::string_view utf8) { return std::string(utf8); }};

// An escape of 0 means that no button answers Escape: neither Abort/Retry/Ignore nor Yes/No has a
// Cancel or a lone OK to fall back on.
TEST(Model, EachButtonSetInBothOrdersWithItsDefaultAndEscape) {
  const struct {
    uint32_t style;
    std::vector<int> windows, desktop;
    int escape;
  } cases[] = {
      {kMbOk, {kIdOk}, {kIdOk}, kIdOk},
      {kMbOkCancel, {kIdOk, kIdCancel}, {kIdCancel, kIdOk}, kIdCancel},
      {kMbAbortRetryIgnore, {kIdAbort, kIdRetry, kIdIgnore}, {kIdAbort, kIdIgnore, kIdRetry}, 0},
      {kMbYesNoCancel, {kIdYes, kIdNo, kIdCancel}, {kIdCancel, kIdNo, kIdYes}, kIdCancel},
      {kMbYesNo, {kIdYes, kIdNo}, {kIdNo, kIdYes}, 0},
      {kMbRetryCancel, {kIdRetry, kIdCancel}, {kIdCancel, kIdRetry}, kIdCancel},
      // An unknown set is OK alone, as Windows shows it.
      {7, {kIdOk}, {kIdOk}, kIdOk},
      {kMbTypeMask, {kIdOk}, {kIdOk}, kIdOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    const Model model = ModelOf(c.style);
    std::vector<int> windows, desktop;
    for (const Button& button : model.WindowsOrder()) windows.push_back(button.id);
    for (const Button& button : model.DesktopOrder()) desktop.push_back(button.id);
    EXPECT_EQ(windows, c.windows);
    EXPECT_EQ(desktop, c.desktop);
    // In these cases the default is the first button in Windows order, even where desktop order
    // puts it last: for Yes/No/Cancel it is Yes.
    EXPECT_EQ(model.defaultId, c.windows.front());
    EXPECT_EQ(model.escapeId, c.escape);
    // Where there is an escape button, 0 must not pass for a button's id. The two sets without one
    // are asked about 102 instead, which is outside the button codes 1 to 7.
    EXPECT_FALSE(model.HasButton(c.escape == 0 ? kIdCancel + 100 : 0));
  }
}

// Combines icons with a button set and with the topmost flag to show that the other bits of the
// style do not disturb either result.
TEST(Model, IconAndTopmostFromTheirBitsAlone) {
  const struct {
    uint32_t style;
    Icon icon;
    const char* name;
  } cases[] = {
      {0, Icon::kNone, nullptr},
      {kMbIconStop, Icon::kStop, "dialog-error"},
      {kMbIconQuestion | kMbYesNo, Icon::kQuestion, "dialog-question"},
      {kMbIconExclamation | kMbTopmost, Icon::kWarning, "dialog-warning"},
      {kMbIconInformation, Icon::kInformation, "dialog-information"},
      {0x50, Icon::kNone, nullptr},  // no icon of the four
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    const Model model = ModelOf(c.style);
    EXPECT_EQ(model.icon, c.icon);
    // The expected value is taken from the style itself, so a new row needs no column for it.
    EXPECT_EQ(model.topmost, (c.style & kMbTopmost) != 0);
    const Description description = Describe(model, {}, "", kEnglish);
    if (c.name == nullptr) {
      EXPECT_EQ(description.iconName, nullptr);
    } else {
      EXPECT_STREQ(description.iconName, c.name);
    }
  }
}

// The key is a byte offset into the label with its marks, not a count of characters. In "はい(_Y)"
// the two kana take three bytes each, the parenthesis is byte 6 and the mark byte 7, so the key is
// 8. The letter comes back small whatever its case in the label, and is 0 when there is none; a
// mark at the very end is dropped from the shown text but marks nothing.
TEST(Letters, TheMarkedKeyOfALabel) {
  const struct {
    std::string_view label;
    std::size_t key;
    std::string shown;
    char32_t letter;
  } cases[] = {
      {"_Ja", 1, "Ja", U'j'},
      {"はい(_Y)", 8, "はい(Y)", U'y'},
      {"A_nnuler", 2, "Annuler", U'n'},
      {"_Réessayer", 1, "Réessayer", U'r'},
      {"__a_b", 4, "_ab", U'b'},  // a doubled underscore is one of its own
      {"none", std::string_view::npos, "none", 0},
      {"end_", std::string_view::npos, "end", 0},
      {"_\xC3", 1, "\xC3", 0},  // no whole character after the mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label));
    EXPECT_EQ(KeyPosition(c.label), c.key);
    EXPECT_EQ(WithoutMark(c.label), c.shown);
    EXPECT_EQ(LetterOf(c.label), c.letter);
  }
}

// Labels keep their underscore here, since the description hands them over still marked; only the
// letter is already worked out.
TEST(Description, ButtonsInBothOrdersWithTheirWordsAndKeys) {
  const Description description =
      Describe(ModelOf(kMbYesNoCancel | kMbIconQuestion), {}, "", kFrench);
  const auto labels = [](const std::vector<ShownButton>& buttons) {
    std::vector<std::string> all;
    for (const ShownButton& button : buttons) all.push_back(button.label);
    return all;
  };
  EXPECT_EQ(labels(description.windowsOrder),
            (std::vector<std::string>{"_Oui", "_Non", "A_nnuler"}));
  EXPECT_EQ(labels(description.desktopOrder),
            (std::vector<std::string>{"A_nnuler", "_Non", "_Oui"}));
  // Yes is first in Windows order and last in desktop order, so this checks that id and letter
  // move together with the label.
  EXPECT_EQ(description.desktopOrder.back().id, kIdYes);
  EXPECT_EQ(description.desktopOrder.back().letter, U'o');
  // Keys in either case; a letter two labels share answers neither.
  const struct {
    char32_t key;
    int button;
  } keys[] = {{U'o', kIdYes}, {U'O', kIdYes}, {U'n', 0}, {U'N', 0}, {U'x', 0}, {0, 0}};
  // "_Non" and "A_nnuler" both mark n, so n answers 0 rather than the first match, while o belongs
  // to "_Oui" alone. Key 0 must answer nothing as well, since 0 is also the letter of a label
  // without one.
  for (const auto& k : keys) {
    SCOPED_TRACE(static_cast<unsigned>(k.key));
    EXPECT_EQ(description.AnsweredBy(k.key), k.button);
  }
}

// The line feed inside the message is kept, and three spaces follow the last button as well as
// those between.
TEST(Description, CopyIsTheWholeBoxInWindowsOrderWithoutMarks) {
  const Description description = Describe(ModelOf(kMbOkCancel), {}, "", kFrench);
  EXPECT_EQ(description.CopyOf("Sauvegarde", "Deux\nlignes"),
            "---------------------------\n"
            "Sauvegarde\n"
            "---------------------------\n"
            "Deux\nlignes\n"
            "---------------------------\n"
            "Valider   Annuler   \n"
            "---------------------------\n");
}

// The missing brackets around cannotOpen show that it is translated but not converted, whereas the
// note is converted without its "quivo: " prefix and its line feed.
TEST(Description, FixedTextsTranslatedAndTheNoteInStandardErrorsCharset) {
  const Description description = Describe(ModelOf(kMbOk), {}, ":1", kFrench);
  EXPECT_EQ(description.cannotOpen, "impossible d'ouvrir l'écran « :1 »");
  EXPECT_EQ(description.displayLost, "the connection to the display was lost");
  EXPECT_EQ(description.windowDestroyed, "another program destroyed the box's window");
  EXPECT_EQ(description.notOnTopLine,
            "quivo: <this desktop offers no way to keep the box on top; it is shown as a "
            "normal window>\n");
}

// A long display name is cut once, between characters, for either box.
TEST(Description, LongDisplayNameCutBetweenCharacters) {
  // The limit is 256 bytes of the name, with the dots added after it, so 300 letters become 259
  // bytes. A character that would cross the limit is dropped whole: 255 letters and a two-byte
  // character make 257, so the cut falls at 255; 254 letters and a four-byte one make 258, so it
  // falls at 254.
  const struct {
    const char* name;
    std::string display;
    std::string shown;
  } cases[] = {
      {"short", "wayland-0", "wayland-0"},
      {"the longest whole", std::string(256, 'a'), std::string(256, 'a')},
      {"ascii", std::string(300, 'a'), std::string(256, 'a') + "..."},
      // "é" is two bytes: the 256th byte would fall inside the 128th.
      {"two-byte characters", std::string(255, 'a') + "\xC3\xA9" + "b",
       std::string(255, 'a') + "..."},
      {"four-byte characters", std::string(254, 'a') + "\xF0\x9F\x98\x80",
       std::string(254, 'a') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Description description = Describe(ModelOf(kMbOk), {}, c.display, kEnglish);
    EXPECT_EQ(description.cannotOpen, "cannot open display \"" + c.shown + "\"");
  }
}

// The number is the time left rounded up, and next is how long to wait before asking again. The
// waits expected here are the part of the time left beyond whole seconds, in whole milliseconds,
// plus one: at 250 ms, 9.75 s are left, so 750 + 1 = 751. The extra millisecond puts the next look
// past the change, not just before it.
TEST(Description, TimeLeftStepsWhenTheNumberChanges) {
  // Times are counted from the clock's zero point instead of the present, so the results do not
  // depend on when or how fast the test runs.
  const Clock::time_point start{};
  const Clock::time_point deadline = start + 10s;
  const Description description = Describe(ModelOf(kMbOk), deadline, "", kFrench);
  const struct {
    Clock::duration at;
    std::string text;
    std::optional<std::chrono::milliseconds> next;
  } cases[] = {
      {0s, "Fermeture dans 10 s", 1ms},  // a whole second: the next is just after it
      {1ns, "Fermeture dans 10 s", 1000ms},
      {250ms, "Fermeture dans 10 s", 751ms},
      {8s + 999ms, "Fermeture dans 2 s", 2ms},
      // The last second: the box goes as the count ends, and never says 0.
      {9s, "Fermeture dans 1 s", std::nullopt},
      {9s + 999ms, "Fermeture dans 1 s", std::nullopt},
      {10s, "Fermeture dans 1 s", std::nullopt},
      {11s, "Fermeture dans 1 s", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.count()) + " ns");
    const TimeLeft left = description.TimeLeftAt(start + c.at);
    EXPECT_EQ(left.text, c.text);
    EXPECT_EQ(left.next, c.next);
  }
  // Without a deadline there is no count to show, and the text is empty.
  EXPECT_EQ(Describe(ModelOf(kMbOk), {}, "", kFrench).TimeLeftAt(start).text, "");
}

// -time 5 asked at 3.4 s of quivo's whole-second clock: quivo gives up at 9 s.
TEST(Description, TheCountStartsAtTheTimeAskedFor) {
  const Clock::time_point start{};
  // The last argument is the highest number the count may show. At 3.4 s there are 5.6 s left,
  // which would round up to 6, but the text must say 5. From 4 s on the rounding alone gives the
  // number: at 4.5 s, 4.5 s are left and the text still says 5.
  const Description description = Describe(ModelOf(kMbOk), start + 9s, "", kFrench, 5);
  const struct {
    Clock::duration at;
    std::string text;
  } cases[] = {
      {3s + 400ms, "Fermeture dans 5 s"},  // asked: the first text
      {3s + 900ms, "Fermeture dans 5 s"},  // the box up half a second later
      {4s + 500ms, "Fermeture dans 5 s"}, {5s, "Fermeture dans 4 s"},
      {7s + 500ms, "Fermeture dans 2 s"}, {8s + 500ms, "Fermeture dans 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.count()) + " ns");
    EXPECT_EQ(description.TimeLeftAt(start + c.at).text, c.text);
  }
}

// A whole second stays as it is and a single nanosecond more counts as another: 1 s gives 1, 1 s
// and 1 ns give 2. A deadline already past gives 0, not a negative number.
TEST(Description, SecondsLeftRoundedUp) {
  const Clock::time_point deadline{100s};
  const struct {
    Clock::duration before;
    int left;
  } cases[] = {{100s, 100}, {1ns, 1}, {999ms, 1}, {1s, 1}, {1s + 1ns, 2}, {0s, 0}, {-5s, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before.count()) + " ns before");
    EXPECT_EQ(SecondsLeft(deadline, deadline - c.before), c.left);
  }
  // The farthest deadline the clock can express must stop at the largest int instead of
  // overflowing.
  EXPECT_EQ(SecondsLeft(Clock::time_point::max(), Clock::time_point{}), 2147483647);
}

// Both limits must hold: no more lines than rows, and no more than 256 bytes for each row taken
// together. The bytes are not counted line by line, so 512 bytes on one line pass with two rows (2
// * 256) and 513 do not. Empty text still counts as one line, which is why it fails with no rows.
TEST(Description, MessageMayFitInALabelByItsLinesAndBytes) {
  const struct {
    const char* name;
    std::string text;
    std::size_t rows;
    bool fits;
  } cases[] = {
      {"one line", "Hello", 1, true},
      {"as many lines as rows", "a\nb\nc", 3, true},
      {"one line more", "a\nb\nc\nd", 3, false},
      {"a line feed at the end starts a line", "a\nb\nc\n", 3, false},
      {"256 bytes a row", std::string(512, 'x'), 2, true},
      {"one byte more", std::string(513, 'x'), 2, false},
      {"no rows: one line is more", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MayFitInLabel(c.text, c.rows), c.fits);
  }
}

// Page keys scroll only without Control, Home and End only with it. When the other flag is set
// nothing scrolls, even for a combination that would scroll without it.
TEST(Description, PageKeysAloneAndWithControl) {
  using K = NavigationKey;
  const struct {
    K key;
    bool control, other;
    Scroll scroll;
  } cases[] = {
      {K::kPageUp, false, false, Scroll::kPageBack},
      {K::kPageDown, false, false, Scroll::kPageForward},
      {K::kHome, true, false, Scroll::kToStart},
      {K::kEnd, true, false, Scroll::kToEnd},
      {K::kPageUp, true, false, Scroll::kNone},
      {K::kHome, false, false, Scroll::kNone},  // Home alone belongs to the buttons
      {K::kEnd, true, true, Scroll::kNone},
      {K::kPageDown, false, true, Scroll::kNone},
      {K::kOther, true, false, Scroll::kNone},
  };
  for (const auto& c : cases) {
    // Packs the row into one number for the failure message: the lowest bit is other, the next is
    // control, and the rest is the key.
    SCOPED_TRACE(static_cast<int>(c.key) * 4 + c.control * 2 + c.other);
    EXPECT_EQ(ScrollFor(c.key, c.control, c.other), c.scroll);
  }
}

}  // namespace
}  // namespace quivo::box
