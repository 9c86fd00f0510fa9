// Ctrl+C on the box: the whole box as text on the clipboard, in the layout of
// Windows' own boxes, so that an error can be pasted into a ticket.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "box/model.h"

namespace quivo::gtk_box {

// Keeps `message` (which must outlive the dialog) as what a copy holds.
void SetCopiedMessage(GtkWidget* dialog, std::string_view message);

// Puts the box on the clipboard and leaves it up.
void CopyBox(GtkWidget* dialog, const box::Model& model);

// The box owns what it copied: hands it to the clipboard manager, if there
// is one, before the box goes.
void KeepCopy(GtkWidget* dialog);

}  // namespace quivo::gtk_box
