// The message box's icon, shown without starting GTK's icon theme where the
// theme's answer is already known. The theme's first lookup reads the index
// of every theme it may inherit from and touches GTK's built-in icons: about
// 30 million instructions and 1.7 MB, a sixth of the box's start-up, for one
// 48-pixel PNG.
#pragma once

#include <gtk/gtk.h>

// Shows the themed icon `name` (a string that outlives the box) in `image`
// at the dialog size, exactly as gtk_image_set_from_icon_name would.
void SetDialogIcon(GtkImage* image, const char* name);
