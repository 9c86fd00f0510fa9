// Process, text, console, file and clock services on Windows. Text is UTF-8
// inside and UTF-16 at every call into the system (unicode.h).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"
#include "platform/windows/box_worker.h"
#include "platform/windows/unicode.h"
#include "utf8/utf8.h"
#include "version/version.h"

namespace quivo::platform {

using windows::FromCodePage;
using windows::ToCodePage;
using windows::Utf8;
using windows::Wide;

namespace {

std::atomic<int> boxesUp{0};

void WriteHandle(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  // The console streams are text streams: every line feed goes out as CR LF.
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  const std::wstring wide = Wide(lines);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows every character as written, whatever its code page.
    // It takes a long text (a message file) in pieces: older consoles refuse
    // a write of more than 64 KiB. A piece never ends inside a surrogate pair.
    constexpr std::size_t kPiece = 8192;
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      std::size_t length = std::min(rest.size(), kPiece);
      if (length < rest.size() && rest[length - 1] >= 0xD800 && rest[length - 1] <= 0xDBFF) {
        --length;
      }
      DWORD written = 0;
      if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(length), &written, nullptr) ||
          written == 0) {
        return;  // a closed console is not our failure
      }
      rest.remove_prefix(written);
    }
    return;
  }
  // Redirected to a file or a pipe, the text is in the console's output code
  // page, as the system's own commands write it; without a console, in the
  // OEM code page a console would start with.
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetOEMCP();
  const std::string bytes = ToCodePage(wide, codePage);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      return;  // a closed or broken stream is not our failure
    }
    rest.remove_prefix(written);
  }
}

// The status a POSIX shell gives a command that an interrupt ended; quivo
// on Linux ends by the signal itself, which a shell reports so.
constexpr UINT kInterruptedStatus = 130;

// Left to the system, an interrupt ends the process with 0 under Wine and
// 0xC000013A on Windows, which no errorlevel test catches and a batch file
// may take for Yes. Every console event ends quivo the one way. The box
// goes with the process, as on a timeout; nothing quivo writes is buffered.
BOOL WINAPI EndOnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ExitProcess(kInterruptedStatus);
    default:
      return FALSE;
  }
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
  SetConsoleCtrlHandler(EndOnConsoleControl, TRUE);
}

CommandLine ReadCommandLine(int, char**) {
  const wchar_t* line = GetCommandLineW();
  return line != nullptr ? Utf8(line) : std::string();
}

bool IsPathSeparator(char c) {
  return c == '\\';
}

void EndProcess(int code) {
  if (BoxStillUp()) _exit(code);
  std::exit(code);
}

// quivo's encoding here is UTF-8, whatever the code pages.
std::size_t CharLength(std::string_view text, std::size_t pos) {
  return utf8::CharLength(text, pos);
}

std::string Lowercase(std::string_view text) {
  return utf8::Lowercase(text);
}

std::string BuiltInText(std::string_view text) {
  return std::string(text);
}

void DecodeText(std::string& text, std::size_t from, TextEncoding encoding) {
  const std::string_view bytes = std::string_view(text).substr(from);
  std::wstring wide;
  switch (encoding) {
    case TextEncoding::kUtf8:
      // quivo's own encoding: an invalid sequence becomes U+FFFD where the
      // text goes to the system.
      return;
    case TextEncoding::kSystem:
      wide = FromCodePage(bytes, CP_ACP);
      break;
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be: {
      const bool little = encoding == TextEncoding::kUtf16Le;
      wide.reserve(bytes.size() / 2 + 1);
      for (std::size_t pos = 0; pos + 1 < bytes.size(); pos += 2) {
        const auto first = static_cast<unsigned char>(bytes[pos]);
        const auto second = static_cast<unsigned char>(bytes[pos + 1]);
        wide.push_back(static_cast<wchar_t>(little ? second << 8 | first : first << 8 | second));
      }
      if (bytes.size() % 2 != 0) wide.push_back(L'\xFFFD');  // half a character at the end
      break;
    }
  }
  text.replace(from, std::string::npos, Utf8(wide));
}

// The system's own box and texts already speak the system's language; quivo's
// few lines of its own stay English there.
std::string OwnText(std::string_view english) {
  return std::string(english);
}

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    // quivo's text is UTF-8: a byte that starts no character is shown by
    // its value, never handed on raw.
    wchar_t wide[2] = {};
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + pos,
                                          static_cast<int>(length), wide, 2);
    const unsigned character = count == 1 ? wide[0] : 0xFFFF;
    static const char kDigits[] = "0123456789ABCDEF";
    if (count == 0) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      out += "\\x";
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0xF]);
    } else if (character < 0x20 || character == 0x7F) {
      out.push_back('^');
      out.push_back(static_cast<char>(character ^ 0x40));
    } else if (utf8::BreaksTheLine(character)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kDigits[(character >> shift) & 0xF]);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::string VersionText() {
  wchar_t buffer[64];
  const int length = LoadStringW(GetModuleHandleW(nullptr), kVersionResource, buffer,
                                 static_cast<int>(std::size(buffer)));
  return length > 0 ? Utf8(std::wstring_view(buffer, static_cast<std::size_t>(length)))
                    : std::string();
}

std::string_view HelpSwitch() {
  return "/?";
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
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Wide(name).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // Only these say that nothing is there (a drive without a medium among
    // them); a folder the user may not list hides a file that may still be
    // read, and otherwise its open says why it cannot be.
    switch (GetLastError()) {
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
      case ERROR_CANT_ACCESS_FILE:
        return FileStatus::kFound;
      default:
        return FileStatus::kNotFound;
    }
  }
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileStatus::kNotFound
                                                                  : FileStatus::kFound;
}

bool OpenFileForReading(const std::string& name, FileReader& reader) {
  SetLastError(0);
  // No sharing: the open fails while any other handle to the file is open.
  const HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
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
  wchar_t* buffer = nullptr;
  // Inserts such as %1 stay as they are: there are no arguments to fill them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&buffer), 0,
      nullptr);
  if (length == 0 || buffer == nullptr) return false;
  text = Utf8(std::wstring_view(buffer, length));
  LocalFree(buffer);
  return true;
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
