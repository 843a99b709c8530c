// trinket-cli as a script sees it: info, render and diff run as programs,
// their exit codes, their output on stdout and stderr, and the files they
// leave behind.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/canvases.h"
#include "graphics/graphics_strips.h"
#include "graphics/level_renderer.h"
#include "rom/object_table.h"
#include "sample_image.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;
using test::RunOptions;
using test::RunCli;
using test::RunProgram;
using test::RunResult;
using test::TempFile;

// An image of random bytes: every orientation, tune, position and item type
// byte is as hostile as it comes.
Bytes HostileImage(std::uint32_t seed = 5) { return ImageBuilder(kImageSize, seed).bytes(); }

// A parse error is recorded but does not stop the caller: it gets an empty object, whose missing
// keys read as 0, "" or an empty array, so the checks that follow fail as well and do not crash.
QJsonObject ParseJson(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  return doc.object();
}

// Compares the JSON with the raw bytes of the file, read separately through the offset functions,
// so even values without a meaning must come out unchanged and not clamped or replaced.
TEST(CliInfo, JsonHoldsEveryByteOfEveryLevelAsTheImageHasIt) {
  const TempFile file(HostileImage());
  const Bytes image = file.read();
  const RunResult r = RunCli({"info", file.path(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.back(), '\n');
  const QJsonObject doc = ParseJson(r.out);
  EXPECT_EQ(doc["size"].toInteger(), static_cast<qint64>(image.size()));
  EXPECT_EQ(doc["starting_level"].toInt(), image[kStartLevelOffset]);
  const QJsonArray levels = doc["levels"].toArray();
  // Fatal, because the loop below indexes the array up to this count; the tiles and objects are
  // guarded in the same way.
  ASSERT_EQ(levels.size(), kLevelCount);
  for (int l = 0; l < kLevelCount; ++l) {
    const QJsonObject level = levels[l].toObject();
    const RomOffset record = ObjectRecordOffset(l);
    // Levels count from 0 in the offsets and from 1 in the output: l = 0 is reported as level 1.
    EXPECT_EQ(level["level"].toInt(), l + 1);
    EXPECT_EQ(level["orientation"].toInt(), image[record]);
    EXPECT_EQ(level["tune"].toInt(), image[record + 1]);
    const QJsonArray tiles = level["tiles"].toArray();
    ASSERT_EQ(tiles.size(), kLevelTileCount);
    for (int i = 0; i < kLevelTileCount; ++i) {
      // Fatal inside the loop, so a map read from the wrong place gives one message with its level
      // and cell, not one for each cell.
      ASSERT_EQ(tiles[i].toInt(), image[TileMapOffset(l) + i]) << "level " << l + 1 << " cell " << i;
    }
    const QJsonArray objects = level["objects"].toArray();
    ASSERT_EQ(objects.size(), kObjectCount);
    for (int k = 0; k < kObjectCount; ++k) {
      const QJsonObject o = objects[k].toObject();
      // An object's bytes lie together from its table offset: column, row and, for items alone,
      // type and extra.
      const RomOffset at = record + kObjectTable[k].offset;
      EXPECT_EQ(o["index"].toInt(), k);
      EXPECT_EQ(o["name"].toString().toStdString(), kObjectTable[k].name);
      EXPECT_EQ(o["column"].toInt(), image[at]);
      EXPECT_EQ(o["row"].toInt(), image[at + 1]);
      // The two keys must be absent for an object that is not an item, not merely 0; toInt alone
      // could not tell these apart.
      EXPECT_EQ(o.contains("type"), IsItem(k));
      EXPECT_EQ(o.contains("extra"), IsItem(k));
      if (IsItem(k)) {
        EXPECT_EQ(o["type"].toInt(), image[at + 2]);
        EXPECT_EQ(o["extra"].toInt(), image[at + 3]);
      }
    }
  }
}

TEST(CliInfo, TextSummarisesEachLevelAndAShortFileIsReadWithAWarning) {
  const Bytes sample = sample::MakeSampleImage();
  const TempFile full(sample);
  const RunResult r = RunCli({"info", full.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("73744 bytes"), std::string::npos);
  // The newline ties each number to the start of a row, and both are set right in five columns:
  // four spaces before 1, three before 64.
  for (const char* row : {"\n    1  ", "\n   64  "}) EXPECT_NE(r.out.find(row), std::string::npos) << row;

  // Cut inside level 40's map: its bytes past the end read as 0, as in the editor.
  const Bytes shortImage(sample.begin(), sample.begin() + TileMapOffset(39) + 100);
  const TempFile cut(shortImage);
  // A short file is still a success. The warning goes to stderr, which leaves stdout as pure JSON
  // for the parser below.
  const RunResult s = RunCli({"info", cut.path(), "--json"});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  EXPECT_NE(s.err.find("warning"), std::string::npos);
  EXPECT_NE(s.err.find("shorter"), std::string::npos);
  const QJsonObject doc = ParseJson(s.out);
  EXPECT_EQ(doc["size"].toInteger(), static_cast<qint64>(shortImage.size()));
  const QJsonArray tiles = doc["levels"].toArray()[39].toObject()["tiles"].toArray();
  // The cut keeps 100 bytes of this map, cells 0 to 99. Cell 99 is thus the last one from the file
  // and cell 100 the first that reads as 0, which catches a cut that is off by one on either side.
  EXPECT_EQ(tiles[99].toInt(), sample[TileMapOffset(39) + 99]);
  EXPECT_EQ(tiles[100].toInt(), 0);
  EXPECT_EQ(doc["levels"].toArray()[63].toObject()["orientation"].toInt(), 0);
}

TEST(CliErrors, NameTheFileAndTheReasonWithTheRightExitCode) {
  const TempFile file(sample::MakeSampleImage());
  const TempFile unreadable(sample::MakeSampleImage());
  ::chmod(unreadable.path().c_str(), 0);
  const std::string missing = file.directory() + "/missing.nes";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string inErr;
    // Permission bits do not hold back root, so the case of the unreadable file has to run as an
    // ordinary user to fail at all.
    bool asUser = false;
  };
  // For info, a file that cannot be read gives 1 and a mistake in the arguments 2. For diff, a
  // missing file gives 2, because its 1 already means that the images differ. A bad range names
  // only the part that is wrong: "2-x" complains of 'x'.
  const Case cases[] = {
      {{"info", missing}, 1, missing + ": no such file or directory"},
      {{"info", file.directory()}, 1, file.directory() + ": is a directory"},
      {{"info", unreadable.path()}, 1, unreadable.path() + ": permission denied", true},
      {{"render", file.path(), "--level", "65", "-o", "x.png"}, 2, "level '65'"},
      {{"render", file.path(), "--level", "0", "-o", "x.png"}, 2, "level '0'"},
      {{"render", file.path(), "--level", "2-x", "-o", "d"}, 2, "level 'x'"},
      {{"render", file.path(), "--level", "9-3", "-o", "d"}, 2, "runs backwards"},
      {{"render", file.path(), "--tiles"}, 2, "-o"},
      {{"render", file.path(), "--tiles", "--sprites", "-o", "x.png"}, 2, "one of"},
      {{"info"}, 2, "missing"},
      {{"info", file.path(), file.path()}, 2, "unexpected argument"},
      {{"info", file.path(), "--bogus"}, 2, "bogus"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{}, 2, "Usage: trinket-cli COMMAND"},
      {{"diff", file.path(), missing}, 2, missing + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.asOrdinaryUser = c.asUser;
    const RunResult r = RunCli(c.arguments, options);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.inErr << "\n" << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    // Holds for the empty command line too: the usage text it gets is an error there and goes to
    // stderr, while --help prints to stdout.
    EXPECT_EQ(r.out, "") << c.inErr;
  }
}

TEST(CliErrors, EveryCommandHasHelpAndTheToolHasAVersion) {
  for (const char* command : {"info", "render", "diff"}) {
    const RunResult r = RunCli({command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << command;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the usage line.
    EXPECT_EQ(r.out.rfind(std::string("Usage: trinket-cli ") + command, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("help-all"), std::string::npos) << "no Qt options";
  }
  const RunResult help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"info", "render", "diff"}) EXPECT_NE(help.out.find(command), std::string::npos);
  const RunResult version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("trinket-cli ", 0), 0u);
}

// The picture the core draws for a level of an image, as the tool's PNG must
// show it.
QImage ExpectedLevel(const std::string& path, int level, bool objects) {
  // Takes the level counted from 0, so callers pass the tool level + 1. The picture is built from
  // the core routines alone: the graphics must be loaded into the canvases before the level is
  // drawn, as the renderer takes its tiles and sprites from there.
  RomImage rom;
  // Not an ASSERT, since GoogleTest's fatal checks work only in functions that return void.
  EXPECT_TRUE(rom.OpenRomImage(path, OpenMode::ReadOnly).ok());
  Canvases canvases;
  LoadGameGraphics(rom, canvases);
  LevelTileBuffer tiles{};
  LevelObjectBuffer record{};
  LoadLevel(rom, level, tiles, record);
  const Surface s = RenderLevelPicture(tiles, record, canvases.PicTiles, canvases.PicSprites, objects);
  QImage image(s.width(), s.height(), QImage::Format_RGB888);
  // The surface's pixels are taken as plain RGB; the top byte is set because setPixel expects a
  // colour with its alpha.
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) image.setPixel(x, y, 0xFF000000u | s.pixel(x, y));
  }
  return image;
}

TEST(CliRender, APngOfEachLevelInItsOrientationAndTheSameBytesEveryTime) {
  const Bytes sample = sample::MakeSampleImage();
  const TempFile file(sample);
  // The sample holds both orientations; find one of each.
  int horizontal = -1, vertical = -1;
  // The conditional chooses which variable is assigned. Later levels overwrite earlier ones, so
  // each ends as the last level of its kind, or stays -1 if there is none, which the two checks
  // below turn into a clear failure.
  for (int l = 0; l < kLevelCount; ++l) {
    (sample[ObjectRecordOffset(l)] == 0 ? horizontal : vertical) = l;
  }
  ASSERT_GE(horizontal, 0);
  ASSERT_GE(vertical, 0);
  for (const int level : {horizontal, vertical}) {
    for (const bool objects : {true, false}) {
      // The same name serves all four passes, so from the second on the tool also has to replace
      // an existing picture completely.
      const std::string out = file.directory() + "/level.png";
      std::vector<std::string> args{"render", file.path(), "--level", std::to_string(level + 1), "-o", out};
      if (!objects) args.push_back("--no-objects");
      const RunResult r = RunCli(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "");
      const Bytes png = test::ReadWholeFile(out);
      // A PNG starts with an 8-byte signature, then the header chunk's length and type, 4 bytes
      // each. Its data thus begins at byte 16 with width and height, which puts the bit depth at
      // 24 and the colour type at 25.
      ASSERT_GT(png.size(), 26u);
      EXPECT_EQ(png[24], 2) << "2 bits a pixel";
      EXPECT_EQ(png[25], 3) << "PNG colour type 3: a palette";
      // The header chunk ends at 8 + 4 + 4 + 13 + 4 = 33, the last 4 being its checksum, so the
      // palette must follow at once. The slice takes that chunk's length and type, 8 bytes, and
      // its 4 colours of 3 bytes each, 12 bytes; the palette's own checksum is left out.
      const Bytes palette(png.begin() + 33, png.begin() + 33 + 8 + 12);
      EXPECT_EQ(palette, (Bytes{0, 0, 0, 12, 'P', 'L', 'T', 'E', 0, 0, 0, 0x66, 0x66, 0x66, 0xAA, 0xAA, 0xAA,
                                0xFF, 0xFF, 0xFF}))
          << "the four greys, in the order of the patterns' values";
      const QImage image(QString::fromStdString(out));
      const QImage expected = ExpectedLevel(file.path(), level, objects);
      ASSERT_EQ(image.size(), level == horizontal ? QSize(512, 240) : QSize(256, 480));
      // The file loads as a palette image, and QImage's comparison also looks at the format, so it
      // is first converted to the one ExpectedLevel builds.
      EXPECT_EQ(image.convertToFormat(QImage::Format_RGB888), expected) << "level " << level + 1;
      ASSERT_EQ(RunCli(args).exitCode, 0);
      EXPECT_EQ(test::ReadWholeFile(out), png) << "deterministic";
    }
  }
}

TEST(CliRender, AListOfLevelsGoesIntoAFolderOneFileEach) {
  const TempFile file(sample::MakeSampleImage());
  const std::string folder = file.directory() + "/out/levels";
  // Level 5 is asked for twice, by the range 5-7 and alone, and must give one file: the list comes
  // to 3, 5, 6 and 7. Neither out nor levels exists yet, so the tool has to create both folders.
  const RunResult r = RunCli({"render", file.path(), "--level", "3,5-7,5", "-o", folder});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress when stderr is not a terminal";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  // A directory iterator gives its entries in no fixed order, so the names are sorted before they
  // are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"level-03.png", "level-05.png", "level-06.png", "level-07.png"}));

  const RunResult all = RunCli({"render", file.path(), "--level", "all", "-o", folder});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_TRUE(std::filesystem::exists(folder + "/level-64.png"));
  // The folder still holds the four files of the first run. A count of exactly 64 shows that they
  // were replaced under the same names and that nothing else was left there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 64);

  // Encoded side by side, each picture still lands in its own level's file.
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path(), OpenMode::ReadOnly).ok());
  Canvases canvases;
  LoadGameGraphics(rom, canvases);
  for (int level = 0; level < kLevelCount; ++level) {
    char name[32];
    // Two digits with a leading zero, from 1: index 0 is level-01.png and index 63 is
    // level-64.png.
    std::snprintf(name, sizeof name, "/level-%02d.png", level + 1);
    LevelTileBuffer tiles{};
    LevelObjectBuffer record{};
    LoadLevel(rom, level, tiles, record);
    const Surface s = RenderLevelPicture(tiles, record, canvases.PicTiles, canvases.PicSprites, true);
    const QImage image = QImage(QString::fromStdString(folder + name)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(s.width(), s.height())) << name;
    // One flag for the whole picture, also tested by both loops, so the first wrong pixel ends the
    // comparison and a bad picture gives one message instead of thousands.
    bool same = true;
    for (int y = 0; y < s.height() && same; ++y) {
      // An RGB32 pixel reads back with its top byte set to 0xFF; the mask removes it, leaving the
      // colour to compare with the surface.
      for (int x = 0; x < s.width() && same; ++x) same = (image.pixel(x, y) & 0xFFFFFFu) == s.pixel(x, y);
    }
    EXPECT_TRUE(same) << name;
  }
}

