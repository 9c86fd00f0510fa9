#include "dialog/dialog.h"

#include <algorithm>
#include <chrono>

#include "fill_in/fill_in.h"
#include "platform/platform.h"

namespace quivo {

int AnswerCode(int button, int preset) {
  switch (button) {
    case kIdOk:
    case kIdYes:
    case kIdRetry:
      return kExitPositive;
    case kIdNo:
    case kIdIgnore:
      return kExitNegative;
    case kIdCancel:
    case kIdAbort:
      return kExitCancel;
    default:
      return preset;
  }
}

namespace {

// At most `most` characters of `text`, cut between two of them, and an
// ellipsis where something was left out.
std::string Shortened(std::string_view text, std::size_t most) {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < most; ++count) {
    pos += platform::CharLength(text, pos);
  }
  std::string shortened(text.substr(0, pos));
  if (pos < text.size()) {
    // Where the encoding has no ellipsis, three dots say the same.
    const std::string ellipsis = platform::BuiltInText("\u2026");
    shortened += ellipsis == "?" ? "..." : ellipsis;
  }
  return shortened;
}

// A name for a box from a text: its first line that holds anything, cut
// where it is long.
std::string FirstLine(std::string_view text) {
  constexpr std::size_t kMostCharacters = 80;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  return Shortened(text.substr(start, end - start), kMostCharacters);
}

}  // namespace

void NameUnseenBox(const Request& request, std::string& title, std::string& text) {
  // A file that could not be read: its box's text is the system's reason.
  const bool fileError =
      request.presetExitCode == kExitExecutionError && request.titleRank == kRankHelp;
  // The line stays one line of a log, whatever the title and the text hold:
  // a title may be as long as the command line allows, and a system's text
  // may have lines of its own.
  constexpr std::size_t kMostTitleCharacters = 200;
  text = fileError ? FirstLine(request.message) : std::string();
  if (request.title != kDefaultTitle) {
    title = Shortened(request.title, kMostTitleCharacters);
  } else if (!fileError) {
    // The default title says nothing that "quivo:" does not: the message
    // says what the box was for.
    title = FirstLine(request.message);
  } else {
    title.clear();
  }
}

namespace {

std::string OwnLine(std::string_view english, std::initializer_list<std::string_view> values) {
  return FillIn(platform::OwnText(english), english, values);
}

// One of quivo's lines: the catalog's words and the values in them, which
// may come from the box's program or a script, shown on one line.
std::string QuivoLine(std::string_view text) {
  return "quivo: " + platform::OneLine(text) + "\n";
}

// `why`, and the box named by `title` and `text` where they are not empty.
std::string WithTheBox(const std::string& why, const std::string& title, const std::string& text) {
  if (!title.empty() && !text.empty()) {
    // TRANSLATORS: The same with the box's title and its text: the system's reason why a message
    // file could not be read.
    return OwnLine("%s; the box: \"%s\", \"%s\"", {why, title, text});
  }
  if (!title.empty() || !text.empty()) {
    // TRANSLATORS: After a reason why no box could be shown: the box that nobody saw, by its title,
    // so that the log of an unattended script shows what it was for.
    return OwnLine("%s; the box: \"%s\"", {why, title.empty() ? text : title});
  }
  return why;
}

}  // namespace

std::string CannotShowLine(const std::string& reason, const std::string& title,
                           const std::string& text) {
  // TRANSLATORS: quivo's own lines on standard error, each after "quivo: ". A reason (%s) is one of
  // quivo's texts, already translated.
  return QuivoLine(OwnLine("cannot show the message box: %s", {WithTheBox(reason, title, text)}));
}

std::string ProgramFailLine(const std::string& reason, const std::string& title,
                            const std::string& text) {
  // TRANSLATORS: Nothing could be started to show the box, not even a process for it.
  if (reason.empty()) return QuivoLine(WithTheBox(OwnLine("program fail", {}), title, text));
  return QuivoLine(OwnLine("program fail: %s", {WithTheBox(reason, title, text)}));
}

int RunDialog(Request request) {
  // The wait starts as the box is asked for; quivo gives up once the
  // whole-second clock has moved on by more than the timeout, so n to n + 1
  // seconds later, and the box counts down to that very moment.
  platform::Deadline deadline;
  if (request.timeout > 0) {
    deadline = platform::Clock::time_point(
        std::chrono::seconds(platform::MonotonicSeconds() + request.timeout + 1));
  }
  // What names the box if nobody sees it, before its text goes to the box.
  std::string unseenTitle, unseenText;
  NameUnseenBox(request, unseenTitle, unseenText);
  const platform::BoxOutcome outcome =
      platform::ShowBox(std::move(request.message), request.title, StyleWord(request), deadline,
                        std::max(request.timeout, 0));
  using Kind = platform::BoxOutcome::Kind;
  // An answer read once the deadline has passed came too late, however
  // early the box took it: quivo may have been stopped, or slow to look.
  if (outcome.kind == Kind::kAnswered && deadline && platform::Clock::now() >= *deadline) {
    return kExitTimeout;
  }
  switch (outcome.kind) {
    case Kind::kAnswered:
      return request.mode == OutputMode::kAsk ? AnswerCode(outcome.button, request.presetExitCode)
                                              : request.presetExitCode;
    case Kind::kTimedOut:
      return kExitTimeout;
    case Kind::kProgramFail:
      // The "program fail" box said it, unless it could not be shown either.
      if (outcome.button == 0) {
        platform::WriteError(ProgramFailLine(outcome.reason, unseenTitle, unseenText));
      }
      return kExitExecutionError;
    case Kind::kLost:
      // A box lost while it is up counts as a box that could not be shown:
      // the preset code, and the user learns why.
      platform::WriteError(QuivoLine(outcome.reason));
      return request.presetExitCode;
    case Kind::kNotShown:
      break;
  }
  platform::WriteError(CannotShowLine(outcome.reason, unseenTitle, unseenText));
  return request.presetExitCode;
}

}  // namespace quivo
