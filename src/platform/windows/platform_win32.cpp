// Process, text, console, file and clock services on Windows. Text
// is in the system's ANSI code page (932 on the Japanese systems quivo is
// made for), handed to the system unconverted.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "help/version.h"
#include "platform/platform.h"
#include "platform/windows/box_worker.h"

namespace quivo::platform {

namespace {

std::atomic<int> boxesUp{0};

void WriteHandle(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  // The console streams are text streams: every line feed goes out as CR LF.
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') converted.push_back('\r');
    converted.push_back(c);
  }
  std::string_view rest = converted;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      return;  // a closed or broken stream is not our failure
    }
    rest.remove_prefix(written);
  }
}

// Code page 932's double-byte capitals and the distance to their small
// letters: full-width A-Z, Greek and Cyrillic. Cyrillic small letters skip
// the trail byte 0x7F, which code page 932 does not use.
unsigned LowerCp932(unsigned lead, unsigned trail) {
  if (lead == 0x82 && trail >= 0x60 && trail <= 0x79) return trail + 0x21;
  if (lead == 0x83 && trail >= 0x9F && trail <= 0xB6) return trail + 0x20;
  if (lead == 0x84 && trail >= 0x40 && trail <= 0x60) {
    const unsigned small = trail + 0x30;
    return small >= 0x7F ? small + 1 : small;
  }
  return trail;
}

}  // namespace

void CountBoxUp(int change) {
  boxesUp.fetch_add(change, std::memory_order_acq_rel);
}

bool BoxStillUp() {
  return boxesUp.load(std::memory_order_acquire) > 0;
}

void StartProcess() {
  // No system boxes for a drive without a medium and the like: a message
  // file there simply fails its status check.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::string FirstArgument(int argc, char** argv) {
  return argc > 0 && argv[0] != nullptr ? std::string(argv[0]) : std::string();
}

std::string RawCommandLine(int, char**) {
  const char* line = GetCommandLineA();
  return line != nullptr ? std::string(line) : std::string();
}

bool IsPathSeparator(char c) {
  return c == '\\';
}

void EndProcess(int code) {
  if (BoxStillUp()) _exit(code);
  std::exit(code);
}

std::size_t CharLength(std::string_view text, std::size_t pos) {
  if (IsDBCSLeadByte(static_cast<BYTE>(text[pos])) && pos + 1 < text.size()) return 2;
  return 1;
}

std::string Lowercase(std::string_view text) {
  const bool japanese = GetACP() == 932;
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (length == 1) {
      out.push_back(lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead - 'A' + 'a')
                                               : static_cast<char>(lead));
    } else {
      const auto trail = static_cast<unsigned char>(text[pos + 1]);
      out.push_back(static_cast<char>(lead));
      out.push_back(static_cast<char>(japanese ? LowerCp932(lead, trail) : trail));
    }
    pos += length;
  }
  return out;
}

std::string BuiltInText(std::string_view text) {
  // The sources holding them are compiled to code page 932 already.
  return std::string(text);
}

// The system's own box and texts already speak the system's language; quivo's
// few lines of its own stay English there.
std::string OwnText(std::string_view english) {
  return std::string(english);
}

std::string VersionText() {
  char buffer[64];
  const int length =
      LoadStringA(GetModuleHandleA(nullptr), kVersionResource, buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

void WriteOutput(std::string_view text) {
  WriteHandle(STD_OUTPUT_HANDLE, text);
}
void WriteError(std::string_view text) {
  WriteHandle(STD_ERROR_HANDLE, text);
}

FileStatus QueryFileStatus(const std::string& name) {
  if (name.empty()) return FileStatus::kNotFound;
  // As the status query does: the name is looked up in its directory, so a
  // wildcard name passes when it matches an entry.
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return FileStatus::kNotFound;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileStatus::kNotFound
                                                                  : FileStatus::kFound;
}

bool OpenFileForReading(const std::string& name, FileReader& reader) {
  SetLastError(0);
  // No sharing: the open fails while any other handle to the file is open.
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  reader.handle = reinterpret_cast<intptr_t>(file);
  reader.error = file == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
  return file != INVALID_HANDLE_VALUE;
}

long ReadFileBytes(FileReader& reader, char* buffer, std::size_t size) {
  SetLastError(0);
  DWORD count = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(reader.handle), buffer, static_cast<DWORD>(size), &count,
                nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE) return 0;  // the writer of a pipe is done
    reader.error = static_cast<int>(error);
    return -1;
  }
  return static_cast<long>(count);
}

void CloseFile(FileReader& reader) {
  const HANDLE file = reinterpret_cast<HANDLE>(reader.handle);
  if (file != INVALID_HANDLE_VALUE && file != nullptr) CloseHandle(file);
  reader.handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}

int FileTooLargeError() {
  return ERROR_FILE_TOO_LARGE;
}

int OutOfMemoryError() {
  return ERROR_NOT_ENOUGH_MEMORY;
}

bool ErrorText(int code, std::string& text) {
  char* buffer = nullptr;
  // Inserts such as %1 stay as they are: there are no arguments to fill them.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<char*>(&buffer), 0,
      nullptr);
  if (length == 0 || buffer == nullptr) return false;
  text.assign(buffer, length);
  LocalFree(buffer);
  return true;
}

int64_t MonotonicSeconds() {
  return static_cast<int64_t>(GetTickCount64() / 1000);
}

int LocalSecondsField() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now.wSecond;
}

void SleepMilliseconds(int ms) {
  Sleep(static_cast<DWORD>(ms));
}

}  // namespace quivo::platform
