#include "gtk_box/copy.h"

namespace quivo::gtk_box {

namespace {

// A mark on the dialog that Ctrl+C copied.
constexpr char kCopiedKey[] = "quivo-copied";

}  // namespace

// A clipboard manager may keep the text once the box is gone (KeepCopy).
void CopyBox(GtkWidget* dialog, const std::string& text) {
  GtkClipboard* clipboard = gtk_widget_get_clipboard(dialog, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  g_object_set_data(G_OBJECT(dialog), kCopiedKey, dialog);
}

// The box is hidden first so that no key pressed meanwhile can change the
// answer.
void KeepCopy(GtkWidget* dialog) {
  if (g_object_get_data(G_OBJECT(dialog), kCopiedKey) == nullptr) return;
  gtk_widget_hide(dialog);
  gtk_clipboard_store(gtk_widget_get_clipboard(dialog, GDK_SELECTION_CLIPBOARD));
}

}  // namespace quivo::gtk_box
