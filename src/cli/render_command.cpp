// trinket-cli render: levels as the editor's canvas shows them, the tile
// palette and the sprite strip, as PNG files.
#include <QCommandLineOption>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "interop/png_image.h"
#include "rom/level_records.h"

namespace trinket::cli {

namespace {

QByteArray Png(const QString& path, const Surface& picture) {
  const QByteArray png = interop::EncodePng(picture);
  if (png.isEmpty()) Fail(QStringLiteral("%1: the picture could not be encoded").arg(path));
  return png;
}

// The level as the editor's canvas shows it once loaded: loaded and drawn
// by the editing session's own routines.
Surface LevelPicture(ImageFile& image, int level, bool withObjects) {
  image.graphics();
  EditingSession& session = image.session();
  if (!session.loadLevel(level)) Fail(QStringLiteral("%1: there is no level %2").arg(image.path()).arg(level + 1));
  session.renderLevel(withObjects);
  return session.canvases.PicEditing;
}

}  // namespace

int RunRender(const QStringList& arguments) {
  CommandParser cmd("render",
                    "Draws levels exactly as the editor's canvas shows them right after they are\n"
                    "loaded (512 x 240 for a horizontal level, 256 x 480 for a vertical one),\n"
                    "or the tile palette (289 x 289) or the sprite strip (4096 x 24), as PNG.\n"
                    "A list of levels is written as DIR/level-01.png ...");
  cmd.setUsage({"IMAGE --level N -o OUT.png [--no-objects]", "IMAGE --level LIST -o DIR [--no-objects]",
                "IMAGE --tiles -o OUT.png", "IMAGE --sprites -o OUT.png"});
  cmd.addPositional("IMAGE", "The game image to read.");
  cmd.addOption({"level", "The level to draw, 1 to 64; or a list: all, or numbers and ranges such as 3,5-9.",
                 "N|LIST"});
  cmd.addOption({"tiles", "Draw the tile palette, as the editor shows it."});
  cmd.addOption({"sprites", "Draw the sprite strip."});
  cmd.addOption({{"o", "output"}, "The PNG file to write (- for standard output); a folder for a list of levels.",
                 "PATH"});
  cmd.addOption({"no-objects", "Draw the map alone, as with \"Show Sprites\" unchecked."});
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;

  const int kinds = int(cmd.isSet("level")) + int(cmd.isSet("tiles")) + int(cmd.isSet("sprites"));
  if (kinds != 1) UsageFail("render: give one of --level, --tiles and --sprites");
  if (!cmd.isSet("output")) UsageFail("render: give the output with -o");
  const QString output = cmd.value("output");
  const bool withObjects = !cmd.isSet("no-objects");

  if (!cmd.isSet("level")) {
    ImageFile image(cmd.positional().at(0));
    const Canvases& g = image.graphics();
    image.FailOnReadErrors();
    WriteFileWhole(output, Png(output, cmd.isSet("tiles") ? g.PicTileBox : g.PicSprites));
    return kExitOk;
  }

  const QString levelText = cmd.value("level");
  if (!IsLevelList(levelText)) {
    const int level = ParseLevel(levelText);
    ImageFile image(cmd.positional().at(0));
    const Surface picture = LevelPicture(image, level, withObjects);
    image.FailOnReadErrors();
    WriteFileWhole(output, Png(output, picture));
    return kExitOk;
  }

  const std::vector<int> levels = ParseLevelList(levelText);
  if (IsStandardOutput(output)) UsageFail("render: a list of levels goes into a folder, not to standard output");
  ImageFile image(cmd.positional().at(0));
  MakeFolder(output, true);  // and the folders above it, as mkdir -p does
  // Every picture is checked before the first is written, and drawn before
  // any is: a refusal or a read error writes none of them.
  std::vector<OutputFile> pictures;
  for (int level : levels) {
    const QString name = QStringLiteral("level-%1.png").arg(level + 1, 2, 10, QLatin1Char('0'));
    // Joined as text: the folder is resolved by the system, never folded.
    pictures.push_back({output + (output.endsWith('/') ? "" : "/") + name, {}, OutputKind::Derived});
  }
  CheckOutputs(pictures);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int level = levels[i];
    Progress(QStringLiteral("rendering level %1 (%2 of %3)").arg(level + 1).arg(i + 1).arg(levels.size()));
    pictures[i].bytes = Png(pictures[i].path, LevelPicture(image, level, withObjects));
  }
  Progress(QString());
  image.FailOnReadErrors();
  WriteFilesWhole(pictures);
  Summary(QStringLiteral("rendered %1 level%2 into %3")
              .arg(levels.size())
              .arg(levels.size() == 1 ? "" : "s")
              .arg(output));
  return kExitOk;
}

}  // namespace trinket::cli
