#include "platform/windows/unicode.h"

#include <windows.h>

namespace quivo::platform::windows {

// The conversion calls count in int; quivo's texts stay far below that (a
// message file is held up to 64 MiB).

std::wstring FromCodePage(std::string_view bytes, unsigned codePage) {
  const int in = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(codePage, 0, bytes.data(), in, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), in, out.data(), size);
  return out;
}

std::string ToCodePage(std::wstring_view text, unsigned codePage) {
  const int in = static_cast<int>(text.size());
  // UTF-8 takes no flags and no default character.
  const bool utf8 = codePage == CP_UTF8;
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  int size = WideCharToMultiByte(codePage, flags, text.data(), in, nullptr, 0, fallback, nullptr);
  if (size == 0 && !utf8 &&
      (GetLastError() == ERROR_INVALID_FLAGS || GetLastError() == ERROR_INVALID_PARAMETER)) {
    // A few code pages (UTF-7, the ISO-2022 ones) take neither either.
    flags = 0;
    fallback = nullptr;
    size = WideCharToMultiByte(codePage, flags, text.data(), in, nullptr, 0, nullptr, nullptr);
  }
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), in, out.data(), size, fallback, nullptr);
  return out;
}

std::wstring Wide(std::string_view text) {
  return FromCodePage(text, CP_UTF8);
}

std::string Utf8(std::wstring_view text) {
  return ToCodePage(text, CP_UTF8);
}

}  // namespace quivo::platform::windows
