// trinket-cli import: a Tiled map back into a level slot of an image, with
// the editor's own save, after the whole map has been checked.
#include <QCommandLineOption>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/diff_format.h"
#include "cli/game_commands.h"
#include "interop/shown_text.h"
#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_map.h"
#include "level/level_check.h"
#include "diff/image_diff.h"
#include "rom/level_records.h"
#include "rom/rom_layout.h"

namespace trinket::cli {

namespace {

// A map of one level, or a tileset or template it names, is a few kilobytes;
// anything far larger is not one, and is not read whole into memory.
constexpr std::size_t kMaxMapFileSize = interop::kMaxImportBytes;

// The files a map names, found relative to the map's folder. Only regular
// files are read, each no further than what the import may still read.
interop::FileLoader LoaderBeside(const QString& mapPath) {
  const QString folder = QFileInfo(mapPath).absolutePath();
  return [folder](const QString& path, std::size_t limit) -> Result<interop::LoadedFile> {
    const QString full = QDir::isAbsolutePath(path) ? path : QDir(folder).filePath(path);
    const QFileInfo info(full);
    if (!info.exists()) {
      return interop::NotLoaded(
          QStringLiteral("no such file (looked for %1)").arg(interop::ShownText(QDir::cleanPath(full), 200)));
    }
    if (!info.isFile()) return interop::NotLoaded(QStringLiteral("not a regular file"));
    if (info.size() > static_cast<qint64>(limit)) {
      return interop::NotLoaded(QStringLiteral("%1 bytes, more than the import may still read: the map and the files "
                                               "it names may hold %2 MiB together")
                                    .arg(info.size())
                                    .arg(interop::kMaxImportBytes >> 20));
    }
    try {
      return interop::LoadedFile{ReadFileWhole(full, limit), info.canonicalFilePath()};
    } catch (const CommandError& e) {
      return interop::NotLoaded(e.message);
    }
  };
}

// Where the map says it came from, against where it goes: another slot or
// another image is allowed (that is how a level is copied), but said.
QStringList OriginWarnings(const interop::ImportedLevel& imported, const QString& mapPath, ImageFile& image, int level) {
  QStringList warnings;
  if (imported.level && *imported.level != level) {
    warnings.append(QStringLiteral("%1: the map was exported from level %2 and goes into level %3")
                        .arg(interop::ShownText(mapPath, 200))
                        .arg(*imported.level + 1)
                        .arg(level + 1));
  }
  if (imported.imageCrc) {
    const std::optional<std::uint32_t> crc = interop::ImageCrcWithoutLevels(image.rom());
    if (crc && *crc != *imported.imageCrc) {
      warnings.append(QStringLiteral("%1: the map was exported from another image: without their levels, its image "
                                     "has CRC32 %2 and %3 has %4")
                          .arg(interop::ShownText(mapPath, 200), interop::CrcText(*imported.imageCrc), image.path(),
                               interop::CrcText(*crc)));
    }
  }
  return warnings;
}

}  // namespace

int RunImport(const QStringList& arguments) {
  CommandParser cmd("import",
                    "Reads a Tiled map (TMX or JSON, as 'trinket-cli export' writes it and as Tiled\n"
                    "saves it after editing) into level N of the image, with the editor's own\n"
                    "save: the 480 tile bytes and the 50 record bytes of that level's slot, one\n"
                    "byte at a time, and nothing else. The whole map is checked first; a map that\n"
                    "cannot be a level is refused with the reason, and the image is not touched.\n"
                    "Given a project tree (its folder, .tiled-project or .world), reads every\n"
                    "map of it and its graphics/ folder, checks them all, then saves only the\n"
                    "levels that differ, the starting level and the graphics bytes that differ\n"
                    "(see 'Projects' in docs/cli.md).");
  cmd.setUsage({"IMAGE --level N MAP.tmx|MAP.tmj [--dry-run [--json]] [--force] [--wait]",
                "IMAGE DIR|DIR/game.tiled-project|DIR/game.world [--dry-run [--json]] [--force] [--wait]"});
  cmd.addPositional("IMAGE", "The game image to write.");
  cmd.addPositional("MAP", "The map to read: .tmx, .tmj or .json; or a project tree.");
  cmd.addOption({"level", "The level slot to write, 1 to 64.", "N"});
  cmd.addOption({"dry-run", "Print what would change, as 'trinket-cli diff' does, and write nothing."});
  cmd.addOption({"json", "With --dry-run: print the changes as one JSON document."});
  AddImageWriteOptions(cmd);
  if (!cmd.parse(arguments, 2, 2)) return kExitOk;

  const bool dryRun = cmd.isSet("dry-run");
  if (cmd.isSet("json") && !dryRun) UsageFail("import: --json goes with --dry-run");
  if (IsGameTreePath(cmd.positional().at(1))) {
    if (cmd.isSet("level")) UsageFail("import: a project tree names its levels itself; leave out --level");
    return ImportGameTree(cmd.positional().at(0), cmd.positional().at(1), dryRun, cmd.isSet("json"),
                          ImageWriteOptionsOf(cmd));
  }
  if (!cmd.isSet("level")) UsageFail("import: give the level slot with --level");
  const int level = ParseLevel(cmd.value("level"));
  const QString imagePath = cmd.positional().at(0);
  const QString mapPath = cmd.positional().at(1);

  const QByteArray mapBytes = ReadFileWhole(mapPath, kMaxMapFileSize, "the map");
  ImageFile image(imagePath, dryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite, ImageWriteOptionsOf(cmd));
  LevelTileBuffer slotTiles{};
  LevelObjectBuffer slotObjects{};
  const LevelRead read = LoadLevelCounted(image.rom(), level, slotTiles, slotObjects);
  if (!read.clean()) {
    // The bytes that gave an error read as 0; a map without a record would
    // start from them, and the changes shown would be wrong.
    Fail(QStringLiteral("%1: %2; nothing was written")
             .arg(imagePath, QString::fromLocal8Bit(LevelReadRefusal(level, read).c_str())));
  }

  const Result<interop::ImportedLevel> map =
      interop::ImportTiledMap(mapBytes, mapPath, slotObjects, LoaderBeside(mapPath));
  if (!map) Fail(QString::fromStdString(map.error().message()));
  const interop::ImportedLevel& imported = map.value();
  // What the import has to say about the map, before the changes: how it
  // read it, then where it came from.
  QStringList warnings = imported.warnings;
  warnings += OriginWarnings(imported, mapPath, image, level);
  for (const QString& warning : warnings) Warn(warning);
  // The game's rules for the level as it will be saved, as `check` words
  // them: what the map breaks that the slot did not break already.
  const std::vector<LevelFinding> already = CheckLevel(level, slotObjects);
  for (const LevelFinding& f : CheckLevel(level, imported.objects)) {
    if (std::find(already.begin(), already.end(), f) != already.end()) continue;
    Warn(QStringLiteral("%1: %2").arg(mapPath, QString::fromStdString(FindingText(f))));
  }

  const LevelChanges changes = CompareLevels(level, slotTiles, slotObjects, imported.tiles, imported.objects);
  if (dryRun) {
    if (cmd.isSet("json")) {
      // diff's own document, as `diff --json` prints the image before and
      // after: the same keys, the one level when it changes.
      PrintBytes(QJsonDocument(ImageDiffJson(PlannedSaves(image.size(), {changes}))).toJson(QJsonDocument::Compact) +
                 "\n");
    } else if (changes.empty()) {
      // A map that changes nothing says so, rather than nothing at all.
      Print(QStringLiteral("level %1: no changes\n").arg(level + 1));
    } else {
      Print(LevelChangesText(changes));
    }
    return kExitOk;
  }
  // A slot that holds what the map holds is not written again; a file that
  // ends before the slot does is, since the save makes it whole.
  if (changes.empty() && image.size() >= ObjectRecordOffset(level) + kLevelObjectBytes &&
      image.size() >= TileMapOffset(level) + kLevelTileCount) {
    Print(QStringLiteral("%1: no changes: level %2 already holds what the map holds; nothing was written\n")
              .arg(mapPath)
              .arg(level + 1));
    return kExitOk;
  }

  const SaveResult saved = image.session().saveInto(level, imported.tiles, imported.objects);
  if (!saved) {
    const std::string& reason = saved.reason;
    Fail(QStringLiteral("%1: %2").arg(imagePath, QString::fromLocal8Bit(SaveFailureText(level, saved, reason).c_str())));
  }
  Print(interop::SavedIntoLevelText(mapPath, changes) + "\n");
  return kExitOk;
}

}  // namespace trinket::cli
