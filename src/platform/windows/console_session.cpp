#include "platform/windows/console_session.h"

#include <wtsapi32.h>

#include <chrono>

#include "platform/windows/unicode.h"

namespace quivo::platform {

namespace {

// The system's reason for `error`, on one line.
std::string Reason(DWORD error) {
  // A failure with no error code set (Wine's stand-in does that) has no
  // reason to tell: the system's text for 0 would say it succeeded.
  if (error == 0) return "WTSSendMessageW failed without giving a reason";
  std::string text;
  if (!ErrorText(static_cast<int>(error), text)) text.clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(error);
  return text + " (error " + std::to_string(error) + ")";
}

BoxOutcome NotAsked(DWORD error) {
  return {BoxOutcome::Kind::kNotShown, 0,
          "this window station is not visible, and the console session could not be asked: " +
              Reason(error)};
}

}  // namespace

bool OnVisibleWindowStation() {
  USEROBJECTFLAGS flags{};
  const HWINSTA station = GetProcessWindowStation();
  if (station == nullptr ||
      !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
    return true;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

BoxOutcome ConsoleOutcome(bool sent, DWORD response, DWORD error) {
  if (!sent) {
    return NotAsked(error);
  }
  switch (response) {
    case IDOK:
    case IDCANCEL:
    case IDABORT:
    case IDRETRY:
    case IDIGNORE:
    case IDYES:
    case IDNO:
      return {BoxOutcome::Kind::kAnswered, static_cast<int>(response), {}};
    case IDTIMEOUT:
      return {BoxOutcome::Kind::kTimedOut, 0, {}};
    default:
      // IDASYNC, or what no box of quivo's has: no answer a script could
      // read as a button.
      return {BoxOutcome::Kind::kLost, 0,
              "the console session gave no answer (response " + std::to_string(response) + ")"};
  }
}

BoxOutcome AskAtConsole(const std::string& text, const std::string& caption, uint32_t style,
                        Deadline deadline) {
  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) {
    return {BoxOutcome::Kind::kNotShown, 0,
            "this window station is not visible, and nobody is logged on at the console"};
  }
  // The system's timeout is in whole seconds, 0 for none; quivo's deadline
  // is the later word on it.
  DWORD seconds = 0;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(*deadline - Clock::now()).count();
    if (left <= 0) return {BoxOutcome::Kind::kTimedOut, 0, {}};
    seconds = static_cast<DWORD>(left);
  }
  std::wstring wideText = windows::Wide(text);
  std::wstring wideCaption = windows::Wide(caption);
  // Loaded only here, from the system's folder: every other quivo, the
  // common case, is spared loading the terminal services' library.
  using SendMessageFunction = decltype(&WTSSendMessageW);
  const HMODULE library = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const auto send = library == nullptr
                        ? nullptr
                        : reinterpret_cast<SendMessageFunction>(
                              reinterpret_cast<void*>(GetProcAddress(library, "WTSSendMessageW")));
  if (send == nullptr) {
    return NotAsked(GetLastError());
  }
  DWORD response = 0;
  const BOOL sent =
      send(WTS_CURRENT_SERVER_HANDLE, session, wideCaption.data(),
           static_cast<DWORD>(wideCaption.size() * sizeof(wchar_t)), wideText.data(),
           static_cast<DWORD>(wideText.size() * sizeof(wchar_t)), style, seconds, &response, TRUE);
  const DWORD error = sent ? 0 : GetLastError();
  return ConsoleOutcome(sent != FALSE, response, error);
}

}  // namespace quivo::platform
