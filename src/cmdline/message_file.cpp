#include <array>
#include <new>

#include "cmdline/interpret.h"
#include "help/help.h"
#include "platform/platform.h"

namespace quivo {

namespace {

constexpr std::string_view kNotFoundTitle = "ファイルが見つかりません ： ";
constexpr std::string_view kProcessingTitle = "ファイル処理エラー ： ";

// Text-mode reading: each CR LF pair becomes LF in one left-to-right pass,
// and the first Ctrl-Z ends the text. A CR at the end of one chunk waits for
// the next so that a pair split between two reads is still seen.
class TextModeDecoder {
 public:
  // Appends the decoded bytes of `chunk` to `out`. Returns false once Ctrl-Z
  // has ended the text.
  bool Feed(std::string_view chunk, std::string& out) {
    const std::size_t end = chunk.find('\x1a');
    const bool ended = end != std::string_view::npos;
    if (ended) chunk = chunk.substr(0, end);
    if (pendingCr_ && !chunk.empty()) {
      pendingCr_ = false;
      if (chunk.front() != '\n') out.push_back('\r');
    }
    // Copy the runs between carriage returns whole; a long file is mostly
    // such runs.
    for (std::size_t cr; (cr = chunk.find('\r')) != std::string_view::npos;) {
      out.append(chunk.substr(0, cr));
      if (cr + 1 == chunk.size()) {
        pendingCr_ = true;
        chunk = {};
        break;
      }
      if (chunk[cr + 1] != '\n') out.push_back('\r');
      chunk.remove_prefix(cr + 1);
    }
    out.append(chunk);
    if (ended) Flush(out);
    return !ended;
  }
  void Flush(std::string& out) {
    if (pendingCr_) out.push_back('\r');
    pendingCr_ = false;
  }

 private:
  bool pendingCr_ = false;
};

bool NotFound(Request& request, const std::string& name) {
  request.presetExitCode = kExitParameterError;
  request.mode = OutputMode::kShow;
  request.remaining.Assign(ComposeHelp(request.programName, HelpLayout::kBox));
  request.title = platform::BuiltInText(kNotFoundTitle).append(name);
  request.titleRank = kRankHelp;
  return false;
}

bool ProcessingError(Request& request, const std::string& name, int error) {
  request.presetExitCode = kExitExecutionError;
  request.mode = OutputMode::kShow;
  request.title = platform::BuiltInText(kProcessingTitle).append(name);
  request.titleRank = kRankHelp;
  // With no error code the rest of the command line stays as it is.
  if (error != 0) {
    std::string text;
    if (!platform::ErrorText(error, text)) text.clear();
    request.remaining.Assign(std::move(text));
  }
  return false;
}

}  // namespace

bool ReadMessageFile(Request& request, const std::string& name) {
  if (platform::QueryFileStatus(name) == platform::FileStatus::kNotFound) {
    return NotFound(request, name);
  }
  platform::FileReader reader;
  if (!platform::OpenFileForReading(name, reader)) {
    return ProcessingError(request, name, reader.error);
  }

  // The file's text goes straight onto the message: a message file may be
  // tens of megabytes, and a second copy would double the peak.
  std::string& message = request.message;
  const std::size_t start = message.size();
  TextModeDecoder decoder;
  std::array<char, 64 * 1024> buffer;
  std::size_t total = 0;
  int error = 0;
  bool failed = false;
  try {
    for (;;) {
      const long count = platform::ReadFileBytes(reader, buffer.data(), buffer.size());
      if (count < 0) {
        failed = true;
        error = reader.error;
        break;
      }
      if (count == 0) break;
      total += static_cast<std::size_t>(count);
      if (total > kMessageFileCap) {
        failed = true;
        error = platform::FileTooLargeError();
        break;
      }
      if (!decoder.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)),
                        message)) {
        break;
      }
    }
    if (!failed) {
      // Each line of the file is followed by a line feed: a text that does
      // not end with one gets it, an empty text stays empty.
      decoder.Flush(message);
      if (message.size() > start && message.back() != '\n') message.push_back('\n');
    }
  } catch (const std::bad_alloc&) {
    // The message cannot be held: a file error like any other, with the
    // system's text for it, rather than the end of the process.
    failed = true;
    error = platform::OutOfMemoryError();
  }
  platform::CloseFile(reader);

  if (failed) {
    // The lines read before the failure stay in the message.
    const std::size_t complete = message.rfind('\n');
    message.resize(complete != std::string::npos && complete >= start ? complete + 1 : start);
    return ProcessingError(request, name, error);
  }
  request.fromFile = true;
  return true;
}

}  // namespace quivo
