// trinket-cli check: the game's rules for each level, as a linter reports
// them: one line per finding, exit 1 when there is any.
#include <QCommandLineOption>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "level/level_check.h"
#include "rom/object_table.h"

namespace trinket::cli {

namespace {

// Checks the chosen levels of one image and reports the findings either as JSON or as text lines,
// with the exit status telling whether there were any. The starting-level byte is looked at once,
// before the levels, because it belongs to the image and not to a level. The findings of each
// level are then appended in the order of the list, and both report forms are made from that one
// vector. Levels are counted from 0 inside and from 1 in the reports, so the conversion is done
// where the text or JSON is made.
QJsonObject FindingJson(const LevelFinding& f) {
  QJsonObject o{{"rule", QString::fromLatin1(LevelRuleName(f.rule))},
                {"level", f.level >= 0 ? QJsonValue(f.level + 1) : QJsonValue()},
                {"message", QString::fromStdString(FindingText(f))}};
  // Negative numbers mean "does not apply", and such keys are left out altogether. The level is
  // the exception: its key stays, with null for a finding that belongs to no level. The object
  // number is also the index into kObjectTable, so it has to be a valid entry.
  if (f.object >= 0) {
    o.insert("object", f.object);
    o.insert("name", QString::fromLatin1(kObjectTable[f.object].name));
  }
  // The row has no test of its own: a finding that sets a column must set the row too.
  if (f.column >= 0) {
    o.insert("column", f.column);
    o.insert("row", f.row);
  }
  if (f.other >= 0) {
    o.insert("other", f.other);
    o.insert("other_name", QString::fromLatin1(kObjectTable[f.other].name));
  }
  if (f.value >= 0) o.insert("value", f.value);
  return o;
}

}  // namespace

int RunCheck(const QStringList& arguments) {
  CommandParser cmd("check",
                    "Checks each level against the game's rules: a Player is placed, no two\n"
                    "objects share a cell, every object lies on the map, the orientation byte\n"
                    "is 0 or 1, the tune byte 0..2, every placed item's type 0..9; and that the\n"
                    "starting-level byte names a level (0..63). Prints one line per finding.\n"
                    "\n"
                    "Exit status: 0 when nothing was found, 1 when something was, 2 on a usage\n"
                    "error.");
  cmd.setUsage({"IMAGE [--level LIST] [--json]"});
  cmd.addPositional("IMAGE", "The game image to read.");
  cmd.addOption({"level", "The levels to check: 1 to 64, all, or numbers and ranges such as 3,5-9 "
                          "(default: all).",
                 "LIST"});
  cmd.addOption({"json", "Print the findings as one JSON document."});
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;
  // The list comes back sorted, without duplicates and counted from 0: "3,5-7" gives 2, 4, 5, 6.
  const std::vector<int> levels = ParseLevelList(cmd.isSet("level") ? cmd.value("level") : "all");

  ImageFile image(cmd.positional().at(0));
  std::vector<LevelFinding> findings;
  // The result is empty when the byte is in order, so the finding is added just when there is one.
  if (const auto start = CheckStartingLevel(image.rom().ReadRomByte(kStartLevelOffset))) {
    findings.push_back(*start);
  }
  for (const int level : levels) {
    // Both buffers are made anew and zeroed for each level, so nothing of the level before can
    // show up in this one's findings.
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    LoadLevel(image.rom(), level, tiles, objects);
    const std::vector<LevelFinding> found = CheckLevel(level, objects);
    findings.insert(findings.end(), found.begin(), found.end());
  }

  if (cmd.isSet("json")) {
    QJsonArray array;
    for (const LevelFinding& f : findings) array.append(FindingJson(f));
    // The checked levels are listed even when nothing was found, so a reader of the JSON can tell
    // a level without findings from one that was not looked at.
    QJsonArray checked;
    for (const int level : levels) checked.append(level + 1);
    const QJsonObject doc{{"levels", checked}, {"findings", array}};
    PrintBytes(QJsonDocument(doc).toJson(QJsonDocument::Compact) + "\n");
  } else {
    QString text;
    for (const LevelFinding& f : findings) text += QString::fromStdString(FindingText(f)) + "\n";
    Print(text);
    const auto count = static_cast<int>(findings.size());
    // Summary writes to standard error, and just to a terminal, so piped output holds finding
    // lines alone.
    Summary(QStringLiteral("%1 level%2 checked: %3")
                .arg(levels.size())
                .arg(levels.size() == 1 ? "" : "s")
                .arg(count == 0 ? QStringLiteral("nothing found")
                                : QStringLiteral("%1 finding%2").arg(count).arg(count == 1 ? "" : "s")));
  }
  // The same vector decides the status in both forms, so --json does not change the exit code.
  return findings.empty() ? kExitOk : kExitFailure;
}

}  // namespace trinket::cli
