// trinket: the level editor's window. `trinket [IMAGE]` opens IMAGE at
// start-up as File > Open Rom... would; --help and --version answer without
// a display.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>

#include "editor/form1.h"
#include "platform/prompts.h"

namespace {

constexpr int kExitUsage = 2;
constexpr const char* kDesktopId = "org.trinketeditor.trinket";

void DescribeCommandLine(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Trinket: a level editor for the ROM image (an iNES file) of one NES game.\n"
      "The image is edited in place: work on a copy of it.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(
      "IMAGE", "The image to open at start-up, as File > Open Rom... opens it.", "[IMAGE]");
}

// Answers --help and --version, if asked, and ends the program. The window
// system is not reached, so they work without a display. Qt's own options
// (-platform and the like) are not known yet, so other mistakes wait for the
// full reading of the command line.
void AnswerHelpOrVersion(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  DescribeCommandLine(parser);
  parser.parse(arguments);
  const bool help = parser.isSet("help");
  if (!help && !parser.isSet("version")) return;
  QCoreApplication core(argc, argv);  // names the program in the usage line
  if (help) parser.showHelp(0);
  parser.showVersion();
}

int UsageError(const QString& text) {
  std::fprintf(stderr, "trinket: %s\nRun 'trinket --help' for usage.\n", qPrintable(text));
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName("trinket");
  QCoreApplication::setApplicationVersion(TRINKET_VERSION);
  AnswerHelpOrVersion(argc, argv);

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(kDesktopId);
  QCommandLineParser parser;
  DescribeCommandLine(parser);
  if (!parser.parse(QApplication::arguments())) return UsageError(parser.errorText());
  const QStringList images = parser.positionalArguments();
  if (images.size() > 1) return UsageError("give one image at most; one is open at a time");

  trinket::QtPrompts prompts;
  trinket::Form1 window(prompts);
  prompts.setParent(&window);
  window.show();
  if (!images.isEmpty()) window.openAtStartUp(images.front());
  return QApplication::exec();
}
