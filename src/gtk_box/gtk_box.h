// The GTK 3 message box, the heart of the program quivo-gtk, which quivo
// starts in a process of its own when a graphical box is wanted, so that the
// quivo binary itself links no GUI library.
#pragma once

#include "box_program/box_program.h"

namespace quivo::gtk_box {

// Shows the box and waits for its answer (box_program::ShowFunction). A box
// lost while it is up is reported from GTK's callbacks, which do not return.
box_program::Outcome Show(const box_program::Box& box);

}  // namespace quivo::gtk_box
