#include "dialog/dialog.h"

#include <gtest/gtest.h>

#include <chrono>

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
  request.buttons = MB_YESNOCANCEL;
  request.icon = MB_ICONQUESTION;
  request.topmost = MB_TOPMOST;
  request.mode = mode;
  request.presetExitCode = preset;
  return request;
}

TEST(RunDialog, AnswerBecomesTheExitCodeInAskModeOnly) {
  const struct {
    int button;
    int askCode;
  } cases[] = {
      {IDOK, 0},     {IDYES, 0},   {IDRETRY, 0}, {IDNO, 1}, {IDIGNORE, 1},
      {IDCANCEL, 2}, {IDABORT, 2}, {0, 128},     {-1, 128}, {8, 128},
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
  SetBoxScript(BoxScript{.answer = IDYES});
  RunDialog(BoxRequest(OutputMode::kAsk, 128));
  const auto box = LastBox();
  EXPECT_EQ(box.shown, 1);
  EXPECT_EQ(box.text, "続けますか？");
  EXPECT_EQ(box.caption, "確認");
  EXPECT_EQ(box.style, 0x40023u);
  EXPECT_EQ(box.abandoned, 0);
}

// The box is told how long it may stay, so it can show the time left; a
// timeout that never ends the wait is no limit.
TEST(RunDialog, BoxIsToldTheTimeout) {
  const struct {
    int timeout;
    int boxTimeout;
  } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {30, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    SetBoxScript(BoxScript{.answer = IDYES});
    Request request = BoxRequest(OutputMode::kAsk, 128);
    request.timeout = c.timeout;
    EXPECT_EQ(RunDialog(request), 0);
    EXPECT_EQ(LastBox().timeout, c.boxTimeout);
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
  SetBoxScript(BoxScript{.answer = IDNO, .delayMs = 300});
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

}  // namespace
}  // namespace quivo
