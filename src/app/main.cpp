// trinket: the level editor's window. `trinket [IMAGE]` opens IMAGE at
// start-up as File > Open Rom... would; --help, --version and mistakes on
// the command line answer without a display, and without one the program
// says what to do instead of failing inside the toolkit.
#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dialogs/open_save.h"
#include "editor/editing_tools.h"
#include "editor/form1.h"
#include "platform/prompts.h"

namespace {

constexpr int kExitFailure = 1;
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

// The options QApplication takes for itself (and removes before the
// program's own parser sees them), with whether each takes a value. The
// early reading of the command line accepts them, so that it can tell a
// mistake from an option of Qt's before there is any window system.
struct QtOption {
  const char* name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"reverse", false},   {"style", true}, {"stylesheet", true}, {"widgetcount", false},
    {"qmljsdebugger", true}, {"display", true}, {"geometry", true}, {"title", true},
    {"icon", true},       {"name", true}, {"visual", true}, {"ncols", true}, {"cmap", false},
    {"nograb", false},    {"dograb", false}, {"sync", false},
};

int UsageError(const QString& text);

// Whether there is a window system to reach: an X or Wayland display, or a
// platform chosen in the environment (offscreen, for instance).
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Reads the command line before the window system is reached, so that
// --help, --version and every mistake answer without a display. Ends the
// program for --help and --version (exit 0) and for a mistake (exit 2);
// otherwise returns the images named.
QStringList ReadCommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  DescribeCommandLine(parser);
  // Qt's options are single-dash words (-platform xcb).
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const QtOption& o : kQtOptions) {
    QCommandLineOption option(QString::fromLatin1(o.name), QString());
    if (o.takesValue) option.setValueName("value");
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  const bool parsed = parser.parse(arguments);
  const bool help = parser.isSet("help");
  if (help || parser.isSet("version")) {
    QCoreApplication core(argc, argv);  // names the program in the usage line
    if (help) parser.showHelp(0);
    parser.showVersion();
  }
  if (!parsed) std::exit(UsageError(parser.errorText()));
  const QStringList images = parser.positionalArguments();
  if (images.size() > 1) std::exit(UsageError("give one image at most; one is open at a time"));
  if (!parser.isSet("platform") && !HasDisplay()) {
    std::fputs("trinket: no display: the editor needs a desktop session (DISPLAY or WAYLAND_DISPLAY is not set); "
               "on a machine without one, run it under xvfb-run (Debian package xvfb): xvfb-run -a trinket IMAGE\n",
               stderr);
    std::exit(kExitFailure);
  }
  return images;
}

int UsageError(const QString& text) {
  std::fprintf(stderr, "trinket: %s\nRun 'trinket --help' for usage.\n", qPrintable(text));
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName("trinket");
  QCoreApplication::setApplicationVersion(TRINKET_VERSION);
  const QStringList images = ReadCommandLine(argc, argv);

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(kDesktopId);

  trinket::QtPrompts prompts;
  trinket::OpenSave fileDialog;  // the window's one file dialog object
  trinket::Form1 window(prompts, fileDialog);
  prompts.setParent(&window);
  // The view's settings (the zoom) live in the user's configuration folder
  // ($XDG_CONFIG_HOME/trinket/trinket.conf).
  window.tools->useSettings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                        QStringLiteral("trinket"), QStringLiteral("trinket")));
  window.show();
  if (!images.isEmpty()) window.openAtStartUp(images.front());
  return QApplication::exec();
}
