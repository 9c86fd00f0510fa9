// How quivo and a graphical box's program (quivo-gtk, quivo-qt) talk over
// two pipes.
//
// quivo starts `PROGRAM REQUEST_FD REPLY_FD CATALOG_DIRECTORY` and reads
// records from the reply pipe, each a kind byte, text and a NUL: 'M' and the
// protocol's version (kVersion) once the program runs (its toolkit and
// libraries are loaded), then one of 'A' and the button code, 'N' and why no
// box could be shown (quivo then tries the next box), 'X' and why the box
// was lost. A reason is UTF-8. Only once the version
// is the one quivo speaks does quivo write its one request: 'B' and a
// `BoxRequest` followed by the message and the title. The request pipe
// closing before a whole request, or any other request, ends the program.
//
// quivo believes a reply only as far as it can check it: the whole reply
// fits in kReplyLimit bytes, and an answer is a button of the box it asked
// for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "box/model.h"
#include "posix/clock.h"

namespace quivo::protocol {

inline constexpr char kLoaded = 'M', kAnswer = 'A', kNotShown = 'N', kLost = 'X';
inline constexpr char kShowBox = 'B';

// Changes whenever the records or the requests do: a box's program of
// another version of quivo, left installed, is refused rather than misread.
inline constexpr std::string_view kVersion = "quivo-box 2";

// More than a reply of this protocol ever holds: a reason is a sentence,
// with at most a program's path in it.
inline constexpr std::size_t kReplyLimit = 8192;

// Both ends are built together, so the layout is the machine's own.
struct BoxRequest {
  uint32_t style;
  // The seconds -time asked for, where the count the box shows starts; 0:
  // none. A program that reads it as a reserved 0 counts to the deadline.
  uint32_t timeout;
  // The moment at which quivo gives up on the box and ends it, as the count
  // of the clock every process shares (posix/clock.h), in nanoseconds; 0:
  // never.
  int64_t deadline;
  uint64_t textLength;
  uint64_t captionLength;
};

// One record as it goes down the pipe.
std::string RecordBytes(char kind, std::string_view text);

void WriteRecord(int fd, char kind, const std::string& text);

struct Record {
  char kind = 0;
  std::string text;
};

// Reads the records of one reply from a pipe, kReplyLimit bytes at most in
// all, so that a program that floods the pipe cannot fill quivo's memory.
class ReplyReader {
 public:
  // `exitFd`, when given, becomes readable once the program has ended (a
  // pidfd): the pipe may stay open in a process the program left behind.
  explicit ReplyReader(int fd, int exitFd = -1) : fd_(fd), exitFd_(exitFd) {}

  enum class Result {
    kRecord,    // `record` holds the next one
    kEnd,       // the pipe closed, or the program ended; what came after the
                // last whole record is dropped
    kTooLong,   // the reply went past kReplyLimit before the next record ended
    kTimedOut,  // `deadline` came first
  };
  Result Next(Record& record, posix::Deadline deadline = std::nullopt);

 private:
  int fd_;
  int exitFd_;
  std::string pending_;  // bytes read that make no whole record yet
  std::size_t total_ = 0;
  bool overflowed_ = false;  // more than kReplyLimit bytes came
};

// The button that the text of an 'A' record names, when it is one that a
// box of `model` has; nothing for anything else (not a number, too large a
// number, a button the box does not have).
std::optional<int> AnswerOf(std::string_view text, const box::Model& model);

}  // namespace quivo::protocol
