// Runs a command line exactly as written in a file (UTF-8), the way a
// Windows console hands it to a program, and exits with the program's exit
// code. (Wine's own launcher rebuilds the line from Unix arguments.)
//   launch.exe LINE-FILE
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 200;
  FILE* file = std::fopen(argv[1], "rb");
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
