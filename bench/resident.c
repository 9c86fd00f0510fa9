/*
 * A GTK 3 window that stays open for the whole benchmark, as some GTK program
 * always is on a desktop: the GTK stack's pages that every box touches are
 * then shared with it, and a box's proportional set size (Pss) counts its
 * share of them, not the whole of every page of the libraries. Without it,
 * Pss would count them whole or split depending on whatever else on the
 * machine happened to run GTK at that moment.
 *
 *   resident     shows its window until it is ended (SIGTERM)
 */
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "resident");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_icon_name("dialog-information",
                                                                      GTK_ICON_SIZE_DIALOG));
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("A GTK program that stays open."));
  gtk_container_add(GTK_CONTAINER(box), gtk_button_new_with_label("OK"));
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
