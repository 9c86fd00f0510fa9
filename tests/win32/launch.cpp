// Runs a command line exactly as written in a file, the way a Windows
// console hands it to a program, and exits with the program's exit code.
// (Wine's own launcher rebuilds the line from Unix arguments.)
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

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 202;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 203;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
