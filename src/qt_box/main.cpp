// quivo-qt: the Qt box's own process, started by quivo (box_program.h).
#include "box_program/box_program.h"
#include "qt_box/qt_box.h"

int main(int argc, char** argv) {
  return quivo::box_program::Run(argc, argv, "quivo-qt", quivo::qt_box::Show);
}
