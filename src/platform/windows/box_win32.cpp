// The box on Windows: the system's own message box.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/windows/unicode.h"

namespace quivo::platform {

namespace {

// The program file's name without directory and extension, spelled as in
// the module's path.
std::wstring ProgramFileName() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  name.erase(0, name.rfind(L'\\') + 1);
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

void PrepareBox() {}

// The system's box has no place for the time left, and already speaks the
// system's language.
BoxOutcome ShowBox(const std::string& text, const std::string& caption, uint32_t style, int64_t) {
  const int answer =
      MessageBoxW(nullptr, windows::Wide(text).c_str(), windows::Wide(caption).c_str(), style);
  // 0 on Windows, -1 under Wine without a display.
  if (answer <= 0) {
    return {BoxOutcome::Kind::kNotShown, 0,
            "MessageBoxW failed (error " + std::to_string(GetLastError()) + ")"};
  }
  return {BoxOutcome::Kind::kAnswered, answer, {}};
}

bool ShowFailBox() {
  return MessageBoxW(nullptr, L"program fail", ProgramFileName().c_str(), MB_ICONERROR | MB_OK) > 0;
}

void FinishBox() {
  // The system's box is gone once it has answered.
}

void AbandonBox() {
  // The box goes with the process.
}

}  // namespace quivo::platform
