#include "dialog/dialog.h"

#include "common/fill_in.h"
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

void NameUnseenBox(const Request& request, std::string& title, std::string& text) {
  title = request.title != kDefaultTitle ? request.title : std::string();
  // A file that could not be read: its box's text is the system's reason.
  const bool fileError =
      request.presetExitCode == kExitExecutionError && request.titleRank == kRankHelp;
  text = fileError ? request.message : std::string();
}

namespace {

// Control characters (a line feed in a title among them) in caret notation,
// as quivo's lines show them on a terminal; every other byte as it is.
std::string OnOneLine(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('^');
      out.push_back(static_cast<char>(byte ^ 0x40));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string OwnLine(std::string_view english, std::initializer_list<std::string_view> values) {
  return FillIn(platform::OwnText(english), english, values);
}

}  // namespace

std::string CannotShowLine(const std::string& reason, const std::string& title,
                           const std::string& text) {
  // The reason may come from the box's program, and tell more than it should.
  std::string why = OnOneLine(reason);
  if (!title.empty() && !text.empty()) {
    why = OwnLine("%s; the box: \"%s\", \"%s\"", {why, OnOneLine(title), OnOneLine(text)});
  } else if (!title.empty() || !text.empty()) {
    why = OwnLine("%s; the box: \"%s\"", {why, OnOneLine(title.empty() ? text : title)});
  }
  return "quivo: " + OwnLine("cannot show the message box: %s", {why}) + "\n";
}

int RunDialog(Request request) {
  // The wait starts as the box is asked for; quivo gives up once the
  // whole-second clock has moved on by more than the timeout, so n to n + 1
  // seconds later, and the box counts down to that very moment.
  const int64_t deadline =
      request.timeout > 0 ? platform::MonotonicSeconds() + request.timeout + 1 : 0;
  // What names the box if nobody sees it, before its text goes to the box.
  std::string unseenTitle, unseenText;
  NameUnseenBox(request, unseenTitle, unseenText);
  const platform::BoxOutcome outcome =
      platform::ShowBox(std::move(request.message), request.title, StyleWord(request), deadline);
  using Kind = platform::BoxOutcome::Kind;
  switch (outcome.kind) {
    case Kind::kAnswered:
      return request.mode == OutputMode::kAsk ? AnswerCode(outcome.button, request.presetExitCode)
                                              : request.presetExitCode;
    case Kind::kTimedOut:
      return kExitTimeout;
    case Kind::kProgramFail:
      if (outcome.button == 0) platform::WriteError("quivo: program fail\n");
      return kExitExecutionError;
    case Kind::kLost:
      // A box lost while it is up counts as a box that could not be shown:
      // the preset code, and the user learns why.
      platform::WriteError("quivo: " + OnOneLine(outcome.reason) + "\n");
      return request.presetExitCode;
    case Kind::kNotShown:
      break;
  }
  platform::WriteError(CannotShowLine(outcome.reason, unseenTitle, unseenText));
  return request.presetExitCode;
}

}  // namespace quivo
