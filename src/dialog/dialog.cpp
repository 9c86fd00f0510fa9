#include "dialog/dialog.h"

#include <chrono>
#include <memory>

#include "common/fill_in.h"
#include "platform/platform.h"

namespace quivo {

int AnswerCode(int button, int preset) {
  switch (button) {
    case IDOK:
    case IDYES:
    case IDRETRY:
      return kExitPositive;
    case IDNO:
    case IDIGNORE:
      return kExitNegative;
    case IDCANCEL:
    case IDABORT:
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

namespace {

void ReportNoAnswer(const DialogJob& job, const platform::BoxOutcome& outcome) {
  if (outcome.kind == platform::BoxOutcome::Kind::kLost) {
    platform::WriteError("quivo: " + OnOneLine(outcome.reason) + "\n");
  } else {
    platform::WriteError(CannotShowLine(outcome.reason, job.unseenTitle, job.unseenText));
  }
}

}  // namespace

int RunDialog(Request request) {
  // Shared, because on a timeout the worker outlives this call.
  auto job = std::make_shared<DialogJob>();
  NameUnseenBox(request, job->unseenTitle, job->unseenText);
  job->message = std::move(request.message);
  job->title = request.title;
  job->style = StyleWord(request);
  job->answer = request.presetExitCode;

  platform::PrepareBox();
  // The wait starts as the box is asked for; the runner gives up once the
  // whole-second clock has moved on by more than the timeout, so n to n + 1
  // seconds later, and the box counts down to that very moment.
  const int64_t start = platform::MonotonicSeconds();
  job->deadline = request.timeout > 0 ? start + request.timeout + 1 : 0;
  const bool started = platform::StartWorker([job] {
    const platform::BoxOutcome outcome =
        platform::ShowBox(job->message, job->title, job->style, job->deadline);
    if (outcome.kind == platform::BoxOutcome::Kind::kAnswered) {
      job->answer = AnswerCode(outcome.button, job->answer);
    } else if (!job->abandoned.load()) {
      // A box lost while it is up counts as a box that could not be shown:
      // the answer stays the preset, and the user learns why.
      ReportNoAnswer(*job, outcome);
    }
    job->done.store(1, std::memory_order_release);
    job->finished.release();
  });
  if (!started) {
    if (!platform::ShowFailBox()) platform::WriteError("quivo: program fail\n");
    return kExitExecutionError;
  }

  for (;;) {
    job->finished.try_acquire_for(std::chrono::milliseconds(kPollMilliseconds));
    // The timeout is tested first at every wake-up: an answer that arrives in
    // the same poll interval as the timeout is too late.
    if (job->deadline != 0 && platform::MonotonicSeconds() >= job->deadline) {
      job->abandoned.store(true);
      platform::AbandonBox();
      return kExitTimeout;
    }
    if (job->done.load(std::memory_order_acquire) == 1) {
      platform::FinishBox();
      return request.mode == OutputMode::kAsk ? job->answer : request.presetExitCode;
    }
  }
}

}  // namespace quivo
