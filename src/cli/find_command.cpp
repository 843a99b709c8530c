// trinket-cli find: where a map tile or a pattern shows, so that a hacker
// knows what a change to it reaches before making it.
#include <QCommandLineOption>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "graphics/game_graphics.h"
#include "graphics/level_renderer.h"
#include "rom/level_records.h"
#include "session/cell_block.h"

namespace trinket::cli {

namespace {

// Reads the maps of all levels and the graphics into memory once, then searches them for the
// wanted number. A map tile goes straight to UsesOfTile. A background pattern is first looked up
// in the quadrants of every map tile, and UsesOfTile then runs for each tile that holds it. A
// sprite pattern is looked up in the sprite records only. Uses in levels are collected as LevelUse
// lists, which UsesText and UsesJson turn into output. The order of these names has to match the
// order of the bytes in a map tile.
constexpr const char* kQuadrantNames[kMetatileBytes] = {"top-left", "top-right", "bottom-left", "bottom-right"};

// The cells are indices into the level's map, in rising order. The row width travels with them
// because it depends on the level's orientation, and without it an index cannot be turned into a
// column and a row.
struct LevelUse {
  int level = 0;
  int rowWidth = 0;
  std::vector<int> cells;
};

// Goes through the levels in the order given and compares every cell. A level without a match is
// left out, so the length of the result is the number of levels that use the tile. A level that
// stood twice in the list would be counted twice.
std::vector<LevelUse> UsesOfTile(const std::array<LevelTileBuffer, kLevelCount>& maps,
                                 const std::array<int, kLevelCount>& rowWidths, const std::vector<int>& levels,
                                 int tile) {
  std::vector<LevelUse> uses;
  for (const int level : levels) {
    LevelUse use{level, rowWidths[static_cast<std::size_t>(level)], {}};
    for (int i = 0; i < kLevelTileCount; ++i) {
      if (maps[static_cast<std::size_t>(level)][static_cast<std::size_t>(i)] == tile) use.cells.push_back(i);
    }
    if (!use.cells.empty()) uses.push_back(std::move(use));
  }
  return uses;
}

int CellCount(const std::vector<LevelUse>& uses) {
  int n = 0;
  for (const LevelUse& u : uses) n += static_cast<int>(u.cells.size());
  return n;
}

// The "s" goes on the end of the whole phrase, so 0 gives "0 map tiles" and 1 gives "1 map tile".
// Only words with a plain "s" plural fit.
QString Plural(int n, const char* word) {
  return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(word)).arg(n == 1 ? "" : "s");
}

// Each level's cells row by row, as runs of columns, so that a tile used
// all over a level takes a line a row rather than one line of hundreds.
QString UsesText(const std::vector<LevelUse>& uses, const QString& indent) {
  QString text;
  for (const LevelUse& u : uses) {
    text += QStringLiteral("%1level %2: %3\n").arg(indent).arg(u.level + 1).arg(Plural(static_cast<int>(u.cells.size()), "cell"));
    for (const RowRuns& row : RunsByRow(u.cells, u.rowWidth)) {
      text += QStringLiteral("%1  %2\n").arg(indent, QString::fromStdString(RowRunsText(row)));
    }
  }
  return text;
}

QJsonArray UsesJson(const std::vector<LevelUse>& uses) {
  QJsonArray levels;
  for (const LevelUse& u : uses) {
    QJsonArray cells;
    for (const int i : u.cells) {
      // With a row width of 16, cell 37 is column 5 of row 2. Columns and rows count from zero,
      // unlike the level number below.
      cells.append(QJsonObject{{"cell", i}, {"column", i % u.rowWidth}, {"row", i / u.rowWidth}});
    }
    levels.append(QJsonObject{{"level", u.level + 1}, {"cells", cells}});
  }
  return levels;
}

QString TileText(int tile) { return QStringLiteral("map tile %1").arg(QString::fromStdString(HexByte(static_cast<unsigned>(tile)))); }

}  // namespace