TEST(CliRender, TheTilePaletteAndTheSpriteStripAsTheEditorBuildsThem) {
  const TempFile file(sample::MakeSampleImage());
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path(), OpenMode::ReadOnly).ok());
  Canvases canvases;
  LoadGameGraphics(rom, canvases);
  // Only the first pair spells out its type; the list's element type is deduced from it, which
  // lets the second be written in bare braces. The surfaces are held by pointer, so they are not
  // copied.
  for (const auto& [option, surface] : {std::pair<std::string, const Surface*>{"--tiles", &canvases.PicTileBox},
                                        {"--sprites", &canvases.PicSprites}}) {
    const std::string out = file.directory() + "/strip.png";
    const RunResult r = RunCli({"render", file.path(), option, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage image = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(surface->width(), surface->height())) << option;
    bool same = true;
    for (int y = 0; y < image.height() && same; ++y) {
      for (int x = 0; x < image.width() && same; ++x) same = (image.pixel(x, y) & 0xFFFFFF) == surface->pixel(x, y);
    }
    EXPECT_TRUE(same) << option;
  }
}

TEST(CliRender, AFailedWriteLeavesNoPartOfAFileAndAnOldFileAsItWas) {
  const TempFile file(sample::MakeSampleImage());
  const std::string out = file.directory() + "/level.png";
  const Bytes old{'o', 'l', 'd'};
  // Puts a recognisable older file at the output path, so that a write that truncates or replaces
  // it before failing shows up below.
  std::FILE* f = std::fopen(out.c_str(), "wb");
  std::fwrite(old.data(), 1, old.size(), f);
  std::fclose(f);
  RunOptions small;
  small.fileSizeLimit = 1000;  // far smaller than the picture
  const RunResult r = RunCli({"render", file.path(), "--level", "1", "-o", out}, small);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadWholeFile(out), old);
  // The two entries are the image and the old level.png; a third would be a partly written file
  // left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.directory()), {}), 2)
      << "no temporary file left beside it";

  // The other half of the rule: where no file stood before, a failed write must leave none, not
  // even an empty or cut one.
  const std::string fresh = file.directory() + "/fresh.png";
  EXPECT_EQ(RunCli({"render", file.path(), "--tiles", "-o", fresh}, small).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(CliRender, AFolderThatCannotBeWrittenIsNamed) {
  const TempFile file(sample::MakeSampleImage());
  const std::string locked = file.directory() + "/locked";
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  // As root the tool could write here in spite of mode 0555, which lets everyone list and enter
  // the folder but not create files in it.
  RunOptions user;
  user.asOrdinaryUser = true;
  const RunResult single = RunCli({"render", file.path(), "--level", "1", "-o", locked + "/a.png"}, user);
  EXPECT_EQ(single.exitCode, 1);
  EXPECT_NE(single.err.find(locked + "/a.png"), std::string::npos) << single.err;
  // A list needs its folder first, so this fails on creating sub, and the error names that folder
  // and not a picture inside it.
  const RunResult list = RunCli({"render", file.path(), "--level", "1-2", "-o", locked + "/sub"}, user);
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_NE(list.err.find(locked + "/sub"), std::string::npos) << list.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), {}), 0);
}

