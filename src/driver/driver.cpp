#include "driver/driver.h"

#include "cmdline/interpret.h"
#include "cmdline/tokenizer.h"
#include "common/text.h"
#include "dialog/dialog.h"
#include "platform/platform.h"
#include "request/request.h"

namespace quivo {

namespace {

constexpr std::string_view kDefaultMessage = "選択して下さい";

int Deliver(const Request& request) {
  if (request.mode != OutputMode::kConsole) return RunDialog(request);

  if (request.presetExitCode == kExitParameterError ||
      request.presetExitCode == kExitExecutionError) {
    if (request.titleRank == kRankHelp) platform::WriteError(request.title + "\n");
    platform::WriteError(request.message + "\n");
  } else {
    platform::WriteOutput(request.message + "\n");
  }
  return request.presetExitCode;
}

}  // namespace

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

Request InterpretCommandLine(std::string_view firstArgument, std::string rawCommandLine) {
  Request request;
  request.programName = ProgramName(firstArgument);
  request.remaining.Assign(std::move(rawCommandLine));
  NextToken(request.remaining);  // the program's own path

  if (!request.remaining.Empty()) {
    request.remaining.TruncateTo(LengthWithoutTrailingWhiteSpace(request.remaining.View()));
    request.remaining.Advance(LeadingWhiteSpace(request.remaining.View()));
    InterpretOptions(request);
    FinishRequest(request);
  }
  if (request.message.empty()) request.message = platform::BuiltInText(kDefaultMessage);
  return request;
}

int RunQuivo(std::string_view firstArgument, std::string rawCommandLine) {
  return Deliver(InterpretCommandLine(firstArgument, std::move(rawCommandLine)));
}

}  // namespace quivo