int RunFind(const QStringList& arguments) {
  CommandParser cmd("find",
                    "Where a map tile or a pattern is used.\n"
                    "  --tile T      every level and cell whose map shows map tile T (0-255)\n"
                    "  --pattern P   a pattern as patterns.png numbers them: 0-255 are the sprite\n"
                    "                patterns, 256-511 the background patterns. For a background\n"
                    "                pattern, the map tiles built from it and where each is used;\n"
                    "                for a sprite pattern, the sprite records that draw it.\n"
                    "  --level LIST  look in these levels only (3,5-9 or all; all by default)\n"
                    "Numbers are decimal, or hexadecimal with 0x. Cells are listed row by row as\n"
                    "runs of columns (row 3: columns 4-9, 12), in the level's own orientation.");
  cmd.setUsage({"IMAGE --tile T [--level LIST] [--json]", "IMAGE --pattern P [--level LIST] [--json]"});
  cmd.addPositional("IMAGE", "The game image to read.");
  cmd.addOption({"tile", "The map tile to look for, 0 to 255.", "T"});
  cmd.addOption({"pattern", "The pattern to look for, 0 to 511 (256 and up: background patterns).", "P"});
  cmd.addOption({"level", "Look in these levels only: numbers and ranges such as 3,5-9, or all.", "LIST"});
  cmd.addOption({"json", "Print the result as one JSON document."});
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;
  const std::vector<int> levels = ParseLevelList(cmd.isSet("level") ? cmd.value("level") : QStringLiteral("all"));
  // The two are equal when both are given and also when neither is, so one comparison refuses both
  // cases.
  if (cmd.isSet("tile") == cmd.isSet("pattern")) UsageFail("find: give one of --tile and --pattern");
  const bool json = cmd.isSet("json");

  const bool byTile = cmd.isSet("tile");
  // The last argument is the highest value allowed, hence the count less one: 255 for a tile and
  // 511 for a pattern.
  const int wanted = byTile ? ParseIndexOption("tile", cmd.value("tile"), kMetatileCount - 1)
                            : ParseIndexOption("pattern", cmd.value("pattern"), kSheetPatternCount - 1);

  ImageFile image(cmd.positional().at(0));
  // Every level is loaded, whatever --level says, and the arrays are indexed by level number. A
  // read error in a level that was not asked for therefore stops the search too.
  std::array<LevelTileBuffer, kLevelCount> maps{};
  std::array<int, kLevelCount> rowWidths{};
  for (int level = 0; level < kLevelCount; ++level) {
    LevelObjectBuffer objects{};
    LoadLevel(image.rom(), level, maps[static_cast<std::size_t>(level)], objects);
    // The orientation is a byte of the object record, so the row width is known only after
    // LoadLevel has filled the buffer.
    rowWidths[static_cast<std::size_t>(level)] = RowWidthFor(objects[kOrientationByte]);
  }
  const GameGraphics g = ReadGameGraphics(image.rom());
  // Checked once, after both the levels and the graphics are read, so the count covers both. Going
  // on would let an unread cell pass for one that does not use the tile.
  if (image.rom().readErrors() > 0) {
    Fail(QStringLiteral("%1: %2 bytes gave a read error (%3); what they hold cannot be searched")
             .arg(image.path())
             .arg(image.rom().readErrors())
             .arg(QString::fromLocal8Bit(std::strerror(image.rom().lastReadError()))));
  }

  if (byTile) {
    const std::vector<LevelUse> uses = UsesOfTile(maps, rowWidths, levels, wanted);
    if (json) {
      PrintBytes(QJsonDocument(QJsonObject{{"tile", wanted}, {"levels", UsesJson(uses)}}).toJson(QJsonDocument::Compact) +
                 "\n");
    } else {
      // A tile that is used nowhere still prints its line, with 0 cells in 0 levels, and the
      // command succeeds.
      Print(QStringLiteral("%1: %2 in %3\n")
                .arg(TileText(wanted), Plural(CellCount(uses), "cell"), Plural(static_cast<int>(uses.size()), "level")) +
            UsesText(uses, QString()));
    }
    return kExitOk;
  }

  const QString patternName = QString::fromStdString(SheetPatternName(wanted));
  // The sheet numbers sprite and background patterns in one row, while the game data counts each
  // set from zero. Sheet pattern 300 is background pattern 44. The JSON gives both numbers, as
  // "pattern" and "index".
  const int index = wanted % kPatternCount;
  if (IsBackgroundSheetPattern(wanted)) {
    QJsonArray tilesJson;
    QString text;
    int tileCount = 0;
    for (int t = 0; t < kMetatileCount; ++t) {
      QStringList quadrants;
      // All four quadrants are looked at, so a tile that holds the pattern twice is reported once,
      // with both places named.
      for (int q = 0; q < kMetatileBytes; ++q) {
        if (g.metatiles[static_cast<std::size_t>(t)][static_cast<std::size_t>(q)] == index) {
          quadrants.append(QLatin1String(kQuadrantNames[q]));
        }
      }
      // Only tiles without the pattern are passed over. One that holds it but appears in none of
      // the chosen levels is still listed, with 0 cells.
      if (quadrants.isEmpty()) continue;
      ++tileCount;
      const std::vector<LevelUse> uses = UsesOfTile(maps, rowWidths, levels, t);
      tilesJson.append(QJsonObject{{"tile", t}, {"quadrants", QJsonArray::fromStringList(quadrants)}, {"levels", UsesJson(uses)}});
      text += QStringLiteral("%1 (%2): %3 in %4\n")
                  .arg(TileText(t), quadrants.join(QStringLiteral(", ")), Plural(CellCount(uses), "cell"),
                       Plural(static_cast<int>(uses.size()), "level")) +
              UsesText(uses, QStringLiteral("  "));
    }
    if (json) {
      PrintBytes(QJsonDocument(QJsonObject{{"pattern", wanted}, {"kind", "background"}, {"index", index}, {"map_tiles", tilesJson}})
                     .toJson(QJsonDocument::Compact) +
                 "\n");
    } else {
      // The heading needs the final count, so the lines are gathered during the loop and printed
      // after it.
      Print(QStringLiteral("%1: in %2\n").arg(patternName, Plural(tileCount, "map tile")) + text);
    }
    return kExitOk;
  }

  // The remaining case is a sprite pattern. Its result comes from the sprite records alone, so
  // --level has no effect on it.
  QJsonArray spritesJson;
  QString text;
  int recordCount = 0;
  for (std::size_t i = 0; i < g.sprites.size(); ++i) {
    QJsonArray pairs;
    QStringList pairText;
    for (std::size_t j = 0; j < g.sprites[i].pairs.size(); ++j) {
      // Pairs are numbered from zero within their record. A record that has the pattern in pairs 0
      // and 3 gives one line, ending in "pairs 0, 3".
      if (g.sprites[i].pairs[j].pattern != index) continue;
      pairs.append(static_cast<int>(j));
      pairText.append(QString::number(j));
    }
    if (pairs.isEmpty()) continue;
    ++recordCount;
    spritesJson.append(QJsonObject{{"sprite", static_cast<int>(i)}, {"pairs", pairs}});
    text += QStringLiteral("sprite record %1: pair%2 %3\n").arg(i).arg(pairs.size() == 1 ? "" : "s", pairText.join(", "));
  }
  if (json) {
    PrintBytes(QJsonDocument(QJsonObject{{"pattern", wanted}, {"kind", "sprite"}, {"index", index}, {"sprites", spritesJson}})
                   .toJson(QJsonDocument::Compact) +
               "\n");
  } else {
    Print(QStringLiteral("%1: in %2\n").arg(patternName, Plural(recordCount, "sprite record")) + text);
  }
  return kExitOk;
}

}  // namespace trinket::cli
