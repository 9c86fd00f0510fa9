/*
 * Stands in for the real box: ShowBox displays nothing, but records what it was given, waits, and
 * returns the outcome a script chose. The script is the one passed to SetBoxScript or, if there
 * was none, is read from the environment at each box. One mutex guards script and record; it is
 * released during the wait, so LastBox can look at a box that is still up.
 */
#include "scripted_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "win32_codes/win32_codes.h"

namespace quivo::testing {

namespace {

std::mutex mutex;
bool scripted = false;
BoxScript script;
BoxRecord record;

// Returns a copy, so a script set while a box is up affects only later boxes. Once SetBoxScript
// has run, the environment is ignored for the rest of the process.
BoxScript CurrentScript() {
  std::lock_guard<std::mutex> lock(mutex);
  if (scripted) return script;
  BoxScript fromEnvironment;
  if (const char* answer = std::getenv("QUIVO_TEST_BOX_ANSWER")) {
    if (std::strcmp(answer, "never") == 0) {
      fromEnvironment.never = true;
    } else if (std::strcmp(answer, "lose") == 0) {
      fromEnvironment.lose = true;
    } else if (std::strcmp(answer, "program-fail") == 0) {
      fromEnvironment.programFail = true;
    } else {
      // "6" answers 6; text that is no number gives 0.
      fromEnvironment.answer = std::atoi(answer);
    }
  }
  if (const char* delay = std::getenv("QUIVO_TEST_BOX_DELAY_MS")) {
    fromEnvironment.delayMs = std::atoi(delay);
  }
  return fromEnvironment;
}

// One record a line group, lengths first, so any bytes survive:
//   box <style hex> <caption length> <text length>\n<caption><text>\n
void Log(const char* kind, uint32_t style, const std::string& caption, const std::string& text) {
  const char* path = std::getenv("QUIVO_TEST_BOX_LOG");
  if (path == nullptr) return;
  FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return;
  // Caption "quivo" and text "hi" with style 0x24 give "box 24 5 2", a newline, then "quivohi".
  std::fprintf(file, "%s %x %zu %zu\n", kind, style, caption.size(), text.size());
  std::fwrite(caption.data(), 1, caption.size(), file);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

// Waits `ms` (-1: for ever) or until `deadline`, whichever comes first;
// false when the deadline came.
bool WaitBefore(platform::Deadline deadline, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Tested before the delay, so a deadline already past wins even over a delay of 0.
    if (deadline && platform::Clock::now() >= *deadline) return false;
    // With -1, `end` is already past; the sign test is what keeps the wait going.
    if (ms >= 0 && std::chrono::steady_clock::now() >= end) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void SetBoxScript(const BoxScript& newScript) {
  std::lock_guard<std::mutex> lock(mutex);
  scripted = true;
  script = newScript;
  record = BoxRecord();
}

BoxRecord LastBox() {
  std::lock_guard<std::mutex> lock(mutex);
  return record;
}

}  // namespace quivo::testing

namespace quivo::platform {

using namespace quivo::testing;

BoxOutcome ShowBox(std::string text, const std::string& caption, uint32_t style, Deadline deadline,
                   int /*timeout*/) {
  const BoxScript current = CurrentScript();
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++record.shown;
    record.text = text;
    record.caption = caption;
    record.style = style;
    // Whole seconds, rounded down: 12.9 is recorded as 12. 0 stands for no deadline.
    record.deadline =
        deadline ? std::chrono::floor<std::chrono::seconds>(deadline->time_since_epoch()).count()
                 : 0;
    record.shownAt = MonotonicSeconds();
  }
  // Returns before the wait, so delay and deadline play no part, yet the box already counts in
  // `shown`.
  if (current.programFail) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++record.failBoxes;
    }
    Log("fail", 0x10, "quivo", "program fail");
    return {BoxOutcome::Kind::kProgramFail, kIdOk, {}};
  }
  Log("box", style, caption, text);
  if (!WaitBefore(deadline, current.never ? -1 : current.delayMs)) {
    std::lock_guard<std::mutex> lock(mutex);
    ++record.abandoned;
    return {BoxOutcome::Kind::kTimedOut, 0, {}};
  }
  // A lost box, as the real ones report it: no button.
  if (current.lose) return {BoxOutcome::Kind::kLost, 0, "the scripted box was lost"};
  // Any number, so that the runner's handling of codes that are no button is
  // tested too.
  return {BoxOutcome::Kind::kAnswered, current.answer, {}};
}

}  // namespace quivo::platform
