// The message in the box: in the label where it fits, as every message box
// shows it, else in a read-only view that scrolls.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace quivo::gtk_box {

// Puts `text` in the box. Text that fits in a share of the work area goes in
// `label`, so the box looks as every message box does; longer text goes in
// a read-only text view that scrolls, which lays out text in time that grows
// with its length where a label's grows with its square. Either way the text
// can be selected with the mouse without taking the focus from the buttons,
// and screen readers get all of it. `text` must outlive the dialog.
void PutMessage(GtkWidget* dialog, GtkWidget* label, std::string_view text);

// Breaks a word too long for a line without the hyphen Pango would add: a
// path or a hash is shown as it was written.
void BreakWithoutHyphens(GtkLabel* label);

// Pages through a long message on the keys that do so; false for any other
// key, or a message that does not scroll.
bool ScrollMessage(GtkWidget* dialog, guint key, guint modifiers);

}  // namespace quivo::gtk_box
