// Trinket: a level editor for one NES game's ROM image.
#include <QApplication>

#include "editor/form1.h"
#include "platform/prompts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Trinket");
  QGuiApplication::setDesktopFileName("trinket");
  trinket::QtPrompts prompts;
  trinket::Form1 window(prompts);
  prompts.setParent(&window);
  window.show();
  return QApplication::exec();
}
