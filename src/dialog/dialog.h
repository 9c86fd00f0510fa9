#pragma once

#include <string>

#include "request/request.h"

namespace quivo {

// The exit code for a button code, or `preset` for anything that is not one
// of the seven buttons.
int AnswerCode(int button, int preset);

// The line that says why no box could be shown (`reason`) and, so that the
// log of an unattended run shows what the box was for, names the box by
// `title` (unless it is empty) and `text` (unless it is empty). The whole
// line, the catalog's words with the rest, is shown on one line
// (platform::OneLine): a reason, a title or a catalog cannot break it or
// turn what follows around in a log.
std::string CannotShowLine(const std::string& reason, const std::string& title,
                           const std::string& text);

// The line for a box that had nothing to show it, not even a process or a
// thread, and no "program fail" box either: the reason, and the box named
// as CannotShowLine names it.
std::string ProgramFailLine(const std::string& reason, const std::string& title,
                            const std::string& text);

// What names the box of `request` in those lines: its title (200 characters
// at most), unless it is the default one, which the line's "quivo:" names
// anyway, and then its message's first line (80 characters at most); and for
// a message file that could not be read, the first line of the system's
// text, which is the box's text.
void NameUnseenBox(const Request& request, std::string& title, std::string& text);

// Shows the box of `request`, waits for the answer or the timeout, and
// returns the exit code; what kept the box from an answer is said in one
// line. On a timeout the box may still be up, and the caller must end the
// process. The request is taken whole, so that a message of tens of
// megabytes is not copied.
int RunDialog(Request request);

}  // namespace quivo
