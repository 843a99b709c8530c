// trinket-cli graphics: the game's art out to a folder as patterns.png,
// map-tiles.tmx and sprites.json, and back into the image byte for byte.
#include <QCommandLineOption>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <functional>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "graphics/game_graphics.h"
#include "interop/project/graphics_files.h"

namespace trinket::cli {

namespace {

// The three files are a few hundred kilobytes at most; anything far larger
// is not one of them and is not read whole into memory.
constexpr qint64 kMaxGraphicsFileSize = qint64{16} << 20;

QString GraphicsHelp() {
  return QStringLiteral(
      "Usage: trinket-cli graphics export IMAGE -o DIR [--force]\n"
      "       trinket-cli graphics import IMAGE DIR [--dry-run [--json]] [--force] [--wait]\n"
      "\n"
      "The game's art as files for a paint program and Tiled, and back:\n"
      "  patterns.png   the 512 patterns, 16 to a row (sprite patterns, then background)\n"
      "  map-tiles.tmx  the 256 map tiles as a Tiled map of background patterns\n"
      "  sprites.json   the 90 sprite definition records\n"
      "\n"
      "Run 'trinket-cli graphics export --help' or 'trinket-cli graphics import --help'\n"
      "for each one's options.\n");
}

// ReadGameGraphics returns its structure with no sign of failure, so the error count of the image
// is looked at after it has run, never before. `doing` ends the message with what became of the
// command; both callers pass "nothing was written", which holds because each calls this before its
// first write.
GameGraphics ReadGraphicsOf(ImageFile& image, const QString& doing) {
  GameGraphics g = ReadGameGraphics(image.rom());
  if (image.rom().readErrors() > 0) {
    // What could not be read would stand as zeros, and be taken for the
    // bytes the file really holds.
    Fail(QStringLiteral("%1: %2 bytes of the graphics gave a read error (%3); %4")
             .arg(image.path())
             .arg(image.rom().readErrors())
             .arg(QString::fromLocal8Bit(std::strerror(image.rom().lastReadError())), doing));
  }
  return g;
}

// Takes off one trailing slash, so that messages and joined paths show the folder in one form:
// "art/" becomes "art". A lone "/" stays as it is, since without its slash it would be an empty
// path.
QString FolderOf(const QString& dir) {
  return dir.endsWith(QLatin1Char('/')) && dir.size() > 1 ? dir.chopped(1) : dir;
}

// Everything that can be refused from the image alone comes first: the graphics are read and all
// three files are built in memory before the folder is looked at or made. A failure up to that
// point leaves nothing behind on the disk.
int RunGraphicsExport(const QStringList& arguments) {
  CommandParser cmd("graphics export",
                    "Writes the image's art into the folder DIR (made if it does not exist):\n"
                    "  patterns.png   128 x 256, indexed, a palette of the editor's four greys: the\n"
                    "                 512 patterns 16 to a row, sprite patterns 0-255 then background\n"
                    "                 patterns 0-255; the palette index is the pixel value 0-3\n"
                    "  map-tiles.tmx  a Tiled map of 32 x 32 cells of 8 x 8 whose tileset is\n"
                    "                 patterns.png: map tile i is the 2 x 2 block at cell\n"
                    "                 (2 (i mod 16), 2 (i div 16))\n"
                    "  sprites.json   the 90 sprite definition records in the table's order\n"
                    "The same image always gives the same bytes. 'trinket-cli graphics import'\n"
                    "brings the files back.");
  cmd.setUsage({"IMAGE -o DIR [--force]"});
  cmd.addPositional("IMAGE", "The game image to read.");
  cmd.addOption({{"o", "output"}, "The folder to write the three files into.", "DIR"});
  cmd.addOption({"force", "Replace the files if DIR holds them already (they may hold your edits)."});
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;
  // The parser counts only the positional arguments here, so the option that must be given is
  // asked for by hand, before the image is opened.
  if (!cmd.isSet("output")) UsageFail("graphics export: give the folder with -o");
  const QString output = FolderOf(cmd.value("output"));

  ImageFile image(cmd.positional().at(0));
  const GameGraphics g = ReadGraphicsOf(image, QStringLiteral("nothing was written"));
  const std::vector<interop::GraphicsFile> files = interop::WriteGraphicsFiles(g);
  // A file without bytes is how a failed build shows here. The whole list is gone through before
  // MakeFolder, so that one failed file does not leave an empty folder.
  for (const interop::GraphicsFile& f : files) {
    if (f.bytes.isEmpty()) Fail(QStringLiteral("%1: %2 could not be made").arg(output, f.name));
  }
  // A path that exists but is no folder is refused under its own name; MakeFolder is left for a
  // path that does not exist at all.
  const QFileInfo folder(output);
  if (folder.exists() && !folder.isDir()) Fail(QStringLiteral("%1: not a folder").arg(output));
  if (!folder.exists()) MakeFolder(output, true);
  // All three are checked before the first is written; the sheet goes
  // first, so the map never shows a sheet not there. Joined as text, so
  // that the folder is resolved by the system alone.
  std::vector<OutputFile> outputs;
  for (const interop::GraphicsFile& f : files) {
    // FolderOf leaves a slash at the end only for the root or where several were given, and then
    // no second one is added: "art" gives "art/patterns.png", and "/" gives "/patterns.png".
    outputs.push_back({output + (output.endsWith('/') ? "" : "/") + f.name, f.bytes, OutputKind::UserFile});
  }
  WriteFilesWhole(outputs, cmd.isSet("force"));
  return kExitOk;
}

// Indices in ascending order as ranges: "0x00-0x21, 0x23".
QString RangesOf(const std::vector<int>& items, const std::function<QString(int)>& name) {
  // `items` must ascend without duplicates, since only a step of exactly one continues a run. With
  // plain decimal names, 3, 4, 5, 9 gives "3-5, 9": the first run goes from position 0 to 2, and
  // the next starts at position 3. An empty list gives an empty text.
  QStringList parts;
  // The loop has no step of its own: each pass ends by setting i just past the run it has written.
  // Without that line it would never finish.
  for (std::size_t i = 0; i < items.size();) {
    std::size_t j = i;
    while (j + 1 < items.size() && items[j + 1] == items[j] + 1) ++j;
    parts.append(j == i ? name(items[i]) : name(items[i]) + QLatin1Char('-') + name(items[j]));
    i = j + 1;
  }
  return parts.join(QStringLiteral(", "));
}

QString HexName(int i) { return QString::fromStdString(HexByte(static_cast<unsigned>(i))); }

// Takes sheet numbers, in which the background patterns follow the sprite patterns, and names each
// pattern within its own kind. With 256 of each, sheet number 259 is background pattern 0x03. The
// kinds are split before RangesOf sees them: 255 and 256 are neighbours on the sheet, but the last
// sprite pattern and the first background pattern must not be joined into one range.
QString PatternsText(const std::vector<int>& patterns) {
  std::vector<int> sprite;
  std::vector<int> background;
  for (const int n : patterns) (IsBackgroundSheetPattern(n) ? background : sprite).push_back(n % kPatternCount);
  QStringList parts;
  if (!sprite.empty()) parts.append(QStringLiteral("sprite %1").arg(RangesOf(sprite, HexName)));
  if (!background.empty()) parts.append(QStringLiteral("background %1").arg(RangesOf(background, HexName)));
  return parts.join(QStringLiteral("; "));
}

// Serves both the dry run and the finished import, so its wording has to fit changes that are
// planned as well as changes that are made.
QString ChangesText(const GraphicsPlan& plan, const QStringList& files) {
  QString text = QStringLiteral("read %1\n").arg(files.join(QStringLiteral(", ")));
  // The byte writes decide whether there is a change, not the three lists, which only say where
  // the bytes belong.
  if (plan.writes.empty()) return text + QStringLiteral("no changes: the image holds these graphics already\n");
  // The verb changes with the number, not just the noun: "1 byte changes", but "5 bytes change".
  text += QStringLiteral("%1 %2\n").arg(plan.writes.size()).arg(plan.writes.size() == 1 ? "byte changes" : "bytes change");
  if (!plan.patterns.empty()) {
    text += QStringLiteral("patterns (%1): %2\n").arg(plan.patterns.size()).arg(PatternsText(plan.patterns));
  }
  if (!plan.metatiles.empty()) {
    text += QStringLiteral("map tiles (%1): %2\n").arg(plan.metatiles.size()).arg(RangesOf(plan.metatiles, HexName));
  }
  if (!plan.sprites.empty()) {
    // Records are named by their decimal position in the table, unlike patterns and map tiles,
    // which are named in hexadecimal.
    text += QStringLiteral("sprite records (%1): %2\n")
                .arg(plan.sprites.size())
                .arg(RangesOf(plan.sprites, [](int i) { return QString::number(i); }));
  }
  return text;
}

// Lists each item singly, where ChangesText joins neighbours into ranges. All five keys are there
// even when nothing changes, with empty arrays, so a reader of the document need not test for
// them.
QJsonObject ChangesJson(const GraphicsPlan& plan, const QStringList& files) {
  QJsonArray patterns;
  for (const int n : plan.patterns) {
    // "sheet" is the number over both kinds and "index" the number within the kind, so a script
    // can find the pattern either in patterns.png or in the game's own numbering.
    patterns.append(QJsonObject{{"sheet", n},
                                {"kind", IsBackgroundSheetPattern(n) ? "background" : "sprite"},
                                {"index", n % kPatternCount}});
  }
  QJsonArray tiles;
  for (const int i : plan.metatiles) tiles.append(i);
  QJsonArray sprites;
  for (const int i : plan.sprites) sprites.append(i);
  QJsonArray bytes;
  for (const ByteWrite& w : plan.writes) {
    bytes.append(QJsonObject{{"offset", static_cast<qint64>(w.offset)}, {"old", w.was}, {"new", w.value}});
  }
  return QJsonObject{{"files", QJsonArray::fromStringList(files)},
                     {"patterns", patterns},
                     {"map_tiles", tiles},
                     {"sprites", sprites},
                     {"bytes", bytes}};
}

// Words the three ways a write can fail, which leave the image in different states. `total` is the
// number of bytes planned, and `reason` is the system's own text.
QString WriteFailureText(const GraphicsWriteResult& r, std::size_t total, const QString& reason) {
  // This is asked first because no single byte is at fault when the sync fails: every byte was
  // written, and an offset would mislead.
  if (r.syncFailed) {
    return QStringLiteral("the graphics may not have been saved: all %1 bytes were written, but the system could not "
                          "confirm that they reached the disk (%2)")
        .arg(total)
        .arg(reason);
  }
  // Only the digits are put in capitals, before the prefix is joined on, so 36465 reads 0x8E71 and
  // not 0X8E71.
  const QString where = QStringLiteral("0x%1").arg(QString::number(r.failedOffset, 16).toUpper());
  if (r.written == 0) {
    return QStringLiteral("writing the byte at offset %1 failed (%2); nothing was written").arg(where, reason);
  }
  // Bytes go into the image itself one by one, so those before the failure stay there. If the
  // third of ten fails, the text says "after 2 of 10 bytes".
  return QStringLiteral("writing the byte at offset %1 failed (%2) after %3 of %4 bytes: the image now holds part of "
                        "the new graphics and part of the old")
      .arg(where, reason)
      .arg(r.written)
      .arg(total);
}

// Works in two halves: up to the plan nothing is written, and every refusal says so; after it the
// plan's byte writes are either shown or carried out. New checks belong before writeGraphics, or
// those messages stop being true.
int RunGraphicsImport(const QStringList& arguments) {
  CommandParser cmd("graphics import",
                    "Reads whichever of patterns.png, map-tiles.tmx (or map-tiles.tmj) and\n"
                    "sprites.json the folder DIR holds back into the image. Every file is checked\n"
                    "whole before the first byte is written; a refusal names the file, the place\n"
                    "and the reason, and the image is not touched. Then only the bytes that differ\n"
                    "are written, one at a time, and the file is synced to the disk.");
  cmd.setUsage({"IMAGE DIR [--dry-run [--json]] [--force] [--wait]"});
  cmd.addPositional("IMAGE", "The game image to write.");
  cmd.addPositional("DIR", "The folder holding the files.");
  cmd.addOption({"dry-run", "Print which patterns, map tiles and sprite records would change, and write nothing."});
  cmd.addOption({"json", "With --dry-run: print the changes as one JSON document."});
  AddImageWriteOptions(cmd);
  if (!cmd.parse(arguments, 2, 2)) return kExitOk;
  const bool dryRun = cmd.isSet("dry-run");
  if (cmd.isSet("json") && !dryRun) UsageFail("graphics import: --json goes with --dry-run");
  const QString imagePath = cmd.positional().at(0);
  const QString dir = FolderOf(cmd.positional().at(1));

  // The folder is checked before the image is opened, so a mistyped name is reported without
  // asking for write access to the image.
  const QFileInfo folder(dir);
  if (!folder.exists()) Fail(QStringLiteral("%1: no such folder").arg(dir));
  if (!folder.isDir()) Fail(QStringLiteral("%1: not a folder").arg(dir));

  ImageFile image(imagePath, dryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite, ImageWriteOptionsOf(cmd));
  // Opening for writing can end with an image that is only readable, so success in opening is not
  // enough. Asking here gives a plain reason before any planning, instead of a failure at the
  // first byte.
  if (!dryRun && image.rom().isReadOnly()) {
    Fail(QStringLiteral("%1: the image can only be read here (no permission to write it); nothing was written")
             .arg(imagePath));
  }
  // These are the bytes the plan is compared with. A read error must stop the import here, or a
  // byte wrongly taken for zero could be left out of the writes, or listed with a wrong old value.
  const GameGraphics current = ReadGraphicsOf(image, QStringLiteral("nothing was written"));
  const Result<interop::GraphicsImport> planned =
      interop::PlanGraphicsImport(current, interop::FolderOnDisk(dir, kMaxGraphicsFileSize), dir, image.size());
  if (!planned) Fail(QString::fromStdString(planned.error().message()) + QStringLiteral("; nothing was written"));
  const interop::GraphicsImport& imported = planned.value();
  // Finding none of the files is not an error to the planner. Without this test, a wrong folder
  // could pass for graphics that match the image, and the command would report success.
  if (imported.filesRead.isEmpty()) Fail(interop::NoGraphicsFilesText(dir) + QStringLiteral("; nothing was written"));
  // Both names refer into `planned`, which has to stay alive and unchanged until the last message
  // is printed.
  const GraphicsPlan& plan = imported.plan;
  const QStringList& filesRead = imported.filesRead;

  if (dryRun) {
    if (cmd.isSet("json")) {
      PrintBytes(QJsonDocument(ChangesJson(plan, filesRead)).toJson(QJsonDocument::Compact) + "\n");
    } else {
      Print(ChangesText(plan, filesRead));
    }
    return kExitOk;
  }

  // An import without differences comes through here too, with an empty list of writes; the text
  // printed below then says that there were no changes.
  const GraphicsWriteResult written = image.session().writeGraphics(plan.writes);
  if (!written) {
    Fail(QStringLiteral("%1: %2").arg(imagePath, WriteFailureText(written, plan.writes.size(),
                                                                   QString::fromStdString(written.reason))));
  }
  // Printed only after the write has succeeded, so output on this path always means the image was
  // saved.
  Print(ChangesText(plan, filesRead));
  return kExitOk;
}

}  // namespace

int RunGraphics(const QStringList& arguments) {
  // Set before the first UsageFail, because main puts the current command into its hint: "Run
  // 'trinket-cli graphics --help' for usage."
  SetCurrentCommand("graphics");
  if (arguments.isEmpty()) UsageFail("graphics: give a sub-command: export or import");
  const QString& what = arguments.at(0);
  if (what == QLatin1String("-h") || what == QLatin1String("--help")) {
    Print(GraphicsHelp());
    return kExitOk;
  }
  // The sub-command's name is cut off, since each sub-command checks the number of its positional
  // arguments.
  if (what == QLatin1String("export")) return RunGraphicsExport(arguments.mid(1));
  if (what == QLatin1String("import")) return RunGraphicsImport(arguments.mid(1));
  // UsageFail must not return: nothing after it gives this function a value.
  UsageFail(QStringLiteral("graphics: unknown sub-command '%1': give export or import").arg(what));
}

}  // namespace trinket::cli
