// The whole interpretation, from a command line to a finished Request, on
// arbitrary bytes: as a raw line, and as arguments split at NUL bytes, as a
// shell would hand them over. Message files come from a small set of fixtures in the
// working directory, so "-file a" or "-file crlf" reach the file reader.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmdline/tokenizer.h"
#include "driver/driver.h"

using namespace quivo;

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "property violated: %s\n", what);
    abort();
  }
}

void MakeFixtures() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quivo-fuzz-XXXXXX").string();
  const char* dir = mkdtemp(pattern.data());
  if (dir == nullptr || chdir(dir) != 0) abort();
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"a", "first\nsecond"}, {"b.txt", "\"quoted\"\r\n"},     {"crlf", "x\r\n\r\ny\x1az"},
      {"empty", ""},          {"nul", std::string("a\0b", 3)},
  };
  for (const auto& f : files) std::ofstream(f.name, std::ios::binary) << f.bytes;
  std::filesystem::create_directory("dir");
}

// Taking tokens only ever shortens the line from the front.
void CheckTokenizer(const std::string& line) {
  RemainingLine remaining{line};
  while (!remaining.Empty()) {
    const std::string before(remaining.View());
    const std::string token = NextToken(remaining);
    const std::string_view after = remaining.View();
    Check(after.size() < before.size(), "the tokenizer consumes something");
    Check(std::string_view(before).ends_with(after), "the rest is a suffix of the line");
    Check(token == kMalformedQuoteToken || token.size() <= before.size() - after.size(),
          "the token comes from the consumed part");
  }
}

// Arguments come back whole and in order.
void CheckArguments(const std::vector<std::string>& arguments) {
  RemainingLine remaining{arguments};
  for (const std::string& argument : arguments) {
    Check(!remaining.Empty(), "every argument is there");
    Check(NextToken(remaining) == argument, "an argument is one token");
  }
  Check(remaining.Empty(), "nothing but the arguments");
}

void CheckRequest(const Request& r) {
  Check(r.mode == OutputMode::kAsk || r.mode == OutputMode::kShow || r.mode == OutputMode::kConsole,
        "a known mode");
  Check(r.presetExitCode == 0 || r.presetExitCode == 128 || r.presetExitCode == 129,
        "a preset exit code among 0, 128, 129");
  Check(r.titleRank == 0 || r.titleRank == 1 || r.titleRank == 4 || r.titleRank == 5,
        "a title rank among 0, 1, 4, 5");
  Check(r.buttons <= kMbRetryCancel, "a known button code");
  Check(r.icon == kMbIconStop || r.icon == kMbIconQuestion || r.icon == kMbIconExclamation ||
            r.icon == kMbIconInformation,
        "a known icon code");
  Check(r.topmost == 0 || r.topmost == kMbTopmost, "topmost is the flag or nothing");
  Check(r.timeout >= -1, "a timeout of -1 or more");
  Check(r.timeout < 0 || r.topmost == 0, "no topmost box with a timeout");
  Check(!r.message.empty(), "a message");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  // Paths stay among the fixtures: a device or a FIFO elsewhere could block.
  if (line.find('/') != std::string::npos) return 0;
  CheckTokenizer(line);
  CheckRequest(InterpretCommandLine(line));

  std::vector<std::string> arguments(1);
  for (char c : line) {
    if (c == '\0') {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(c);
    }
  }
  CheckArguments(arguments);
  CheckRequest(InterpretCommandLine(std::move(arguments)));
  return 0;
}
