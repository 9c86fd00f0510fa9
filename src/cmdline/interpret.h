// The command-line interpretation stages that the driver runs in turn.
#pragma once

#include <string>

#include "request/request.h"

namespace quivo {

// Consumes options from the front of `request.remaining` and records their
// effect. Stops at the first text that is not an option, at `--`, or at an
// option that ends interpretation (help and every error).
void InterpretOptions(Request& request);

// Settles the message and the title once the options are interpreted.
void FinishRequest(Request& request);

// Appends the lines of the message file `name` to `request.message`.
// Returns true when interpretation continues, false after a file error.
bool ReadMessageFile(Request& request, const std::string& name);

// The random title for a box with `buttons`, chosen by the seconds field of
// the local time.
std::string_view RandomTitle(uint32_t buttons, int second);

// Leading decimal digits in 32-bit arithmetic that wraps: "15sec" is 15,
// "4294967306" is 10 and "2147483648" is negative.
int32_t DecimalValue(std::string_view digits);

// A message file is held up to this size in all; a longer one (or an
// endless one such as /dev/zero) is a file-processing error.
inline constexpr std::size_t kMessageFileCap = std::size_t{64} << 20;

}  // namespace quivo
