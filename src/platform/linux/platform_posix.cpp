// Process, text, console, file and clock services on Linux and other POSIX
// systems. Text is UTF-8.
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <thread>

#include "platform/linux/paths.h"
#include "platform/platform.h"
#include "posix/catalog.h"
#include "posix/clock.h"
#include "posix/fd.h"
#include "posix/text.h"
#include "utf8/utf8.h"
#include "version/version.h"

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

}  // namespace

void StartProcess() {
  ReopenClosedStandardDescriptors();
  std::setlocale(LC_ALL, "");
  // A reader that went away must not kill us: the write fails and is ignored.
  signal(SIGPIPE, SIG_IGN);
}

CommandLine ReadCommandLine(int argc, char** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool IsPathSeparator(char c) {
  return c == '/';
}

void EndProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

// quivo's text is in the locale's charset, which is UTF-8 but for a few
// older locales; in the double-byte ones (BIG5, GBK, GB18030) a character's
// second byte may be an ASCII letter, a digit or a backslash, which only the
// charset's own rules tell from a character of its own.
std::size_t CharLength(std::string_view text, std::size_t pos) {
  if (posix::LocaleIsUtf8()) return utf8::CharLength(text, pos);
  std::mbstate_t state{};
  const std::size_t length = std::mbrlen(text.data() + pos, text.size() - pos, &state);
  // A byte that starts no character, or only part of one, is one of its own.
  return length == 0 || length > text.size() - pos ? 1 : length;
}

std::string Lowercase(std::string_view text) {
  if (posix::LocaleIsUtf8()) return utf8::Lowercase(text);
  // glibc's wide characters are Unicode code points (__STDC_ISO_10646__), so
  // the mapping is the same as in a UTF-8 locale.
  static_assert(sizeof(wchar_t) == sizeof(char32_t));
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    pos += length;
    if (length == 1) {
      const char c = character[0];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      continue;
    }
    wchar_t wide = 0;
    std::mbstate_t in{};
    char lower[MB_LEN_MAX];
    std::size_t lowerLength = static_cast<std::size_t>(-1);
    if (std::mbrtowc(&wide, character.data(), character.size(), &in) == character.size()) {
      const char32_t small = utf8::LowerCodePoint(static_cast<char32_t>(wide));
      std::mbstate_t back{};
      if (small != static_cast<char32_t>(wide)) {
        lowerLength = std::wcrtomb(lower, static_cast<wchar_t>(small), &back);
      }
    }
    if (lowerLength == static_cast<std::size_t>(-1)) {
      out.append(character);
    } else {
      out.append(lower, lowerLength);
    }
  }
  return out;
}

std::string BuiltInText(std::string_view text) {
  // They are UTF-8 in the source.
  return posix::FromUtf8(text);
}

void DecodeText(std::string& text, std::size_t from, TextEncoding encoding) {
  // quivo's text on Linux is in the locale's charset, which the system's
  // own encoding already is.
  const bool utf8 = posix::LocaleIsUtf8();
  if (encoding == TextEncoding::kSystem || (encoding == TextEncoding::kUtf8 && utf8)) return;
  const char* source = encoding == TextEncoding::kUtf8      ? "UTF-8"
                       : encoding == TextEncoding::kUtf16Le ? "UTF-16LE"
                                                            : "UTF-16BE";
  std::string out;
  if (posix::Convert(std::string_view(text).substr(from), source,
                     utf8 ? "UTF-8" : nl_langinfo(CODESET), utf8 ? "\uFFFD" : "?", out)) {
    text.replace(from, std::string::npos, out);
  }
}

std::string VersionText() {
  return std::string(kVersionText);
}

std::string_view HelpSwitch() {
  return {};
}

std::string OwnText(std::string_view english) {
  BindCatalogs();
  return posix::Translate(posix::kTextDomain, std::string(english).c_str());
}

std::string OneLine(std::string_view text) {
  return posix::OneLine(text);
}

void WriteOutput(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}
void WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

FileStatus QueryFileStatus(const std::string& name) {
  if (name.empty()) return FileStatus::kNotFound;
  struct stat status;
  if (stat(name.c_str(), &status) != 0) {
    // Only these say that nothing is there; a file behind a folder that
    // may not be searched, or a loop of links, exists as far as anyone
    // can tell, and its open says why it cannot be read.
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? FileStatus::kNotFound
                                                                        : FileStatus::kFound;
  }
  return S_ISDIR(status.st_mode) ? FileStatus::kNotFound : FileStatus::kFound;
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
