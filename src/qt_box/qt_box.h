// The Qt 6 message box, the heart of quivo-qt: the box on desktops whose own
// toolkit is Qt (KDE Plasma, LXQt), drawn from the same model of a box as
// the GTK one.
#pragma once

#include "box_program/box_program.h"

namespace quivo::qt_box {

// Shows `box` until it is answered, closed or lost.
box_program::Outcome Show(const box_program::Box& box);

}  // namespace quivo::qt_box
