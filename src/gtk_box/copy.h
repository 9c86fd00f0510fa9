// Ctrl+C on the box: the whole box as text on the clipboard
// (box/description.h).
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace quivo::gtk_box {

// Puts `text` on the clipboard and leaves the box up.
void CopyBox(GtkWidget* dialog, const std::string& text);

// The box owns what it copied: hands it to the clipboard manager, if there
// is one, before the box goes.
void KeepCopy(GtkWidget* dialog);

}  // namespace quivo::gtk_box
