#pragma once

// The version the usage text shows. Change it here and nowhere else: the
// Windows build also puts it in the program's string table.
#define QUIVO_VERSION_TEXT "1.50"
#define QUIVO_VERSION_RESOURCE 102

#ifndef RC_INVOKED
#include <string_view>

namespace quivo {

inline constexpr std::string_view kVersionText = QUIVO_VERSION_TEXT;

// The string table entry that holds the version in the Windows build.
inline constexpr int kVersionResource = QUIVO_VERSION_RESOURCE;

}  // namespace quivo
#endif
