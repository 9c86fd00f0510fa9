#include "dialog/dialog.h"

#include <chrono>
#include <memory>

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

namespace {

void ReportNoAnswer(const platform::BoxOutcome& outcome) {
  if (outcome.kind == platform::BoxOutcome::Kind::kLost) {
    platform::WriteError("quivo: " + outcome.reason + "\n");
  } else {
    platform::WriteError("quivo: cannot show the message box: " + outcome.reason + "\n");
  }
}

}  // namespace

int RunDialog(const Request& request) {
  // Shared, because on a timeout the worker outlives this call.
  auto job = std::make_shared<DialogJob>();
  job->message = request.message;
  job->title = request.title;
  job->style = StyleWord(request);
  job->timeout = request.timeout > 0 ? request.timeout : 0;
  job->answer = request.presetExitCode;

  platform::PrepareBox();
  const bool started = platform::StartWorker([job] {
    const platform::BoxOutcome outcome =
        platform::ShowBox(job->message, job->title, job->style, job->timeout);
    if (outcome.kind == platform::BoxOutcome::Kind::kAnswered) {
      job->answer = AnswerCode(outcome.button, job->answer);
    } else if (!job->abandoned.load()) {
      // A box lost while it is up counts as a box that could not be shown:
      // the answer stays the preset, and the user learns why.
      ReportNoAnswer(outcome);
    }
    job->done.store(1, std::memory_order_release);
    job->finished.release();
  });
  if (!started) {
    if (!platform::ShowFailBox()) platform::WriteError("quivo: program fail\n");
    return kExitExecutionError;
  }

  const int64_t start = platform::MonotonicSeconds();
  for (;;) {
    job->finished.try_acquire_for(std::chrono::milliseconds(kPollMilliseconds));
    // The timeout is tested first at every wake-up: an answer that arrives in
    // the same poll interval as the timeout is too late.
    if (request.timeout > 0 && platform::MonotonicSeconds() - start > request.timeout) {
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
