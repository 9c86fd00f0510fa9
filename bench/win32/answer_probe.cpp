// Times one box from its answer to its program's end: runs a command line
// as a console hands it over, waits for its box titled CAPTION,
// presses its button BUTTON-ID and prints the milliseconds from the press
// to the process's end, then the exit code.
//   answer_probe.exe CAPTION BUTTON-ID COMMAND-LINE
// The wait for the box is outside the timed span, so its polling costs
// nothing that is measured.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: answer_probe CAPTION BUTTON-ID COMMAND-LINE\n");
    return 2;
  }
  const std::wstring caption = argv[1];
  const int button = _wtoi(argv[2]);
  std::wstring line = argv[3];
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "answer_probe: cannot start the command (error %lu)\n", GetLastError());
    return 3;
  }
  HWND box = nullptr;
  HWND control = nullptr;
  for (int i = 0; i < 20000 && control == nullptr; ++i) {
    box = FindWindowW(L"#32770", caption.c_str());
    if (box != nullptr && IsWindowVisible(box)) control = GetDlgItem(box, button);
    if (control == nullptr) Sleep(1);
  }
  if (control == nullptr) {
    std::fprintf(stderr, "answer_probe: no box with that title and button\n");
    TerminateProcess(process.hProcess, 250);
    return 4;
  }
  // Let the box finish coming up, as a person would before reading it.
  Sleep(200);
  LARGE_INTEGER frequency, pressed, ended;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&pressed);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&ended);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("%.3f %lu\n",
              1000.0 * static_cast<double>(ended.QuadPart - pressed.QuadPart) /
                  static_cast<double>(frequency.QuadPart),
              code);
  return 0;
}