TEST(CliReadOnly, NoCommandWritesToAnImage) {
  // Different seeds make the two images differ, which the exit code of diff and the patches below
  // depend on.
  const TempFile a(HostileImage(1));
  const TempFile b(HostileImage(2));
  for (const TempFile* f : {&a, &b}) ::chmod(f->path().c_str(), 0444);
  const Bytes beforeA = a.read();
  const Bytes beforeB = b.read();
  // The word struct is needed here because a function of the same name hides the type.
  struct stat statA {};
  ::stat(a.path().c_str(), &statA);
  RunOptions user;
  user.asOrdinaryUser = true;
  const std::string out = a.directory();
  // Run in this order, as later commands use the files of earlier ones: the patches are created
  // before they are described and applied, and the map is exported before it is imported. Import
  // is the command that would write to its image, hence --dry-run.
  const std::vector<std::vector<std::string>> commands = {
      {"info", a.path()},
      {"info", a.path(), "--json"},
      {"render", a.path(), "--level", "1", "-o", out + "/one.png"},
      {"render", a.path(), "--level", "all", "-o", out + "/all"},
      {"render", a.path(), "--tiles", "-o", out + "/tiles.png"},
      {"render", a.path(), "--sprites", "-o", out + "/sprites.png"},
      {"diff", a.path(), b.path()},
      {"diff", a.path(), b.path(), "--json"},
      {"patch", "create", a.path(), b.path(), "-o", out + "/ab.bps"},
      {"patch", "create", a.path(), b.path(), "-o", out + "/ab.ips"},
      {"patch", "info", out + "/ab.bps"},
      {"patch", "apply", a.path(), out + "/ab.bps", "-o", out + "/b.nes"},
      {"patch", "apply", a.path(), out + "/ab.ips", "-o", out + "/b2.nes"},
      {"export", a.path(), "--level", "3", "-o", out + "/level.tmx"},
      {"import", a.path(), "--level", "4", out + "/level.tmx", "--dry-run"},
  };
  for (const auto& c : commands) {
    const RunResult r = RunCli(c, user);
    // The images differ, so 1 is the right answer for diff, while 0 is expected of the others.
    const bool differs = c[0] == "diff";
    EXPECT_EQ(r.exitCode, differs ? 1 : 0) << c[0] << ": " << r.err;
  }
  EXPECT_EQ(a.read(), beforeA);
  EXPECT_EQ(b.read(), beforeB);
  EXPECT_EQ(test::ReadWholeFile(out + "/b.nes"), beforeB) << "the patch made from them applies";
  // Both patch formats must rebuild the second image byte for byte, starting from the first.
  EXPECT_EQ(test::ReadWholeFile(out + "/b2.nes"), beforeB);
  struct stat after {};
  ::stat(a.path().c_str(), &after);
  // The time of the last change catches what comparing bytes cannot: a command that writes the
  // same contents back. The nanoseconds matter because the whole test may run within one second.
  EXPECT_EQ(after.st_mtim.tv_sec, statA.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, statA.st_mtim.tv_nsec);
}

