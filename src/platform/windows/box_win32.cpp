// The box on Windows: the system's own message box.
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace quivo::platform {

namespace {

// The program file's name without directory and extension, spelled as in
// the module's path.
std::string ProgramFileName() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name(path, length);
  name.erase(0, name.rfind('\\') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

void PrepareBox() {}

// The system's box has no place for the time left, and already speaks the
// system's language.
BoxOutcome ShowBox(const std::string& text, const std::string& caption, uint32_t style, int64_t) {
  const int answer = MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
  // 0 on Windows, -1 under Wine without a display.
  if (answer <= 0) {
    return {BoxOutcome::Kind::kNotShown, 0,
            "MessageBoxA failed (error " + std::to_string(GetLastError()) + ")"};
  }
  return {BoxOutcome::Kind::kAnswered, answer, {}};
}

bool ShowFailBox() {
  return MessageBoxA(nullptr, "program fail", ProgramFileName().c_str(), MB_ICONERROR | MB_OK) > 0;
}

void FinishBox() {
  // The system's box is gone once it has answered.
}

void AbandonBox() {
  // The box goes with the process.
}

}  // namespace quivo::platform
