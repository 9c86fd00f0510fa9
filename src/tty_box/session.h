// The terminal session under the prompt: the terminal opened, put in
// single-key mode and given back exactly once, whatever ends the prompt
// (an answer, the timeout, a signal, a stop and continue from job control).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quivo::tty_box {

// Who has the terminal.
enum class Session {
  kIdle,       // not ours (before the prompt, after it, abandoned)
  kAsking,     // ours, in single-key mode, waiting for a key
  kAnswered,   // ours; the key is read, the process has not ended yet
  kSuspended,  // given back while the process is stopped or in the background
  kResuming,   // being taken back by the continue signal's handler
};

enum class OpenResult { kOpened, kNoTerminal, kInBackground };

// Opens the controlling terminal, non-blocking: a terminal nobody reads must
// not hold us. A job in the background does not take the terminal from the
// one in front.
OpenResult OpenTerminal();
int TerminalFd();

// Takes the terminal: single-key mode without echo, the signal handlers,
// keys typed before the question discarded. `promptLine` is drawn again when
// the terminal is taken back after a stop.
void BeginPrompt(std::string promptLine);
Session CurrentSession();

// The worker's write: waits for room while the prompt is still wanted.
void WritePrompt(std::string_view text);

enum class AnswerResult { kTaken, kAbandoned, kStopped };
// Records that a key answered: `answerText` is written at the end of the
// prompt line when the process ends with the answer. kStopped: the process
// was stopped in the same moment, and the key counts as typed while stopped.
AnswerResult TakeAnswer(std::string answerText);

// The prompt is over, whichever way: the terminal is put back, and the
// answer shown when `showAnswer`. Only the first call acts.
void EndPrompt(bool showAnswer);

}  // namespace quivo::tty_box
