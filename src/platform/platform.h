// The one seam between quivo's logic and the operating system.
//
// Everything here is in quivo's own terms: text is a byte string in quivo's
// encoding (UTF-8 on Windows; the locale's charset on Linux, normally UTF-8),
// no OS types appear, and nothing throws. Each platform supplies one file for
// the process, text, console, file and clock services and one
// for the box; CMake picks them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quivo::platform {

// --- process ---------------------------------------------------------------

// Whatever the platform must do before anything else runs: locale, closed
// standard descriptors, broken-pipe handling, system error boxes.
void StartProcess();

// The command line, the program's own token first, in the form the system
// hands it over: one raw line as it was typed, quotes included, that quivo
// splits itself (Windows), or the arguments as the shell split them, each
// one token whatever it holds (Linux).
using CommandLine = std::variant<std::string, std::vector<std::string>>;
CommandLine ReadCommandLine(int argc, char** argv);

// True for a byte that separates directories in a program path.
bool IsPathSeparator(char c);

// Flushes the console and ends the process with `code`, taking a box that is
// still up with it.
[[noreturn]] void EndProcess(int code);

// --- text ------------------------------------------------------------------

// Length in bytes of the character of quivo's encoding that starts at `pos`
// (pos < text.size()): at least 1, never reaching past the end of `text`; a
// byte that starts no valid character is a character of its own.
std::size_t CharLength(std::string_view text, std::size_t pos);

// `text` with the capital letters that the system's lowercase mapping
// changes made small; every other character is kept as it is, and so is
// every byte of a character, whatever its value.
std::string Lowercase(std::string_view text);

// True when `text` is valid UTF-8 and holds a character beyond ASCII, as
// text in another encoding hardly ever is.
bool IsUtf8BeyondAscii(std::string_view text);

// One of the program's own texts (titles, the default message), which are
// UTF-8, in quivo's encoding, so that it can stand in one text with the
// user's. A character the encoding cannot hold becomes "?".
std::string BuiltInText(std::string_view text);

// The encodings a message file's text may come in: the three a byte-order
// mark names, and the system's own (the ANSI code page on Windows, the
// locale's charset on Linux).
enum class TextEncoding { kUtf8, kUtf16Le, kUtf16Be, kSystem };

// Turns text[from, end), bytes in `encoding`, into quivo's encoding in
// place. What cannot be decoded, or held in quivo's encoding, becomes one
// replacement character ("?" where there is none), so nothing that follows
// is lost.
void DecodeText(std::string& text, std::size_t from, TextEncoding encoding);

// The version text the usage text shows; empty when it cannot be loaded.
std::string VersionText();

// The system's own way to ask a command for its usage text ("/?" on
// Windows); empty where there is none.
std::string_view HelpSwitch();

// One of quivo's own lines on standard error (not a text of the box, which
// stays as it is) in the user's language and the console's encoding;
// `english` itself where there is no translation. Its "%s" are left for the
// caller to fill in (fill_in/fill_in.h).
std::string OwnText(std::string_view english);

// `text` as one line that reads the same in any viewer, for quivo's lines
// about a box: control characters in caret notation (^J), and what would
// break the line or reorder it where the system's encoding can hold it (the
// C1 controls, the bidi overrides and isolates) as \u202E.
std::string OneLine(std::string_view text);

// --- console ---------------------------------------------------------------

// Writes `text` to standard output / standard error and flushes. Line feeds
// become the platform's line end. A failed write is ignored.
void WriteOutput(std::string_view text);
void WriteError(std::string_view text);

// --- message files -----------------------------------------------------------

enum class FileStatus { kFound, kNotFound };

// The status query: kNotFound when the system says that nothing by that
// name is there (the name is empty or cannot be resolved, nothing matches
// it) or it names a directory. A name that the system cannot look up for
// another reason (a folder the user may not search) is kFound: the open then
// fails with the system's reason for it.
FileStatus QueryFileStatus(const std::string& name);

// A message file opened for reading. `error` is the system's error code of
// the last failed call, 0 when the failure set none.
struct FileReader {
  intptr_t handle = -1;
  int error = 0;
};

bool OpenFileForReading(const std::string& name, FileReader& reader);
// Reads up to `size` bytes; returns the count, 0 at the end, -1 on failure.
long ReadFileBytes(FileReader& reader, char* buffer, std::size_t size);
void CloseFile(FileReader& reader);

// The system's code for "file too large", used when a message file is
// longer than quivo will hold.
int FileTooLargeError();

// The system's code for "not enough memory", used when the message cannot
// be held.
int OutOfMemoryError();

// The system's text for an error code, in the user's language. Returns false
// when the system has no text for the code.
bool ErrorText(int code, std::string& text);

// --- time ------------------------------------------------------------------------

// The clock every wait counts on, which never steps backwards or jumps.
using Clock = std::chrono::steady_clock;
// The moment a wait gives up; none: it waits for as long as it takes.
using Deadline = std::optional<Clock::time_point>;

// Whole seconds on Clock.
inline int64_t MonotonicSeconds() {
  return std::chrono::floor<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// The seconds field (0..59) of the local wall-clock time.
int LocalSecondsField();

void SleepMilliseconds(int ms);

// --- the box -------------------------------------------------------------------

// What became of a box.
struct BoxOutcome {
  enum class Kind {
    kAnswered,  // a button was pressed: `button` holds its Win32 code
    kTimedOut,  // the deadline came first; no later answer is taken
    kNotShown,  // no box could be shown
    kLost,      // the box was up and went away without an answer
    // Nothing could be started to show the box: in its place the "program
    // fail" box was shown (`button` holds its answer), or could not be
    // shown either (`button` is 0).
    kProgramFail,
  };
  Kind kind = Kind::kNotShown;
  int button = 0;
  // Why the box was not shown, was lost, or had no process or thread to
  // show it, as a sentence fragment for quivo's line ("no display (...)") in
  // the user's language; empty otherwise.
  std::string reason;
};

// Shows the modal message box and waits until it is answered, cannot be
// shown, is lost, or `deadline` comes: the moment at which quivo stops
// waiting for an answer. A box that shows the time left counts to it, so the
// time the box took to appear is not shown as time left, and starts no
// higher than `timeout`, the seconds asked for (0: none), which the
// whole-second deadline can exceed by up to a second. No answer taken
// once the deadline has come counts; the box is ended, or goes with the
// process. The platform writes nothing about it:
// the caller tells the user. The text is taken whole, so that a message of
// tens of megabytes is not copied for a box that outlives the call.
BoxOutcome ShowBox(std::string text, const std::string& caption, uint32_t style, Deadline deadline,
                   int timeout);

}  // namespace quivo::platform
