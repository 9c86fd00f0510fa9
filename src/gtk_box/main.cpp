// quivo-gtk: the GTK box's own process (box_program/box_program.h).
#include "box_program/box_program.h"
#include "gtk_box/gtk_box.h"

int main(int argc, char** argv) {
  return quivo::box_program::Run(argc, argv, "quivo-gtk", quivo::gtk_box::Show);
}