TEST(CliReadOnly, AnOutputThatIsTheImageItselfIsRefusedThroughAnyLink) {
  const TempFile a(HostileImage(3));
  const Bytes before = a.read();
  const std::string dir = a.directory();
  // Three ways to reach the image under another name. A symbolic link can be resolved to its
  // target, but a hard link is an equal name for the same file, so comparing resolved paths would
  // not find it. The third link stands where exporting map.tmx puts its tile picture, a path that
  // is not on the command line.
  ASSERT_EQ(::symlink(a.path().c_str(), (dir + "/link.png").c_str()), 0);
  ASSERT_EQ(::link(a.path().c_str(), (dir + "/hard.png").c_str()), 0);
  ASSERT_EQ(::symlink(a.path().c_str(), (dir + "/map-tiles.png").c_str()), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"render", a.path(), "--tiles", "-o", a.path()},
      {"render", a.path(), "--level", "2", "-o", dir + "/link.png"},
      {"render", a.path(), "--sprites", "-o", dir + "/hard.png"},
      {"export", a.path(), "--level", "1", "-o", dir + "/map.tmx"},  // its tile picture is the image
  };
  for (const auto& c : commands) {
    const RunResult r = RunCli(c);
    EXPECT_EQ(r.exitCode, 1) << c.back();
    EXPECT_NE(r.err.find("it is the same file as the image " + a.path()), std::string::npos) << r.err;
    // Checked after each command, so a failure names the output that did the damage.
    EXPECT_EQ(a.read(), before) << c.back();
  }
}

