// Process, text, console, file and clock services on Linux and other POSIX
// systems. Text is UTF-8.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "help/version.h"
#include "platform/linux/paths.h"
#include "platform/platform.h"
#include "posix/catalog.h"
#include "posix/clock.h"
#include "posix/fd.h"
#include "posix/text.h"

namespace quivo::platform {

namespace {

// A closed standard descriptor would be handed to the next file opened, and a
// message file or the display connection would then become "standard error".
void ReopenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = open("/dev/null", O_RDWR);
      if (opened != fd && opened >= 0) close(opened);
    }
  }
}

void WriteAll(int fd, std::string_view line) {
  // quivo's lines carry user text (an unknown option, a file name): on a
  // terminal its control characters are shown, not obeyed. Redirected
  // output keeps the bytes.
  const std::string shown = isatty(fd) ? posix::TerminalSafe(line) : std::string();
  const std::string_view text = shown.empty() ? line : std::string_view(shown);
  // A closed or broken stream is not our failure.
  posix::WriteFully(fd, text.data(), text.size());
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

uint32_t DecodeUtf8(std::string_view sequence) {
  const auto byte = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(sequence[i]));
  };
  switch (sequence.size()) {
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return 0;
  }
}

// The capitals that lowercase on a Japanese system: full-width Latin, Greek
// and Cyrillic. U+03A2 is unassigned and has no small form.
uint32_t LowerCodePoint(uint32_t cp) {
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 0x20;
  if (cp >= 0x0391 && cp <= 0x03A9 && cp != 0x03A2) return cp + 0x20;
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp == 0x0401) return 0x0451;
  return cp;
}

}  // namespace

void StartProcess() {
  ReopenClosedStandardDescriptors();
  std::setlocale(LC_ALL, "");
  // A reader that went away must not kill us: the write fails and is ignored.
  signal(SIGPIPE, SIG_IGN);
}

std::string FirstArgument(int argc, char** argv) {
  return argc > 0 && argv[0] != nullptr ? std::string(argv[0]) : std::string();
}

std::string RawCommandLine(int argc, char** argv) {
  // Rebuilt as it would be typed on a Windows console: an argument that the
  // shell kept together goes in quotes when it would otherwise fall apart
  // into several tokens or lose its quote.
  std::string line = "quivo";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    bool quote = argument.empty() || argument.front() == '"';
    for (char c : argument) quote = quote || c == ' ' || (c >= '\t' && c <= '\r');
    line.push_back(' ');
    if (quote) line.push_back('"');
    line.append(argument);
    if (quote) line.push_back('"');
  }
  return line;
}

bool IsPathSeparator(char c) {
  return c == '/';
}

void EndProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

std::size_t CharLength(std::string_view text, std::size_t pos) {
  return posix::Utf8CharLength(text, pos);
}

std::string Lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    if (length == 1) {
      const char c = character[0];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (length <= 3) {
      const uint32_t cp = DecodeUtf8(character);
      const uint32_t lower = LowerCodePoint(cp);
      if (lower == cp) {
        out.append(character);
      } else {
        AppendUtf8(out, lower);
      }
    } else {
      out.append(character);
    }
    pos += length;
  }
  return out;
}

std::string BuiltInText(std::string_view text) {
  // They are UTF-8 in the source.
  return posix::FromUtf8(text);
}

std::string VersionText() {
  return std::string(kVersionText);
}

std::string OwnText(std::string_view english) {
  BindCatalogs();
  return posix::Translate(posix::kTextDomain, std::string(english).c_str());
}

void WriteOutput(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}
void WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

FileStatus QueryFileStatus(const std::string& name) {
  struct stat status;
  if (name.empty() || stat(name.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
    return FileStatus::kNotFound;
  }
  return FileStatus::kFound;
}

bool OpenFileForReading(const std::string& name, FileReader& reader) {
  errno = 0;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  reader.handle = fd;
  reader.error = fd < 0 ? errno : 0;
  return fd >= 0;
}

long ReadFileBytes(FileReader& reader, char* buffer, std::size_t size) {
  for (;;) {
    errno = 0;
    const ssize_t count = read(static_cast<int>(reader.handle), buffer, size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) reader.error = errno;
    return static_cast<long>(count);
  }
}

void CloseFile(FileReader& reader) {
  if (reader.handle >= 0) close(static_cast<int>(reader.handle));
  reader.handle = -1;
}

int FileTooLargeError() {
  return EFBIG;
}

int OutOfMemoryError() {
  return ENOMEM;
}

bool ErrorText(int code, std::string& text) {
  // glibc answers every unknown code with "Unknown error N"; that is no text.
  if (strerrordesc_np(code) == nullptr) return false;
  char buffer[256];
  text = strerror_r(code, buffer, sizeof buffer);  // the user's language
  return true;
}

int64_t MonotonicSeconds() {
  return posix::MonotonicNow() / posix::kSecond;
}

int LocalSecondsField() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_sec;
}

void SleepMilliseconds(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace quivo::platform
