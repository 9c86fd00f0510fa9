// Ctrl+C on a box: the whole box as text, in the layout of Windows' own
// boxes, so that an error can be pasted into a ticket.
#pragma once

#include <string>
#include <string_view>

#include "box/model.h"

namespace quivo::box {

// The title, the message and the buttons between rules of 27 dashes: the
// labels as the box shows them, without their key's mark, in Windows' order
// (which is not the desktop's), each followed by three spaces.
std::string CopyText(std::string_view title, std::string_view message, const Model& model);

}  // namespace quivo::box
