#include "driver/driver.h"

#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>
#include <variant>

#include "cmdline/interpret.h"
#include "cmdline/tokenizer.h"
#include "common/text.h"
#include "dialog/dialog.h"
#include "fill_in/fill_in.h"
#include "platform/platform.h"
#include "request/request.h"

namespace quivo {

namespace {

constexpr std::string_view kDefaultMessage = "選択して下さい";

// `text` and a line end in one buffer of just that size: a message can be
// tens of megabytes, and a buffer that grows for the line end doubles.
std::string Line(const std::string& text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  return line;
}

int Deliver(Request request) {
  if (request.mode != OutputMode::kConsole) return RunDialog(std::move(request));

  if (request.presetExitCode == kExitParameterError ||
      request.presetExitCode == kExitExecutionError) {
    if (request.titleRank == kRankHelp) platform::WriteError(Line(request.title));
    platform::WriteError(Line(request.message));
  } else {
    platform::WriteOutput(Line(request.message));
  }
  return request.presetExitCode;
}

std::atomic<bool> ending{false};

// Whatever the exception was, the process ends with one line and the
// execution error's code, never with a signal.
void OnTerminate() {
  bool outOfMemory = false;
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (const std::length_error&) {
      outOfMemory = true;
    } catch (...) {
    }
  }
  EndForError(outOfMemory);
}

}  // namespace

void EndForError(bool outOfMemory) {
  // A second thread that fails meanwhile waits for the first to end us all.
  if (ending.exchange(true)) {
    for (;;) platform::SleepMilliseconds(60 * 60 * 1000);
  }
  try {
    const std::string_view english = outOfMemory ? N_("out of memory") : N_("unexpected error");
    platform::WriteError(
        "quivo: " + platform::OneLine(FillIn(platform::OwnText(english), english)) + "\n");
  } catch (...) {
    // Not even the line could be made: the code alone tells it.
  }
  platform::EndProcess(kExitExecutionError);
}

void CatchWhatNothingCaught() {
  std::set_terminate(OnTerminate);
}

std::string ProgramName(std::string_view firstArgument) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < firstArgument.size();
       pos += platform::CharLength(firstArgument, pos)) {
    if (platform::IsPathSeparator(firstArgument[pos])) start = pos + 1;
  }
  std::string name = platform::Lowercase(firstArgument.substr(start));
  constexpr std::string_view kExe = ".exe";
  if (name.size() >= kExe.size() &&
      name.compare(name.size() - kExe.size(), kExe.size(), kExe) == 0) {
    name.resize(name.size() - kExe.size());
  }
  return name;
}

Request InterpretCommandLine(std::string_view firstArgument, platform::CommandLine commandLine) {
  Request request;
  request.programName = ProgramName(firstArgument);
  request.remaining =
      std::visit([](auto& form) { return RemainingLine(std::move(form)); }, commandLine);
  NextToken(request.remaining);  // the program's own path

  if (!request.remaining.Empty()) {
    // White space at the ends of a raw line only separated words; the
    // shell's arguments hold nothing but what the user gave.
    if (request.remaining.IsRawLine()) {
      request.remaining.TruncateTo(LengthWithoutTrailingWhiteSpace(request.remaining.View()));
      request.remaining.Advance(LeadingWhiteSpace(request.remaining.View()));
    }
    InterpretOptions(request);
    FinishRequest(request);
  }
  if (request.message.empty()) request.message = platform::BuiltInText(kDefaultMessage);
  return request;
}

int RunQuivo(std::string_view firstArgument, platform::CommandLine commandLine) {
  try {
    return Deliver(InterpretCommandLine(firstArgument, std::move(commandLine)));
  } catch (const std::bad_alloc&) {
    EndForError(true);
  } catch (const std::length_error&) {
    EndForError(true);
  }
}

}  // namespace quivo