TEST(CliDiff, ExitsAsCmpDoesAndNamesEveryKindOfDifference) {
  const Bytes original = sample::MakeSampleImage();
  const TempFile a(original);
  const TempFile same(original);
  const RunResult identical = RunCli({"diff", a.path(), same.path()});
  EXPECT_EQ(identical.exitCode, 0);
  EXPECT_EQ(identical.out, "");
  // Without --json equal images print nothing; with it there is still a document, which says so in
  // a field.
  EXPECT_TRUE(ParseJson(RunCli({"diff", a.path(), same.path(), "--json"}).out)["identical"].toBool());

  Bytes edited = original;
  // XOR with a value other than 0 changes a byte whatever the sample holds there, so these edits
  // cannot turn out to be no difference.
  edited[TileMapOffset(33) + 5] ^= 0x01;            // level 34, cell 5
  edited[ObjectRecordOffset(33) + 0] = 7;           // its orientation
  // The item's four bytes start at record byte 46 with its column, so 47 is its row.
  edited[ObjectRecordOffset(33) + 47] ^= 0x10;      // the fourth item's row
  // The text expected below, "0 -> 42", also relies on the sample having 0 here.
  edited[kStartLevelOffset] = 42;
  edited[0x10010] ^= 0xFF;                          // graphics
  edited[kMetatileTableOffset + 9] ^= 0xFF;         // metatiles
  edited[kSpriteTableOffset + 1] ^= 0xFF;           // the sprite table
  edited[0x3C10] ^= 0xFF;                           // the gap between the map runs
  edited[3] ^= 0xFF;                                // the header
  // Shows in the sizes alone, 73744 against 73745: "other" is expected to count just 2 bytes,
  // those in the gap and in the header.
  edited.push_back(0xEE);                           // one byte longer
  const TempFile b(edited);

  const RunResult text = RunCli({"diff", a.path(), b.path()});
  EXPECT_EQ(text.exitCode, 1) << text.err;
  for (const std::string line :
       {"size: 73744 -> 73745 bytes", "level 34: 1 cell, 2 record bytes", "orientation (record byte 0): ",
        "Misc. Item 4 row (record byte 47): ", "starting level: 1 byte in 1 range", "0x8E71: 0 -> 42",
        "graphics: 1 byte", "metatiles: 1 byte", "sprite table: 1 byte", "other: 2 bytes in 2 ranges",
        "0x3C10", "0x0003"}) {
    // Each piece is searched for by itself, so the order of the lines and the text around them
    // stay free to change.
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }

  const QJsonObject doc = ParseJson(RunCli({"diff", a.path(), b.path(), "--json"}).out);
  EXPECT_FALSE(doc["identical"].toBool());
  EXPECT_EQ(doc["size_b"].toInteger(), 73745);
  const QJsonArray levels = doc["levels"].toArray();
  // Just the edited level is listed; the 63 equal ones are left out.
  ASSERT_EQ(levels.size(), 1);
  const QJsonObject level = levels[0].toObject();
  EXPECT_EQ(level["level"].toInt(), 34);
  const QJsonObject cell = level["cells"].toArray()[0].toObject();
  EXPECT_EQ(cell["cell"].toInt(), 5);
  EXPECT_EQ(cell["old"].toInt(), original[TileMapOffset(33) + 5]);
  EXPECT_EQ(cell["new"].toInt(), edited[TileMapOffset(33) + 5]);
  const QJsonArray record = level["record"].toArray();
  ASSERT_EQ(record.size(), 2);
  // The record's changes come in byte order: entry 0 is the orientation at byte 0, entry 1 the row
  // at byte 47, which belongs to object 19.
  EXPECT_EQ(record[1].toObject()["field"].toString(), "row");
  EXPECT_EQ(record[1].toObject()["object"].toInt(), 19);
  QStringList regions;
  for (const QJsonValue r : doc["regions"].toArray()) regions << r.toObject()["region"].toString();
  // The order is part of the check, and it is not that of the file: "other" comes last although
  // its bytes, 0x0003 and 0x3C10, lie before the graphics at 0x10010. Changes inside levels are
  // not repeated as a region.
  EXPECT_EQ(regions, (QStringList{"starting level", "graphics", "metatiles", "sprite table", "other"}));
}

}  // namespace
}  // namespace trinket
