// The one record of a run: everything the command line decided, filled by
// the interpretation stages and read by the delivery.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win32_codes/win32_codes.h"

namespace quivo {

inline constexpr int kExitPositive = 0;  // OK, Yes, Retry; help shown
inline constexpr int kExitNegative = 1;  // No, Ignore
inline constexpr int kExitCancel = 2;    // Cancel, Abort
inline constexpr int kExitParameterError = 128;
inline constexpr int kExitExecutionError = 129;
inline constexpr int kExitTimeout = 255;

// The title of a box that no option gave one.
inline constexpr std::string_view kDefaultTitle = "quivo";

// The timeout that `-time` takes when no number follows it.
inline constexpr int kDefaultTimeout = 60;

enum class OutputMode { kAsk = 0, kShow = 1, kConsole = 2 };

// The part of the command line not yet consumed, in the form the system
// handed it over. A raw line (Windows) is split by quivo itself, and what is
// left after the options is the message as typed. Arguments that a shell has
// already split (Linux) are one token each, whatever they hold, and what is
// left is the message with one space between them.
//
// The raw line is a position in one buffer rather than a string of its own,
// so that taking tokens off the front costs nothing per token however long
// the line is.
class RemainingLine {
 public:
  RemainingLine() = default;
  explicit RemainingLine(std::string rawLine) : text_(std::move(rawLine)) {}
  explicit RemainingLine(std::vector<std::string> arguments)
      : arguments_(std::move(arguments)), split_(true) {}

  bool IsRawLine() const { return !split_; }
  bool Empty() const { return split_ ? next_ >= arguments_.size() : pos_ >= text_.size(); }
  // Whether the next token starts with `c`.
  bool StartsWith(char c) const;

  // What is left as one text: the rest of a raw line as typed, or the
  // arguments joined by single spaces.
  std::string Text() const;

  // Makes what is left the one text `text`.
  void Assign(std::string text);
  // Leaves nothing.
  void Clear();

  // Puts `token` back in front, to be taken next: on a raw line with a space
  // after it (just `token` when the line is empty). An empty token is put
  // back as nothing, so that an empty option argument does not end the
  // options. A token that was just taken off the front of a raw line fits
  // where it came from, so this reuses the buffer instead of copying the rest.
  void PutBack(std::string_view token);

  // Raw line only: the unconsumed rest, and the steps the tokenizer takes.
  std::string_view View() const { return std::string_view(text_).substr(pos_); }
  void Advance(std::size_t count) { pos_ += count; }
  void TruncateTo(std::size_t length) { text_.resize(pos_ + length); }

  // Arguments only: takes the next argument whole.
  std::string TakeArgument();

 private:
  std::string text_;
  std::size_t pos_ = 0;
  std::vector<std::string> arguments_;
  std::size_t next_ = 0;
  bool split_ = false;
};

struct Request {
  std::string programName;
  RemainingLine remaining;
  std::string message;
  std::string title = std::string(kDefaultTitle);
  int titleRank = 0;
  uint32_t buttons = kMbOk;
  uint32_t icon = kMbIconInformation;
  uint32_t topmost = 0;
  int32_t timeout = -1;
  OutputMode mode = OutputMode::kAsk;
  int presetExitCode = kExitParameterError;
  bool fromFile = false;
  bool randomTitle = false;
};

// Title ranks: the source that set the current title.
inline constexpr int kRankDefault = 0;
inline constexpr int kRankIcon = 1;
inline constexpr int kRankRandom = 3;  // a random title replaces ranks below this
inline constexpr int kRankExplicit = 4;
inline constexpr int kRankHelp = 5;

inline uint32_t StyleWord(const Request& request) {
  return request.topmost | request.icon | request.buttons;
}

}  // namespace quivo
