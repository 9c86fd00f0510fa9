// Reads and answers a message box of another process, or holds a file open.
//   boxhelper.exe answer CAPTION BUTTON-ID   prints the box's text (UTF-8),
//                                            then presses the button; with
//                                            no such box, names the boxes
//                                            there are and ends their
//                                            programs, so no test waits on
//                                            them
//   boxhelper.exe hold PATH MILLISECONDS     keeps PATH open, prints "held"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Ends the program of `window` when it is a message box.
BOOL CALLBACK EndOtherBox(HWND window, LPARAM) {
  wchar_t name[16];
  if (GetClassNameW(window, name, 16) == 0 || std::wcscmp(name, L"#32770") != 0) return TRUE;
  wchar_t caption[512];
  GetWindowTextW(window, caption, 512);
  std::fprintf(stderr, "boxhelper: found a box titled \"%s\"\n", Utf8(caption).c_str());
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
  if (process != nullptr) {
    TerminateProcess(process, 250);
    CloseHandle(process);
  }
  return TRUE;
}

int Answer(const wchar_t* caption, int button) {
  HWND box = nullptr;
  for (int i = 0; i < 150 && box == nullptr; ++i) {
    box = FindWindowW(L"#32770", caption);
    if (box == nullptr) Sleep(100);
  }
  if (box == nullptr) {
    std::fprintf(stderr, "boxhelper: no box titled that\n");
    EnumWindows(EndOtherBox, 0);
    return 1;
  }
  wchar_t text[65536];
  GetDlgItemTextW(box, 0xFFFF, text, 65536);
  std::fputs(Utf8(text).c_str(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  HWND control = GetDlgItem(box, button);
  if (control == nullptr) {
    std::fprintf(stderr, "boxhelper: the box has no button %d\n", button);
    EndOtherBox(box, 0);
    return 1;
  }
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  return 0;
}

int Hold(const wchar_t* path, int ms) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::puts("held");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(ms));
  CloseHandle(file);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"answer") == 0) return Answer(argv[2], _wtoi(argv[3]));
  if (argc == 4 && std::wcscmp(argv[1], L"hold") == 0) return Hold(argv[2], _wtoi(argv[3]));
  std::fprintf(stderr, "usage: boxhelper answer CAPTION ID | hold PATH MS\n");
  return 2;
}
