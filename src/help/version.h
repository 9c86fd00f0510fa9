#pragma once

#include <string_view>

namespace quivo {

// The version the usage text shows. Change it here and nowhere else.
inline constexpr std::string_view kVersionText = "1.50";

}  // namespace quivo
