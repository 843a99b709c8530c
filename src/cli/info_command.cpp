// trinket-cli info: what an image holds, for a person or, with --json, for a
// script.
#include <QCommandLineOption>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "rom/ines_header.h"
#include "rom/level_records.h"
#include "rom/object_table.h"

namespace trinket::cli {

namespace {

// One level's raw bytes, as LoadLevel fills them in RunInfo. The table and the JSON are both made
// from these buffers, so neither goes back to the image.
struct Level {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  int placed() const {
    int n = 0;
    // IsPlaced gives true or false, which adds 1 or 0 for each entry of the table.
    for (const ObjectEntry& o : kObjectTable) n += IsPlaced(objects, o);
    return n;
  }
};

// A record byte as the image stores it, with the words of the editor's
// drop-down list for it ("0: Horizontal", "1: Tune 2 - Green/Blue/Purple"),
// so that the number a person reads is the one the JSON and a map hold.
QString OrientationText(int b) {
  // The name is looked up before the range test because both results show it. A byte outside the
  // list keeps its number and gains the note, so odd data is visible instead of hidden.
  const QString name = QString::fromLatin1(OrientationName(b));
  if (b < static_cast<int>(kOrientationNames.size())) return QStringLiteral("%1: %2").arg(b).arg(name);
  return QStringLiteral("%1: %2 (not 0 or 1)").arg(b).arg(name);
}

QString TuneText(int b) {
  // Here the range test comes first, so TuneTitle is asked only about bytes that have a name. A
  // byte of 7 gives "7: no tune (not 0..2)".
  if (b < static_cast<int>(kTuneNames.size())) {
    return QStringLiteral("%1: %2").arg(b).arg(QString::fromStdString(TuneTitle(b)));
  }
  return QStringLiteral("%1: no tune (not 0..2)").arg(b);
}

// The starting-level byte and the level it names, numbered as the buttons
// number levels.
QString StartingLevelText(int b) {
  // The byte counts from 0 and the buttons from 1, so byte 0 reads "level 1 (starting-level byte
  // 0)", while 64 names no level.
  if (IsLevelIndex(b)) return QStringLiteral("level %1 (starting-level byte %2)").arg(b + 1).arg(b);
  return QStringLiteral("no level (starting-level byte %1, not 0..63)").arg(b);
}

// Values are the stored bytes without names or range checks, so a script sees odd ones unchanged.
// Only the level number is shifted, from index 0 to level 1.
QJsonObject LevelJson(int index, const Level& level) {
  QJsonArray tiles;
  for (std::uint8_t t : level.tiles) tiles.append(t);
  QJsonArray objects;
  for (int k = 0; k < kObjectCount; ++k) {
    const ObjectEntry& o = kObjectTable[k];
    // Every object in the table is listed, placed or not, so this array can be longer than the
    // count in the text table. The row is the byte right after the column.
    QJsonObject object{{"index", k},
                       {"name", QString::fromLatin1(o.name)},
                       {"column", level.objects[o.offset]},
                       {"row", level.objects[o.offset + 1]}};
    // Only items have these two bytes, so other objects lack the keys altogether and a script must
    // test for them.
    if (IsItem(k)) {
      object.insert("type", level.objects[ItemTypeOffset(k)]);
      object.insert("extra", level.objects[ItemExtraOffset(k)]);
    }
    objects.append(object);
  }
  return QJsonObject{{"level", index + 1},
                     {"orientation", level.objects[kOrientationByte]},
                     {"tune", level.objects[kTuneByte]},
                     {"tiles", tiles},
                     {"objects", objects}};
}

}  // namespace

int RunInfo(const QStringList& arguments) {
  CommandParser cmd("info", "Summarises an image: its size and header, the starting level, and\n"
                            "each level's orientation, tune and number of objects placed.");
  cmd.setUsage({"IMAGE [--json]"});
  cmd.addPositional("IMAGE", "The game image to read.");
  cmd.addOption({"json", "Print everything, every tile and object included, as one JSON document."});
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;

  ImageFile image(cmd.positional().at(0));
  const RomImage& rom = image.rom();
  const InesHeader header = ReadInesHeader(rom);
  const int startLevel = rom.ReadRomByte(kStartLevelOffset);
  std::vector<Level> levels(kLevelCount);
  for (int i = 0; i < kLevelCount; ++i) LoadLevel(rom, i, levels[i].tiles, levels[i].objects);
  // One check covers the header, the starting level and all the levels. It has to stay after the
  // last read and before the first output, so that values from failed reads are never printed.
  image.FailOnReadErrors();

  if (cmd.isSet("json")) {
    QJsonArray levelArray;
    for (int i = 0; i < kLevelCount; ++i) levelArray.append(LevelJson(i, levels[i]));
    // The other header fields are given even when "ines" is false, so a script should look at that
    // key before using them.
    const QJsonObject headerJson{{"ines", header.magic},
                                 {"prg_banks", header.prgBanks},
                                 {"chr_banks", header.chrBanks},
                                 {"mapper", header.mapper()},
                                 {"flags6", header.flags6},
                                 {"flags7", header.flags7}};
    // "starting_level" is the stored byte, counted from 0, while "level" inside the array counts
    // from 1: a byte of 4 means the entry whose level is 5.
    const QJsonObject doc{{"size", image.size()},
                          {"header", headerJson},
                          {"starting_level", startLevel},
                          {"levels", levelArray}};
    PrintBytes(QJsonDocument(doc).toJson(QJsonDocument::Compact) + "\n");
    return kExitOk;
  }

  QString text;
  text += QStringLiteral("%1: %2 bytes\n").arg(image.path()).arg(image.size());
  if (header.magic) {
    // The last two places take either a whole phrase with its comma or nothing, so the line ends
    // cleanly as "vertical mirroring, battery" or just "vertical mirroring".
    text += QStringLiteral("header: iNES, %1 x 16 KiB program, %2 x 8 KiB patterns, mapper %3, %4 "
                           "mirroring%5%6\n")
                .arg(header.prgBanks)
                .arg(header.chrBanks)
                .arg(header.mapper())
                .arg(header.verticalMirroring() ? "vertical" : "horizontal")
                .arg(header.battery() ? ", battery" : "")
                .arg(header.trainer() ? ", trainer" : "");
  } else {
    text += QStringLiteral("header: not an iNES header\n");
  }
  text += QStringLiteral("starting level: %1\n\n").arg(StartingLevelText(startLevel));
  text += QStringLiteral("level  orientation byte            tune byte                        objects\n");
  for (int i = 0; i < kLevelCount; ++i) {
    const Level& l = levels[i];
    // Positive widths align right and negative ones left. With the spaces between, they match the
    // heading line above: 5 + 2, 27 + 1, 32 + 1, then 7. Change both together. A longer text is
    // not cut but pushes the rest of its row along.
    text += QStringLiteral("%1  %2 %3 %4\n")
                .arg(i + 1, 5)
                .arg(OrientationText(l.objects[kOrientationByte]), -27)
                .arg(TuneText(l.objects[kTuneByte]), -32)
                .arg(l.placed(), 7);
  }
  Print(text);
  return kExitOk;
}

}  // namespace trinket::cli
