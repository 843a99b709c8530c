// trinket-cli replace: every use of one map tile becomes another, in the
// levels asked for, saved as the editor saves a level.
#include <QCommandLineOption>
#include <QJsonDocument>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/diff_format.h"
#include "diff/image_diff.h"
#include "rom/level_records.h"
#include "graphics/game_graphics.h"
#include "session/cell_block.h"

namespace trinket::cli {

namespace {

// One level's save, worked out in full before anything is written. It holds the map with the
// replacement already made, the objects as they were loaded, and the cells that differ, so the
// write loop needs nothing more from the image and a dry run can print from the same data.
struct LevelPlan {
  int level = 0;
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  LevelChanges changes;
};

// Levels count from 0 in the code and from 1 in messages, so {2, 4} comes out as "3, 5".
QString LevelNumbers(const std::vector<int>& levels) {
  QStringList numbers;
  for (const int level : levels) numbers.append(QString::number(level + 1));
  return numbers.join(QStringLiteral(", "));
}

QString TileName(int tile) { return QString::fromStdString(HexByte(static_cast<unsigned>(tile))); }

}  // namespace

int RunReplace(const QStringList& arguments) {
  CommandParser cmd("replace",
                    "Replaces every use of map tile T with map tile U in the levels asked for\n"
                    "(all of them by default), with the editor's own save of each level that\n"
                    "changes. Every level is read and planned first; an image whose levels cannot\n"
                    "all be read is refused and not touched. Tiles are 0-255, decimal or\n"
                    "hexadecimal with 0x.");
  cmd.setUsage({"IMAGE --tile T --with U [--level LIST] [--dry-run [--json]] [--force] [--wait]"});
  cmd.addPositional("IMAGE", "The game image to write.");
  cmd.addOption({"tile", "The map tile to replace, 0 to 255.", "T"});
  cmd.addOption({"with", "The map tile to put in its place, 0 to 255.", "U"});
  cmd.addOption({"level", "The levels to change: numbers and ranges such as 3,5-9, or all (the default).", "LIST"});
  cmd.addOption({"dry-run", "Print what would change, as 'trinket-cli diff' does, and write nothing."});
  cmd.addOption({"json", "With --dry-run: print the changes as one JSON document."});
  AddImageWriteOptions(cmd);
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;
  if (!cmd.isSet("tile") || !cmd.isSet("with")) UsageFail("replace: give the tile with --tile and its replacement with --with");
  const bool dryRun = cmd.isSet("dry-run");
  if (cmd.isSet("json") && !dryRun) UsageFail("replace: --json goes with --dry-run");
  // The upper bound keeps both numbers inside the tile range, which the narrowing to a byte in the
  // PlanReplace call relies on.
  const int from = ParseIndexOption("tile", cmd.value("tile"), kMetatileCount - 1);
  const int to = ParseIndexOption("with", cmd.value("with"), kMetatileCount - 1);
  if (from == to) UsageFail("replace: --tile and --with name the same tile; there is nothing to replace");
  const std::vector<int> levels = ParseLevelList(cmd.isSet("level") ? cmd.value("level") : QStringLiteral("all"));

  const QString imagePath = cmd.positional().at(0);
  // Opened only after every option has been checked, so a usage error never gets as far as the
  // image. A dry run asks for read access alone.
  ImageFile image(imagePath, dryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite, ImageWriteOptionsOf(cmd));

  // Every level is read and planned before the first is written.
  std::vector<LevelPlan> plans;
  for (const int level : levels) {
    LevelPlan plan;
    plan.level = level;
    LevelTileBuffer before{};
    const LevelRead read = LoadLevelCounted(image.rom(), level, before, plan.objects);
    // One level that does not read cleanly ends the whole run. At this point the plans exist only
    // in memory, which is what makes "nothing was written" true even when earlier levels were
    // planned without trouble.
    if (!read.clean()) {
      Fail(QStringLiteral("%1: %2; nothing was written")
               .arg(imagePath, QString::fromLocal8Bit(LevelReadRefusal(level, read).c_str())));
    }
    // The edits go into a copy. The map as loaded has to stay intact, because it is the old side
    // of the comparison below.
    plan.tiles = before;
    // The row width comes from the orientation byte in the level's object buffer, so it can be
    // worked out only after the level is loaded.
    const int rowWidth = RowWidthFor(plan.objects[kOrientationByte]);
    for (const CellEdit& c : PlanReplace(before, rowWidth, static_cast<std::uint8_t>(from),
                                         static_cast<std::uint8_t>(to))) {
      plan.tiles[static_cast<std::size_t>(c.position)] = c.after;
    }
    // The same objects are passed for both sides, so what is found here can come only from the map
    // cells.
    plan.changes = CompareLevels(level, before, plan.objects, plan.tiles, plan.objects);
    // A level that does not use the tile gets no plan and is therefore never saved. An empty list
    // of plans later means the tile was found in none of the levels.
    if (!plan.changes.cells.empty()) plans.push_back(std::move(plan));
  }

  // Returns before the first saveInto. With no plans the text form prints an empty string, while
  // the JSON form still prints a document.
  if (dryRun) {
    std::vector<LevelChanges> changes;
    for (const LevelPlan& p : plans) changes.push_back(p.changes);
    if (cmd.isSet("json")) {
      PrintBytes(QJsonDocument(ImageDiffJson(PlannedSaves(image.size(), changes))).toJson(QJsonDocument::Compact) +
                 "\n");
    } else {
      QString text;
      for (const LevelChanges& c : changes) text += LevelChangesText(c);
      Print(text);
    }
    return kExitOk;
  }

  std::vector<int> written;
  std::size_t cells = 0;
  for (LevelPlan& p : plans) {
    // Levels are saved one by one and a failure does not undo the earlier ones, so the message has
    // to say which are already in the image and which were never reached.
    const SaveResult saved = image.session().saveInto(p.level, p.tiles, p.objects);
    if (!saved) {
      const std::string& reason = saved.reason;
      std::vector<int> notWritten;
      for (const LevelPlan& q : plans) {
        // Comparing numbers picks out the later plans because the levels run in ascending order.
        // With plans for 2, 5 and 8 and a failure at 5, only 8 is collected, and it is shown as
        // level 9.
        if (q.level > p.level) notWritten.push_back(q.level);
      }
      QString message = QStringLiteral("%1: %2").arg(
          imagePath, QString::fromLocal8Bit(SaveFailureText(p.level, saved, reason).c_str()));
      if (!written.empty()) message += QStringLiteral("; levels saved before it: %1").arg(LevelNumbers(written));
      if (!notWritten.empty()) message += QStringLiteral("; levels not written: %1").arg(LevelNumbers(notWritten));
      Fail(message);
    }
    written.push_back(p.level);
    // Counted after the save has succeeded, so the total covers only cells that reached the image.
    cells += p.changes.cells.size();
  }
  // A failed save has already left through Fail, so this is reached with nothing written only when
  // there were no plans at all.
  if (written.empty()) {
    Print(QStringLiteral("%1: map tile %2 is not used in %3; nothing was written\n")
              .arg(imagePath, TileName(from), levels.size() == 1 ? QStringLiteral("level %1").arg(levels[0] + 1)
                                                                 : QStringLiteral("the levels asked for")));
    return kExitOk;
  }
  // The two plurals are chosen separately: 4 cells in one level read "4 cells of level 3".
  Print(QStringLiteral("%1: map tile %2 replaced with %3 in %4 cell%5 of level%6 %7\n")
            .arg(imagePath, TileName(from), TileName(to))
            .arg(cells)
            .arg(cells == 1 ? "" : "s")
            .arg(written.size() == 1 ? "" : "s", LevelNumbers(written)));
  return kExitOk;
}

}  // namespace trinket::cli
