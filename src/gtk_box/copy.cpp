#include "gtk_box/copy.h"

#include <string>

namespace quivo::gtk_box {

namespace {

// What the box keeps on its dialog: the message as shown (a
// std::string_view owned by the dialog) and a mark that Ctrl+C copied.
constexpr char kMessageKey[] = "quivo-message";
constexpr char kCopiedKey[] = "quivo-copied";

// The title, the message and the buttons between rules of 27 dashes, each
// label followed by three spaces. Windows lists the buttons in its own
// order, which is not GTK's.
std::string BoxAsText(GtkWidget* dialog, const box::Model& model) {
  constexpr std::string_view kRule = "---------------------------\n";
  const auto* message =
      static_cast<const std::string_view*>(g_object_get_data(G_OBJECT(dialog), kMessageKey));
  std::string copy;
  copy.reserve((message != nullptr ? message->size() : 0) + 256);
  copy.append(kRule).append(gtk_window_get_title(GTK_WINDOW(dialog))).append("\n").append(kRule);
  if (message != nullptr) copy.append(*message);
  copy.append("\n").append(kRule);
  for (const box::Button& each : model.WindowsOrder()) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), each.id);
    if (button == nullptr) continue;
    // "__" stands for one underscore; a single one marks the mnemonic.
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    for (const char* c = label != nullptr ? label : ""; *c != '\0'; ++c) {
      if (*c == '_' && *++c == '\0') break;
      copy.push_back(*c);
    }
    copy.append("   ");
  }
  copy.append("\n").append(kRule);
  return copy;
}

}  // namespace

void SetCopiedMessage(GtkWidget* dialog, std::string_view message) {
  g_object_set_data_full(G_OBJECT(dialog), kMessageKey, new std::string_view(message),
                         [](gpointer view) { delete static_cast<std::string_view*>(view); });
}

// A clipboard manager may keep the text once the box is gone (KeepCopy).
void CopyBox(GtkWidget* dialog, const box::Model& model) {
  const std::string copy = BoxAsText(dialog, model);
  GtkClipboard* clipboard = gtk_widget_get_clipboard(dialog, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, copy.data(), static_cast<gint>(copy.size()));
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
