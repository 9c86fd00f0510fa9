// Reads and answers a message box of another process, or holds a file open.
//   boxhelper.exe answer CAPTION BUTTON-ID   prints the box's text (UTF-8),
//                                            then presses the button; with
//                                            no such box, names the boxes
//                                            there are and ends their
//                                            programs, so no test waits on
//                                            them
//   boxhelper.exe hold PATH MILLISECONDS     keeps PATH open, prints "held"
//   boxhelper.exe modules CAPTION            prints the DLLs loaded in the
//                                            process of the box, one a line,
//                                            in lowercase (and its working
//                                            set on standard error)
#include <windows.h>
// psapi.h needs the types windows.h declares.
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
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

// The system's box titled `caption`, waited for up to 15 s; null if none came.
HWND FindBox(const wchar_t* caption) {
  HWND box = nullptr;
  for (int i = 0; i < 150 && box == nullptr; ++i) {
    box = FindWindowW(L"#32770", caption);
    if (box == nullptr) Sleep(100);
  }
  return box;
}

int Answer(const wchar_t* caption, int button) {
  const HWND box = FindBox(caption);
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

int Modules(const wchar_t* caption) {
  const HWND box = FindBox(caption);
  if (box == nullptr) {
    std::fprintf(stderr, "boxhelper: no box titled that\n");
    return 1;
  }
  DWORD id = 0;
  GetWindowThreadProcessId(box, &id);
  const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (process == nullptr) return 1;
  HMODULE modules[1024];
  DWORD size = 0;
  // Both views, so that a 32-bit program's own DLLs are listed too.
  if (!EnumProcessModulesEx(process, modules, sizeof modules, &size, LIST_MODULES_ALL)) {
    CloseHandle(process);
    return 1;
  }
  for (DWORD i = 0; i < size / sizeof(HMODULE) && i < 1024; ++i) {
    wchar_t name[MAX_PATH];
    if (GetModuleBaseNameW(process, modules[i], name, MAX_PATH) == 0) continue;
    for (wchar_t* c = name; *c != L'\0'; ++c) *c = static_cast<wchar_t>(towlower(*c));
    std::printf("%s\n", Utf8(name).c_str());
  }
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(process, &memory, sizeof memory)) {
    std::fprintf(stderr, "boxhelper: working set %llu KiB\n",
                 static_cast<unsigned long long>(memory.WorkingSetSize / 1024));
  }
  CloseHandle(process);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"answer") == 0) return Answer(argv[2], _wtoi(argv[3]));
  if (argc == 4 && std::wcscmp(argv[1], L"hold") == 0) return Hold(argv[2], _wtoi(argv[3]));
  if (argc == 3 && std::wcscmp(argv[1], L"modules") == 0) return Modules(argv[2]);
  std::fprintf(stderr, "usage: boxhelper answer CAPTION ID | hold PATH MS | modules CAPTION\n");
  return 2;
}
