// The box on Windows: the system's own message box. MessageBoxW blocks the
// thread that shows it until it is answered and has no time limit of its
// own, so it is shown on a worker thread while the calling thread waits for
// that thread to end, with the deadline as the wait's time-out.
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/windows/box_worker.h"
#include "platform/windows/console_session.h"
#include "win32_codes/win32_codes.h"

// quivo's own names for the system's codes hold the system's values.
static_assert(quivo::kMbOk == MB_OK && quivo::kMbOkCancel == MB_OKCANCEL &&
              quivo::kMbAbortRetryIgnore == MB_ABORTRETRYIGNORE &&
              quivo::kMbYesNoCancel == MB_YESNOCANCEL && quivo::kMbYesNo == MB_YESNO &&
              quivo::kMbRetryCancel == MB_RETRYCANCEL && quivo::kMbTypeMask == MB_TYPEMASK);
static_assert(quivo::kMbIconStop == MB_ICONSTOP && quivo::kMbIconQuestion == MB_ICONQUESTION &&
              quivo::kMbIconExclamation == MB_ICONEXCLAMATION &&
              quivo::kMbIconInformation == MB_ICONINFORMATION &&
              quivo::kMbIconMask == MB_ICONMASK && quivo::kMbTopmost == MB_TOPMOST);
static_assert(quivo::kIdOk == IDOK && quivo::kIdCancel == IDCANCEL && quivo::kIdAbort == IDABORT &&
              quivo::kIdRetry == IDRETRY && quivo::kIdIgnore == IDIGNORE &&
              quivo::kIdYes == IDYES && quivo::kIdNo == IDNO);
#include "platform/windows/unicode.h"

namespace quivo::platform {

namespace {

// Shared by the caller and the worker, and kept alive by whichever of them
// holds it longer: on the deadline the caller returns while the worker is
// still in the system's box. The worker writes `answer` and then publishes
// `done` with release order; the caller reads `done` with acquire order
// before it reads `answer`. Nothing else is written once the worker runs.
struct BoxJob {
  std::wstring text;
  std::wstring caption;
  UINT style = 0;
  int answer = 0;
  DWORD error = 0;  // the system's error code, on the worker's thread
  std::atomic<bool> done{false};
};

unsigned __stdcall Worker(void* argument) {
  std::shared_ptr<BoxJob> job(*static_cast<std::shared_ptr<BoxJob>*>(argument));
  delete static_cast<std::shared_ptr<BoxJob>*>(argument);
  job->answer = MessageBoxW(nullptr, job->text.c_str(), job->caption.c_str(), job->style);
  job->error = GetLastError();
  job->done.store(true, std::memory_order_release);
  CountBoxUp(-1);
  return 0;
}

// The wait's time-out: the time left to `deadline`, rounded up so that the
// wait never ends before it, or INFINITE without one.
DWORD TimeOut(Deadline deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  // Below INFINITE: a wait that long is a wait without end.
  return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

// The program file's name without directory and extension, spelled as in
// the module's path.
std::wstring ProgramFileName() {
  // A long path fills the buffer and is cut short: try again with more room.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length < name.size() || name.size() >= 32768) {
      name.resize(std::min<std::size_t>(length, name.size()));
      break;
    }
    name.resize(name.size() * 2);
  }
  name.erase(0, name.rfind(L'\\') + 1);
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

// The system's box has no place for the time left, and already speaks the
// system's language.
BoxOutcome ShowBox(std::string text, const std::string& caption, uint32_t style, Deadline deadline,
                   int /*timeout: the system's box shows no count*/) {
  // A service's window station has no screen: a box there waits unseen.
  if (!OnVisibleWindowStation()) return AskAtConsole(text, caption, style, deadline);
  auto job = std::make_shared<BoxJob>();
  job->text = windows::Wide(text);
  job->caption = windows::Wide(caption);
  job->style = style;
  CountBoxUp(1);
  auto* handed = new std::shared_ptr<BoxJob>(job);
  // _beginthreadex, not _beginthread: its handle stays valid after the
  // thread ends, so it can be waited on.
  const auto thread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Worker, handed, 0, nullptr));
  if (thread == nullptr) {
    std::string why = "cannot start the box's thread: ";
    why += std::strerror(errno);
    delete handed;
    CountBoxUp(-1);
    const int failAnswer =
        MessageBoxW(nullptr, L"program fail", ProgramFileName().c_str(), MB_ICONERROR | MB_OK);
    return {BoxOutcome::Kind::kProgramFail, failAnswer > 0 ? failAnswer : 0, std::move(why)};
  }
  for (;;) {
    const DWORD wait = WaitForSingleObject(thread, TimeOut(deadline));
    // The deadline is tested first at every wake-up: an answer that comes
    // as the time runs out is too late. A wait that ends a little early (the
    // timer's resolution) waits again.
    if (deadline && Clock::now() >= *deadline) {
      CloseHandle(thread);
      return {BoxOutcome::Kind::kTimedOut, 0, {}};
    }
    if (wait == WAIT_OBJECT_0) break;
    if (wait == WAIT_FAILED) {
      const DWORD error = GetLastError();
      CloseHandle(thread);
      return {BoxOutcome::Kind::kLost, 0,
              "the wait for the box failed (error " + std::to_string(error) + ")"};
    }
  }
  CloseHandle(thread);
  // 0 on Windows, -1 under Wine without a display.
  if (job->answer <= 0) {
    return {BoxOutcome::Kind::kNotShown, 0,
            "MessageBoxW failed (error " + std::to_string(job->error) + ")"};
  }
  return {BoxOutcome::Kind::kAnswered, job->answer, {}};
}

}  // namespace quivo::platform
