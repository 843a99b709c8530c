// trinket-cli render: levels as the editor's canvas shows them, the tile
// palette and the sprite strip, as PNG files.
#include <QCommandLineOption>
#include <QDir>
#include <QFileInfo>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "graphics/level_renderer.h"
#include "interop/png_image.h"
#include "rom/level_records.h"

namespace trinket::cli {

namespace {

void WritePng(const QString& path, const Surface& picture) {
  const QByteArray png = interop::EncodePng(picture);
  if (png.isEmpty()) Fail(QStringLiteral("%1: the picture could not be encoded").arg(path));
  WriteFileWhole(path, png);
}

Surface LevelPicture(ImageFile& image, int level, bool withObjects) {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  LoadLevel(image.rom(), level, tiles, objects);
  const Canvases& g = image.graphics();
  return RenderLevelPicture(tiles, objects, g.PicTiles, g.PicSprites, withObjects);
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
  cmd.addOption({{"o", "output"}, "The PNG file to write; a folder for a list of levels.", "PATH"});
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
    WritePng(output, cmd.isSet("tiles") ? g.PicTileBox : g.PicSprites);
    return kExitOk;
  }

  const QString levelText = cmd.value("level");
  if (!IsLevelList(levelText)) {
    const int level = ParseLevel(levelText);
    ImageFile image(cmd.positional().at(0));
    WritePng(output, LevelPicture(image, level, withObjects));
    return kExitOk;
  }

  const std::vector<int> levels = ParseLevelList(levelText);
  ImageFile image(cmd.positional().at(0));
  const QFileInfo folder(output);
  if (folder.exists() && !folder.isDir()) Fail(QStringLiteral("%1: not a folder").arg(output));
  if (!folder.exists() && !QDir().mkpath(output)) {
    Fail(QStringLiteral("%1: the folder cannot be made").arg(output));
  }
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int level = levels[i];
    Progress(QStringLiteral("rendering level %1 (%2 of %3)").arg(level + 1).arg(i + 1).arg(levels.size()));
    const QString name = QStringLiteral("level-%1.png").arg(level + 1, 2, 10, QLatin1Char('0'));
    WritePng(QDir(output).filePath(name), LevelPicture(image, level, withObjects));
  }
  Progress(QString());
  Summary(QStringLiteral("rendered %1 level%2 into %3")
              .arg(levels.size())
              .arg(levels.size() == 1 ? "" : "s")
              .arg(QDir::cleanPath(output)));
  return kExitOk;
}

}  // namespace trinket::cli
