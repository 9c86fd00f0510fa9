// The Win32 message box codes, written once for the whole program: the style
// word that the Request builds and every box reads, and the button codes a
// box answers with. They are quivo's own names for <windows.h>'s MB_ and ID
// macros, so that any file may include both; the Windows build checks that
// the values are Windows' own.
#pragma once

#include <cstdint>

namespace quivo {

// The style word: a button set (MB_OK...), an icon (MB_ICONSTOP...) and the
// topmost flag (MB_TOPMOST).
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbTypeMask = 0xF;
inline constexpr uint32_t kMbIconStop = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;
inline constexpr uint32_t kMbTopmost = 0x40000;

// The buttons, as a box reports the one pressed (IDOK...).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

}  // namespace quivo
