#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "request/request.h"

namespace quivo {

// The name the usage text shows: the part of the program path after its last
// directory separator, lowercased, without a final ".exe".
std::string ProgramName(std::string_view firstArgument);

// Everything before the delivery: the `Request` that `commandLine` (the
// program's own token first, which gives the program's name) asks for, its
// message settled.
Request InterpretCommandLine(platform::CommandLine commandLine);

// One whole run: interprets `commandLine` (the program's own token first),
// delivers the outcome to the console or the box, and returns the exit code.
// Memory that runs out where nothing makes do without it ends the process
// (EndForError).
int RunQuivo(platform::CommandLine commandLine);

// Makes an exception that nothing catches, on any thread, end the process
// as EndForError does rather than by a signal. Called first thing.
void CatchWhatNothingCaught();

// Ends the process with the execution error's code and one line, "out of
// memory" or an unexpected error; a box still up goes with the process.
[[noreturn]] void EndForError(bool outOfMemory);

}  // namespace quivo
