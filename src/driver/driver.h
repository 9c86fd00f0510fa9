#pragma once

#include <string>
#include <string_view>

#include "request/request.h"

namespace quivo {

// The name the usage text shows: the part of the program path after its last
// directory separator, lowercased, without a final ".exe".
std::string ProgramName(std::string_view firstArgument);

// Everything before the delivery: the `Request` that `rawCommandLine` (the
// program's own token first) asks for, its message settled.
Request InterpretCommandLine(std::string_view firstArgument, std::string rawCommandLine);

// One whole run: interprets `rawCommandLine` (the program's own token
// first), delivers the outcome to the console or the box, and returns the
// exit code.
int RunQuivo(std::string_view firstArgument, std::string rawCommandLine);

}  // namespace quivo
