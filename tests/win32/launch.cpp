// Runs a command line exactly as written in a file (UTF-8), the way a
// Windows console hands it to a program, and exits with the program's exit
// code. (Wine's own launcher rebuilds the line from Unix arguments.)
//   launch.exe [--hidden-station] LINE-FILE
//   launch.exe [--hidden-station] LINE-FILE ctrl-c|ctrl-break CAPTION
// With --hidden-station, the program runs on a window station of its own
// that is not visible, as a service's is. The second form runs the program
// in a console of its own that it shares, waits for its box titled CAPTION,
// and then presses Ctrl+C or Ctrl+Break there (210: no such box came; 211:
// the program outlived the event; 212: the system sends no such event, as
// Wine sends no Ctrl+Break).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A window station made without WSF_VISIBLE, with a desktop of its own; its
// name for STARTUPINFO's lpDesktop, empty when it cannot be made.
std::wstring HiddenDesktop() {
  const HWINSTA own = GetProcessWindowStation();
  const HWINSTA hidden = CreateWindowStationW(L"quivo-hidden", 0, WINSTA_ALL_ACCESS, nullptr);
  if (hidden == nullptr || !SetProcessWindowStation(hidden)) return {};
  const HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  SetProcessWindowStation(own);
  return desktop != nullptr ? L"quivo-hidden\\Default" : L"";
}

std::wstring Wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
  return wide;
}

// The event reaches every process of the console; this one stays.
BOOL WINAPI Survive(DWORD) {
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool hiddenStation = argc >= 2 && std::string(argv[1]) == "--hidden-station";
  if (hiddenStation) {
    --argc;
    ++argv;
  }
  if (argc != 2 && argc != 4) return 200;
  FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 201;
  std::string line;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) line.append(buffer, n);
  std::fclose(file);

  DWORD event = 0;
  if (argc == 4) {
    if (std::strcmp(argv[2], "ctrl-c") == 0) {
      event = CTRL_C_EVENT;
    } else if (std::strcmp(argv[2], "ctrl-break") == 0) {
      event = CTRL_BREAK_EVENT;
    } else {
      return 200;
    }
    // A console of our own, whatever started us: the event goes to the
    // processes that share one.
    FreeConsole();
    if (!AllocConsole()) return 204;
    SetConsoleCtrlHandler(Survive, TRUE);
  }

  // The wide call: a line in the ANSI code page could not hold every
  // character a test gives.
  std::wstring wide = Wide(line.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring desktop;
  if (hiddenStation) {
    desktop = HiddenDesktop();
    if (desktop.empty()) return 204;
    startup.lpDesktop = desktop.data();
  }
  PROCESS_INFORMATION process{};
  // Ctrl+Break goes to a process group: the program's own, as a console
  // gives a job its own. (Ctrl+C cannot be sent to one.)
  const DWORD flags = event == CTRL_BREAK_EVENT ? CREATE_NEW_PROCESS_GROUP : 0;
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup, &process)) {
    return 202;
  }
  if (argc == 4) {
    const std::wstring caption = Wide(argv[3]);
    HWND box = nullptr;
    for (int i = 0; i < 150 && box == nullptr; ++i) {
      box = FindWindowW(L"#32770", caption.c_str());
      if (box == nullptr) Sleep(100);
    }
    if (box == nullptr) {
      TerminateProcess(process.hProcess, 210);
      WaitForSingleObject(process.hProcess, 10000);
      return 210;
    }
    if (!GenerateConsoleCtrlEvent(event, event == CTRL_BREAK_EVENT ? process.dwProcessId : 0)) {
      TerminateProcess(process.hProcess, 212);
      WaitForSingleObject(process.hProcess, 10000);
      return 212;
    }
    if (WaitForSingleObject(process.hProcess, 15000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 211);
      WaitForSingleObject(process.hProcess, 10000);
      return 211;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 203;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
