// The program's side of a graphical box: everything a box's program
// (quivo-gtk, quivo-qt) does but draw the box. It speaks the protocol with
// quivo (protocol/protocol.h), binds the catalogs, reads the request and sends the
// reply; a toolkit supplies one function that shows the box.
//
// A box's program is then one folder with that function and a main of one
// line:
//
//   int main(int argc, char** argv) {
//     return quivo::box_program::Run(argc, argv, "quivo-gtk", quivo::gtk_box::Show);
//   }
//
// and one name in the order the chooser tries the boxes in, by desktop
// (GraphicalBoxOrder in platform/linux/box_order.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "box/description.h"

namespace quivo::box_program {

// The box to show, valid until the show function returns.
struct Box {
  // The message and the title in valid UTF-8: text in another locale charset
  // is converted, and a byte that is still no character (or a NUL from a
  // message file) is U+FFFD.
  std::string_view text;
  std::string_view caption;
  // All the box shows but the texts, and all its program says
  // (box/description.h): the buttons, the icon, the copy, the time left
  // counted to the moment quivo gives up on the box and ends this process
  // (so the time the box took to appear is not shown as time left), the
  // reasons.
  box::Description description;
};

// What became of the box.
struct Outcome {
  enum class Kind {
    kAnswered,  // a button was pressed (or Escape or the close control answered)
    kNotShown,  // no box could be shown: quivo tries the next box's program
    kLost,      // the box was up and went away without an answer
  };
  Kind kind = Kind::kNotShown;
  int button = 0;  // the Win32 button code, when answered
  // Why not shown or lost, a sentence fragment in the user's language, in
  // UTF-8 (box::OwnLine gives it so): "cannot open display \":1\"".
  std::string reason;
};

// A toolkit's whole part: shows `box` on this, the process's only thread,
// until it is answered, cannot be shown, or is lost, and says which.
using ShowFunction = Outcome (*)(const Box& box);

// The whole main of a box's program, named `programName`: takes its
// arguments from quivo, binds quivo's catalogs in UTF-8 (once, for the whole
// process), reads the request, calls `show` once and sends quivo what came
// of it. Only quivo starts it; started otherwise it says so and returns 2.
// It ends the process itself with _exit: nothing the toolkit registered to
// run at exit is worth the time once the answer is sent.
int Run(int argc, char** argv, const char* programName, ShowFunction show);

// Once the box is on the screen. Before, a box that goes is one that could
// not be shown: quivo tries the next way (another box, the terminal).
void MarkShown();

// For a toolkit's callback that learns the box is gone (the display closed,
// another program destroyed the window) and cannot return to the show
// function: tells quivo the box was lost (not shown, before MarkShown), with
// `reason` (UTF-8), and ends the process.
[[noreturn]] void ReportLost(std::string_view reason);

// ReportLost made ahead, for a moment when nothing may be allocated or
// locked (a signal handler while the toolkit starts): Send only writes the
// bytes made here and ends the process.
class PreparedReport {
 public:
  explicit PreparedReport(std::string_view reason);
  [[noreturn]] void Send() const noexcept;

 private:
  std::string bytes_;
};

}  // namespace quivo::box_program
