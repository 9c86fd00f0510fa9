// The scripted box that the tests link in place of the real one. It records
// what it was asked to show and answers as the test directs.
#pragma once

#include <cstdint>
#include <string>

namespace quivo::testing {

struct BoxScript {
  int answer = 1;            // the button code ShowBox answers with (0: none of the buttons)
  bool never = false;        // no answer: wait for the deadline, or forever
  bool lose = false;         // the box is lost while it is up
  bool programFail = false;  // nothing could be started to show it
  int delayMs = 0;           // wait this long before answering, unless the deadline comes first
};

struct BoxRecord {
  int shown = 0;
  std::string text;
  std::string caption;
  uint32_t style = 0;
  int64_t deadline = 0;  // as handed over, in platform::MonotonicSeconds; 0 for none
  int64_t shownAt = 0;   // platform::MonotonicSeconds when the box was asked for
  int failBoxes = 0;     // the "program fail" box shown in the box's place
  int abandoned = 0;     // given up at the deadline
};

// Replaces the script; without a call, the script comes from the
// environment (QUIVO_TEST_BOX_ANSWER: a number, "never", "lose" or
// "program-fail";
// QUIVO_TEST_BOX_DELAY_MS; QUIVO_TEST_BOX_LOG: a file that receives each
// record).
void SetBoxScript(const BoxScript& script);
BoxRecord LastBox();

}  // namespace quivo::testing
