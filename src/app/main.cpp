// Trinket: a level editor for one NES game's ROM image.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return 0;
}
