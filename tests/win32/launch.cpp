// Runs a command line exactly as written in a file (UTF-8), the way a
// Windows console hands it to a program, and exits with the program's exit
// code. (Wine's own launcher rebuilds the line from Unix arguments.) With
// --hidden-station, the program runs on a window station of its own that is
// not visible, as a service's is.
//   launch.exe [--hidden-station] LINE-FILE
#include <windows.h>

#include <cstdio>
#include <string>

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

int main(int argc, char** argv) {
  const bool hiddenStation = argc == 3 && std::string(argv[1]) == "--hidden-station";
  if (argc != 2 && !hiddenStation) return 200;
  FILE* file = std::fopen(argv[argc - 1], "rb");
  if (file == nullptr) return 201;
  std::string line;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) line.append(buffer, n);
  std::fclose(file);

  // The wide call: a line in the ANSI code page could not hold every
  // character a test gives.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), size);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring desktop;
  if (hiddenStation) {
    desktop = HiddenDesktop();
    if (desktop.empty()) return 204;
    startup.lpDesktop = desktop.data();
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 202;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 203;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
