// trinket-cli: the editor's core from a shell. Its commands, each in a file
// of its own and each listed in kCommands below: info summarises an image,
// render draws levels, the palette or the sprites to PNG, diff compares two
// images, export and import move a level to and from a Tiled map, patch
// makes, applies and inspects IPS and BPS patches, check holds each level
// against the game's rules, play runs a level in an emulator, graphics takes
// the art out to files and back, find says where a tile or a pattern is
// used, replace puts another tile in its place, and script runs a Lua
// script over the levels.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/cli_support.h"
#include "cli/commands.h"

namespace {

using trinket::cli::CommandError;
using trinket::cli::kExitFailure;
using trinket::cli::kExitOk;
using trinket::cli::kExitUsage;

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const QStringList&);
};

constexpr Command kCommands[] = {
    {"info", "summarise an image: header, starting level, each level", trinket::cli::RunInfo},
    {"render", "draw levels, the tile palette or the sprite strip to PNG", trinket::cli::RunRender},
    {"diff", "list the differences between two images, level by level", trinket::cli::RunDiff},
    {"export", "write a level as a Tiled map (TMX or JSON) with its tilesets", trinket::cli::RunExport},
    {"import", "read a Tiled map back into a level of an image", trinket::cli::RunImport},
    {"patch", "make, apply and inspect IPS and BPS patches", trinket::cli::RunPatch},
    {"check", "check each level against the game's rules, as a linter does", trinket::cli::RunCheck},
    {"play", "play a level in an emulator, or capture a frame of it headless", trinket::cli::RunPlay},
    {"graphics", "the art out to PNG, Tiled and JSON files, and back", trinket::cli::RunGraphics},
    {"find", "where a map tile or a pattern is used", trinket::cli::RunFind},
    {"replace", "replace every use of a map tile with another, in a list of levels", trinket::cli::RunReplace},
    {"build", "make an image, and its patch, from an original and a project tree", trinket::cli::RunBuild},
    {"script", "run a Lua script that reads and changes the levels, in a sandbox", trinket::cli::RunScript},
};

QString GeneralHelp() {
  QString text = QStringLiteral(
      "Usage: trinket-cli COMMAND [options] [arguments]\n"
      "\n"
      "The Trinket level editor's tools for the shell. Images are only read,\n"
      "never written, unless a command exists to write them. Levels are\n"
      "numbered 1 to 64, as the editor's buttons number them.\n"
      "\n"
      "Commands:\n");
  for (const Command& c : kCommands) {
    text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(c.name), -10).arg(QString::fromLatin1(c.summary));
  }
  text += QStringLiteral(
      "\n"
      "Options:\n"
      "  -h, --help     show this help; COMMAND --help shows a command's own\n"
      "  -v, --version  show the version\n"
      "\n"
      "Exit status: 0 on success, 1 on failure, 2 on a usage error\n"
      "(diff: 0 when the images are the same, 1 when they differ, 2 on error).\n");
  return text;
}

int Run(const QStringList& args) {
  if (args.size() < 2) {
    std::fputs(GeneralHelp().toUtf8().constData(), stderr);
    return kExitUsage;
  }
  const QString& first = args.at(1);
  if (first == QLatin1String("-h") || first == QLatin1String("--help") || first == QLatin1String("help")) {
    trinket::cli::Print(GeneralHelp());
    return kExitOk;
  }
  if (first == QLatin1String("-v") || first == QLatin1String("--version")) {
    trinket::cli::Print(QStringLiteral("trinket-cli %1\n").arg(QCoreApplication::applicationVersion()));
    return kExitOk;
  }
  for (const Command& c : kCommands) {
    if (first == QLatin1String(c.name)) return c.run(args.mid(2));
  }
  trinket::cli::UsageFail(QStringLiteral("unknown command '%1'").arg(first));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("trinket-cli");
  QCoreApplication::setApplicationVersion(TRINKET_VERSION);

  int code = kExitOk;
  try {
    code = Run(QCoreApplication::arguments());
  } catch (const CommandError& e) {
    trinket::cli::Progress(QString());
    QString text = "trinket-cli: " + e.message + "\n";
    if (e.usage) {
      const QString command = trinket::cli::CurrentCommand();
      text += QStringLiteral("Run 'trinket-cli %1--help' for usage.\n").arg(command.isEmpty() ? "" : command + " ");
    }
    std::fputs(text.toUtf8().constData(), stderr);
    code = e.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trinket-cli: %s\n", e.what());
    code = trinket::cli::FailureExitCode();
  }
  // Results that could not be written (a full disk, a closed pipe) are a
  // failure, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "trinket-cli: writing the results failed: %s\n", std::strerror(errno));
    if (code == kExitOk) code = trinket::cli::FailureExitCode();
  }
  return code;
}
