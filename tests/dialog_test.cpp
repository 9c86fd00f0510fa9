#include "dialog/dialog.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fill_in/fill_in.h"
#include "scripted_box.h"

namespace quivo {
namespace {

using quivo::testing::BoxScript;
using quivo::testing::LastBox;
using quivo::testing::SetBoxScript;

Request BoxRequest(OutputMode mode, int preset) {
  Request request;
  request.message = "続けますか？";
  request.title = "確認";
  request.buttons = kMbYesNoCancel;
  request.icon = kMbIconQuestion;
  request.topmost = kMbTopmost;
  request.mode = mode;
  request.presetExitCode = preset;
  return request;
}

TEST(RunDialog, AnswerBecomesTheExitCodeInAskModeOnly) {
  const struct {
    int button;
    int askCode;
  } cases[] = {
      {kIdOk, 0},     {kIdYes, 0},   {kIdRetry, 0}, {kIdNo, 1}, {kIdIgnore, 1},
      {kIdCancel, 2}, {kIdAbort, 2}, {0, 128},      {-1, 128},  {8, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    SetBoxScript(BoxScript{.answer = c.button});
    EXPECT_EQ(RunDialog(BoxRequest(OutputMode::kAsk, 128)), c.askCode);
    // In mode Show the answer is ignored.
    SetBoxScript(BoxScript{.answer = c.button});
    EXPECT_EQ(RunDialog(BoxRequest(OutputMode::kShow, 129)), 129);
  }
}

TEST(RunDialog, BoxIsAskedForTextCaptionAndStyle) {
  SetBoxScript(BoxScript{.answer = kIdYes});
  RunDialog(BoxRequest(OutputMode::kAsk, 128));
  const auto box = LastBox();
  EXPECT_EQ(box.shown, 1);
  EXPECT_EQ(box.text, "続けますか？");
  EXPECT_EQ(box.caption, "確認");
  EXPECT_EQ(box.style, 0x40023u);
  EXPECT_EQ(box.abandoned, 0);
}

// The box is told the moment the runner gives up on it, so it can show the
// time left: the whole-second clock past the timeout, n to n + 1 seconds
// after the box was asked for. A timeout that never ends the wait is no
// deadline.
TEST(RunDialog, BoxIsToldTheDeadline) {
  const struct {
    int timeout;
    bool deadline;
  } cases[] = {{-1, false}, {0, false}, {1, true}, {30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    SetBoxScript(BoxScript{.answer = kIdYes});
    Request request = BoxRequest(OutputMode::kAsk, 128);
    request.timeout = c.timeout;
    EXPECT_EQ(RunDialog(request), 0);
    const auto box = LastBox();
    if (!c.deadline) {
      EXPECT_EQ(box.deadline, 0);
      continue;
    }
    // Asked for in the same second as the runner's start, or just after it.
    EXPECT_GE(box.deadline - box.shownAt, c.timeout);
    EXPECT_LE(box.deadline - box.shownAt, c.timeout + 1);
  }
}

TEST(RunDialog, UnansweredBoxTimesOutWith255) {
  SetBoxScript(BoxScript{.never = true});
  Request request = BoxRequest(OutputMode::kAsk, 128);
  request.timeout = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunDialog(request), 255);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_EQ(LastBox().abandoned, 1);
}

TEST(RunDialog, AnswerBeforeTheTimeoutWins) {
  SetBoxScript(BoxScript{.answer = kIdNo, .delayMs = 300});
  Request request = BoxRequest(OutputMode::kAsk, 128);
  request.timeout = 5;
  EXPECT_EQ(RunDialog(request), 1);
  EXPECT_EQ(LastBox().abandoned, 0);
}

TEST(RunDialog, LostBoxEndsWithThePresetCode) {
  SetBoxScript(BoxScript{.lose = true});
  EXPECT_EQ(RunDialog(BoxRequest(OutputMode::kAsk, 128)), 128);
  SetBoxScript(BoxScript{.lose = true});
  EXPECT_EQ(RunDialog(BoxRequest(OutputMode::kShow, 0)), 0);
}

// Nothing could be started to show the box: the "program fail" box stood
// in its place, and the execution error's code wins over the answer and the
// mode.
TEST(RunDialog, ProgramFailEndsWith129) {
  for (const OutputMode mode : {OutputMode::kAsk, OutputMode::kShow}) {
    SCOPED_TRACE(mode == OutputMode::kAsk ? "Ask" : "Show");
    SetBoxScript(BoxScript{.programFail = true});
    EXPECT_EQ(RunDialog(BoxRequest(mode, 0)), 129);
    EXPECT_EQ(LastBox().failBoxes, 1);
  }
}

// A line of quivo's own with its values put in, from a translation that may
// not fit the code: such a translation is not used.
TEST(FillIn, TakesOnlyATranslationThatTakesTheValues) {
  const struct {
    const char* name;
    const char* format;
    const char* english;
    std::vector<std::string> values;
    std::string filled;
  } cases[] = {
      {"plain",
       "nicht genügend Arbeitsspeicher",
       "out of memory",
       {},
       "nicht genügend Arbeitsspeicher"},
      {"in order", "%s, und %s", "%s, and %s", {"a", "b"}, "a, und b"},
      {"by number", "%2$s、%1$s", "%s, %s", {"a", "b"}, "b、a"},
      {"a percent sign", "100%% %s", "%s", {"x"}, "100% x"},
      {"values are not formats", "[%s]", "[%s]", {"%s%n%d"}, "[%s%n%d]"},
      // Translations that do not fit: the English line.
      {"a directive of another kind", "%d s", "%s s", {"9"}, "9 s"},
      {"a value too many", "%s %s", "%s", {"a"}, "a"},
      {"a value left out", "nothing", "%s here", {"a"}, "a here"},
      {"a number out of range", "%3$s", "%s", {"a"}, "a"},
      {"a lone percent sign at the end", "%s %", "%s", {"a"}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string filled;
    switch (c.values.size()) {
      case 0:
        filled = FillIn(c.format, c.english);
        break;
      case 1:
        filled = FillIn(c.format, c.english, {c.values[0]});
        break;
      default:
        filled = FillIn(c.format, c.english, {c.values[0], c.values[1]});
        break;
    }
    EXPECT_EQ(filled, c.filled);
  }
}

// The line for a box that nobody could see names the box, so that the log
// of an unattended run shows what it was for; the default title says
// nothing that "quivo:" does not.
TEST(CannotShowLine, NamesTheBoxNobodySaw) {
  const std::string why = "no display";
  const struct {
    const char* name;
    Request request;
    std::string line;
  } cases[] = {
      {"default title", Request{}, "quivo: cannot show the message box: no display\n"},
      {"a title",
       [] {
         Request r;
         r.title = "Backup";
         r.titleRank = kRankExplicit;
         return r;
       }(),
       "quivo: cannot show the message box: no display; the box: \"Backup\"\n"},
      {"a file that cannot be read",
       [] {
         Request r;
         r.title = "ファイル処理エラー ： a.txt";
         r.titleRank = kRankHelp;
         r.presetExitCode = kExitExecutionError;
         r.mode = OutputMode::kShow;
         r.message = "Permission denied";
         return r;
       }(),
       "quivo: cannot show the message box: no display; the box: \"ファイル処理エラー ： a.txt\", "
       "\"Permission denied\"\n"},
      // The usage text is no system's text: the title alone.
      {"a missing file",
       [] {
         Request r;
         r.title = "ファイルが見つかりません ： a.txt";
         r.titleRank = kRankHelp;
         r.presetExitCode = kExitParameterError;
         r.mode = OutputMode::kShow;
         r.message = "the usage text";
         return r;
       }(),
       "quivo: cannot show the message box: no display; the box: \"ファイルが見つかりません ： "
       "a.txt\"\n"},
      {"control characters stay on the line",
       [] {
         Request r;
         r.title = "a\nb\x1b[2J\t\x7f";
         return r;
       }(),
       "quivo: cannot show the message box: no display; the box: \"a^Jb^[[2J^I^?\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string title, text;
    NameUnseenBox(c.request, title, text);
    EXPECT_EQ(CannotShowLine(why, title, text), c.line);
  }
  // A reason from the box's program stays on the line too.
  EXPECT_EQ(CannotShowLine("no\nroom", "", ""), "quivo: cannot show the message box: no^Jroom\n");
}

}  // namespace
}  // namespace quivo
