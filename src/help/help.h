#pragma once

#include <string>
#include <string_view>

namespace quivo {

// The console layout goes to standard output or standard error; the box
// layout has shorter tab runs for the box's tab stops and no closing note.
enum class HelpLayout { kConsole, kBox };

std::string ComposeHelp(std::string_view programName, HelpLayout layout);

}  // namespace quivo
