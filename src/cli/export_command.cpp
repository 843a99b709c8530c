// trinket-cli export: one level as a Tiled map, with its tileset pictures
// beside it.
#include <QCommandLineOption>
#include <cstring>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/game_commands.h"
#include "interop/tiled/tiled_map.h"
#include "rom/level_records.h"

namespace trinket::cli {

// Writes one level as a Tiled map with three tileset pictures beside it, or hands a list of levels
// to ExportGameTree. For a single level the options are checked first, then the level, the
// graphics and the checksum are read, and the files are written last in one call. Each stage ends
// the command on failure, so a bad option or an unreadable byte is reported before any file is
// written. The later stages rely on that, as they use the results of earlier ones without testing
// them again.
int RunExport(const QStringList& arguments) {
  CommandParser cmd("export",
                    "Writes level N as a Tiled map: MAP.tmx (Tiled's XML) or MAP.tmj / MAP.json\n"
                    "(Tiled's JSON), and beside it the tileset pictures MAP-tiles.png,\n"
                    "MAP-sprites-16x24.png and MAP-sprites-16x16.png. Tiled shows the map as\n"
                    "the editor's canvas shows the level; 'trinket-cli import' brings it back.\n"
                    "With --level all or a LIST (3,5-9) and -o DIR, writes the levels as a Tiled\n"
                    "project tree instead: DIR/game.tiled-project, game.world, game.json,\n"
                    "tilesets/, levels/level-NN.tmx and graphics/ (patterns.png, map-tiles.tmx,\n"
                    "sprites.json; see 'Projects' in docs/cli.md).");
  cmd.setUsage({"IMAGE --level N -o MAP.tmx|MAP.tmj|MAP.json [--encoding ENCODING] [--force]",
                "IMAGE --level all|LIST -o DIR [--force]"});
  cmd.addPositional("IMAGE", "The game image to read.");
  cmd.addOption({"level", "The level to export, 1 to 64; all or a LIST for a project tree.", "N"});
  cmd.addOption({{"o", "output"}, "The map file to write: .tmx, .tmj or .json; the tree's folder for a LIST.", "MAP"});
  cmd.addOption({"encoding",
                 "How the tile layer's cells are stored: csv (the default), base64, zlib, gzip, "
                 "zstd (base64, compressed), or xml (one element per cell, TMX only).",
                 "ENCODING", "csv"});
  cmd.addOption({"force",
                 "Replace MAP if it exists (the tileset pictures beside it are always made afresh); for a tree, "
                 "also its maps and graphics files that hold changes not yet imported."});
  // A false result ends the command as a success, before an option is looked at or the image is
  // opened.
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;

  if (!cmd.isSet("level")) UsageFail("export: give the level with --level");
  if (!cmd.isSet("output")) UsageFail("export: give the map file with -o");
  const QString output = cmd.value("output");
  // This has to be decided before ParseLevel, which gives one number. A value such as 3,5-9 takes
  // the branch, and the output then names a folder instead of a map file.
  if (IsLevelList(cmd.value("level"))) {
    // The option has a default value, so the test asks whether it was given, not what it holds.
    if (cmd.isSet("encoding")) UsageFail("export: a project tree's maps are always csv; --encoding is for one level");
    return ExportGameTree(cmd.positional().at(0), ParseLevelList(cmd.value("level")), output, cmd.isSet("force"));
  }
  const int level = ParseLevel(cmd.value("level"));
  // The file name alone decides the format. The dereferences further down depend on UsageFail not
  // returning when there is none.
  const std::optional<interop::TiledFormat> format = interop::MapFormatFromFileName(output);
  if (!format) UsageFail(QStringLiteral("export: the map file '%1' must end in .tmx, .tmj or .json").arg(output));
  const std::optional<interop::LayerEncoding> encoding = interop::LayerEncodingFromName(cmd.value("encoding"));
  if (!encoding) {
    UsageFail(QStringLiteral("export: unknown encoding '%1' (csv, base64, zlib, gzip, zstd or xml)")
                  .arg(cmd.value("encoding")));
  }
  // Both values are valid by themselves here, and only the pair is refused: xml with a .tmj or
  // .json name stops, while xml with .tmx goes on.
  if (*encoding == interop::LayerEncoding::Xml && *format != interop::TiledFormat::Xml) {
    UsageFail("export: the xml encoding exists in TMX maps only");
  }

  ImageFile image(cmd.positional().at(0));
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  // What could not be read would travel in the map as zeros, and an import
  // would write them over the bytes the file really holds.
  const LevelRead read = LoadLevelCounted(image.rom(), level, tiles, objects);
  if (!read.clean()) {
    Fail(QStringLiteral("%1: %2; no map was written")
             .arg(image.path(), QString::fromLocal8Bit(LevelReadRefusal(level, read).c_str())));
  }
  // The graphics are fetched before the error count is looked at, so that errors met while reading
  // them are in it.
  const Canvases& g = image.graphics();
  // The message gives the count of all read errors so far, but the reason of the last one only.
  if (image.rom().readErrors() > 0) {
    Fail(QStringLiteral("%1: %2 bytes of the graphics gave a read error (%3); no map was written")
             .arg(image.path())
             .arg(image.rom().readErrors())
             .arg(QString::fromLocal8Bit(std::strerror(image.rom().lastReadError()))));
  }

  // Where the map comes from, for the import to compare with where it goes.
  interop::MapOrigin origin;
  origin.level = level;
  origin.imageCrc = interop::ImageCrcWithoutLevels(image.rom());
  // The checksum is optional, and an empty one stops the export, so a map that gets written has a
  // checksum in its origin.
  if (!origin.imageCrc) {
    Fail(QStringLiteral("%1: the image could not be read whole for its checksum (%2); no map was written")
             .arg(image.path(), QString::fromLocal8Bit(std::strerror(image.rom().lastReadError()))));
  }
  // The same names go into the map and into the list of files to write, which keeps the map's
  // references and the pictures on disk in step.
  const interop::TilesetImageNames names = interop::TilesetImageNamesFor(output);
  const interop::TilesetPictures pictures = interop::DrawTilesetPictures(g.PicTiles, g.PicSprites);
  // An empty byte array stands for a picture that could not be encoded. All three are tested
  // before the write, so the map is not left with a picture missing.
  if (pictures.tiles.isEmpty() || pictures.sprites.isEmpty() || pictures.spriteTops.isEmpty()) {
    Fail(QStringLiteral("%1: the tileset pictures could not be encoded").arg(output));
  }
  // Beside the map, joined as text: the folder is resolved by the system.
  const qsizetype slash = output.lastIndexOf('/');
  // The slash stays in the folder, so names can be appended directly: maps/a.tmx gives "maps/". A
  // bare a.tmx gives an empty string, and the pictures land in the working directory like the map.
  const QString folder = slash < 0 ? QString() : output.left(slash + 1);
  // All four are checked before the first is written; the pictures are
  // renamed into place first, so a map never points at pictures not there.
  WriteFilesWhole({{folder + names.tiles, pictures.tiles, OutputKind::Derived},
                   {folder + names.sprites, pictures.sprites, OutputKind::Derived},
                   {folder + names.spriteTops, pictures.spriteTops, OutputKind::Derived},
                   {output, interop::WriteTiledMap(tiles, objects, *format, *encoding, names, origin), OutputKind::UserFile}},
                  cmd.isSet("force"));
  return kExitOk;
}

}  // namespace trinket::cli
