// trinket-cli export and import, run as a user runs them: the files export
// writes, the round trip on whole files for every level, an import into
// another slot, the dry run in diff's own form, refusals and failed saves
// that leave the image byte for byte as it was.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "interop/tiled/tiled_cases.h"
#include "interop/tiled/tiled_flood_maps.h"
#include "level/level_check.h"
#include "rom/object_table.h"
#include "sample_image.h"
#include "support/hostile_levels.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

std::string Level(int level) { return std::to_string(level + 1); }

// The import's warnings of the game's rules when level `from`'s map goes
// into slot `to` of `image`: what it breaks that the slot did not already.
std::string RuleWarnings(const std::string& map, const test::Bytes& image, int from, int to) {
  const std::vector<LevelFinding> already = CheckLevel(to, test::LevelIn(image, to).objects);
  std::string text;
  for (const LevelFinding& f : CheckLevel(to, test::LevelIn(image, from).objects)) {
    if (std::find(already.begin(), already.end(), f) != already.end()) continue;
    text += "trinket-cli: warning: " + map + ": " + FindingText(f) + "\n";
  }
  return text;
}

class TiledCommands : public ::testing::Test {
 protected:
  TiledCommands() : image_(sample::MakeSampleImage()) {}

  const std::string& image() const { return image_.path(); }
  std::string file(const std::string& name) const { return (fs::path(image_.directory()) / name).string(); }

  RunResult exportLevel(int level, const std::string& map, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"export", image(), "--level", Level(level), "-o", map};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  }
  RunResult importMap(int level, const std::string& map, const std::vector<std::string>& more = {},
                      const RunOptions& options = {}) {
    std::vector<std::string> args{"import", image(), "--level", Level(level), map};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args, options);
  }

  TempFile image_;
};

TEST_F(TiledCommands, ExportWritesTheMapAndTilesetPicturesOfTheImagesOwnGraphics) {
  const RunResult r = exportLevel(0, file("level 1.tmx"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(RunCli({"render", image(), "--tiles", "-o", file("palette.png")}).exitCode, 0);
  ASSERT_EQ(RunCli({"render", image(), "--sprites", "-o", file("strip.png")}).exitCode, 0);
  const QImage palette(QString::fromStdString(file("palette.png")));
  const QImage strip(QString::fromStdString(file("strip.png")));

  const QImage tiles(QString::fromStdString(file("level 1-tiles.png")));
  ASSERT_EQ(tiles.size(), QSize(256, 256));
  for (int t = 0; t < 256; ++t) {
    // Tile t as the palette shows it.
    ASSERT_EQ(tiles.copy(16 * (t % 16), 16 * (t / 16), 16, 16).convertToFormat(QImage::Format_RGB32),
              palette.copy(18 * (t % 16), 18 * (t / 16), 16, 16).convertToFormat(QImage::Format_RGB32))
        << "tile " << t;
  }
  const QImage sprites(QString::fromStdString(file("level 1-sprites-16x24.png")));
  const QImage tops(QString::fromStdString(file("level 1-sprites-16x16.png")));
  ASSERT_EQ(sprites.size(), QSize(256, 144));
  ASSERT_EQ(tops.size(), QSize(256, 96));
  for (int s = 0; s < 96; ++s) {
    const QImage slot = strip.copy(16 * s, 0, 16, 24).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(sprites.copy(16 * (s % 16), 24 * (s / 16), 16, 24).convertToFormat(QImage::Format_RGB32), slot)
        << "sprite " << s;
    ASSERT_EQ(tops.copy(16 * (s % 16), 16 * (s / 16), 16, 16).convertToFormat(QImage::Format_RGB32), slot.copy(0, 0, 16, 16))
        << "sprite " << s;
  }
  // The map names its pictures by their names alone: they lie beside it.
  const QByteArray map = ReadBytes(file("level 1.tmx"));
  EXPECT_TRUE(map.contains(R"(<image source="level 1-tiles.png" width="256" height="256"/>)"));
  EXPECT_TRUE(map.contains(R"(<image source="level 1-sprites-16x24.png" width="256" height="144"/>)"));
  EXPECT_TRUE(map.contains(R"(<image source="level 1-sprites-16x16.png" width="256" height="96"/>)"));
}

TEST_F(TiledCommands, ExportThenImportLeavesTheWholeFileAsItWasForEveryLevel) {
  for (const bool hostile : {false, true}) {
    const Bytes original = hostile ? HostileLevelsImage() : sample::MakeSampleImage({77});
    image_.write(original);
    for (int level = 0; level < kLevelCount; ++level) {
      SCOPED_TRACE(testing::Message() << (hostile ? "hostile" : "sample") << " level " << level + 1);
      const std::string map = file(level % 2 == 0 ? "level.tmx" : "level.tmj");
      ASSERT_EQ(exportLevel(level, map, {"--encoding", level % 3 == 0 ? "zstd" : "csv", "--force"}).exitCode, 0);
      const RunResult r = importMap(level, map);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, map + ": no changes: level " + Level(level) + " already holds what the map holds; nothing was written\n");
      ASSERT_EQ(image_.read(), original);
    }
  }
}

TEST_F(TiledCommands, ImportingOneLevelsMapIntoAnotherSlotWritesThatSlotAlone) {
  const Bytes original = HostileLevelsImage();
  image_.write(original);
  const int from = 6;   // vertical, orientation byte 248
  const int into = 40;  // another run of tile maps
  ASSERT_EQ(exportLevel(from, file("level.tmj")).exitCode, 0);
  const RunResult r = importMap(into, file("level.tmj"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes after = image_.read();
  // The editor's "load 7, save into 41": slot 41 holds level 7's bytes, and
  // nothing outside slot 41 changed.
  Bytes expected = original;
  std::copy_n(original.begin() + TileMapOffset(from), kLevelTileCount, expected.begin() + TileMapOffset(into));
  std::copy_n(original.begin() + ObjectRecordOffset(from), kLevelObjectBytes, expected.begin() + ObjectRecordOffset(into));
  EXPECT_EQ(after, expected);
}

// A one-level map says where it came from; the import compares, and warns
// (never refuses) when the map goes into another slot or another image.
// Levels edited and imported in between do not make the image another.
TEST_F(TiledCommands, AMapSaysWhereItCameFromAndTheImportWarnsWhenItGoesElsewhere) {
  ASSERT_EQ(exportLevel(1, file("level.tmx")).exitCode, 0);
  const QByteArray map = ReadBytes(file("level.tmx"));
  EXPECT_TRUE(map.contains(R"(<property name="level" type="int" value="2"/>)")) << map.left(800).toStdString();
  EXPECT_TRUE(map.contains(R"(<property name="image_crc32" value=")"));

  // Its own slot of its own image: nothing to say, also after other levels
  // and this one have been imported over.
  RunResult r = importMap(1, file("level.tmx"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(exportLevel(5, file("other.tmx")).exitCode, 0);
  ASSERT_EQ(importMap(30, file("other.tmx")).exitCode, 0);
  r = importMap(1, file("level.tmx"), {"--dry-run"});
  EXPECT_EQ(r.err, "");

  // Another slot: said, and written.
  const std::string copied = "trinket-cli: warning: " + file("level.tmx") +
                             ": the map was exported from level 2 and goes into level 9\n" +
                             RuleWarnings(file("level.tmx"), image_.read(), 1, 8);
  r = importMap(8, file("level.tmx"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, copied);

  // Another image (one pattern byte changed): said, and written.
  Bytes other = image_.read();
  other[0x11010 + 5] ^= 0xFF;
  TempFile otherImage(other, "other.nes");
  r = RunCli({"import", otherImage.path(), "--level", "2", file("level.tmx")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(": the map was exported from another image: without their levels, its image has CRC32 "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(otherImage.path() + " has "), std::string::npos) << r.err;

  // A map without these properties (made by hand, or by an older export)
  // says nothing; unreadable ones are passed over with a warning.
  QByteArray bare = Replace(map, R"(<property name="level" type="int" value="2"/>)", "");
  bare = ReplaceRegex(bare, R"(<property name="image_crc32" value="[0-9A-F]*"/>)", "");
  WriteBytes(file("bare.tmx"), bare);
  r = importMap(8, file("bare.tmx"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  WriteBytes(file("odd.tmx"), Replace(Replace(map, R"(name="level" type="int" value="2")", R"(name="level" value="two")"),
                                      R"(name="image_crc32" value=")", R"(name="image_crc32" value="x)"));
  r = importMap(1, file("odd.tmx"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("property \"level\" is 'two', not a whole number; it is passed over"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("property \"image_crc32\" is 'x"), std::string::npos) << r.err;
}

TEST_F(TiledCommands, ADryRunPrintsWhatDiffWillSeeAndWritesNothing) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportLevel(0, file("level.tmj")).exitCode, 0);
  // Paint one cell, move the Player off the grid, change Misc. Item 2's type.
  QByteArray map = WithGids(ReadBytes(file("level.tmj")), TiledFormat::Json, [](Gids& g) { g[33] = 1 + 0xAB; });
  map = EditJson(map, [](QJsonObject& r) {
    EditJsonObject(r, 1, 0, [](QJsonObject& o) { o["x"] = 100.5; });
    EditJsonObject(r, 1, 12, [](QJsonObject& o) {
      QJsonArray p = o["properties"].toArray();
      p[2] = QJsonObject{{"name", "item_type"}, {"type", "int"}, {"value", 7}};
      o["properties"] = p;
    });
  });
  WriteBytes(file("edited.tmj"), map);

  const RunResult dry = importMap(0, file("edited.tmj"), {"--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(image_.read(), original);
  EXPECT_EQ(dry.out,
            "level 1: 1 cell, 2 record bytes\n"
            "  cell 1 x 1: tile 0x0B -> 0xAB\n"
            "  Player column (record byte 2): 25 -> 6\n"
            "  Misc. Item 2 type (record byte 40): 1 -> 7\n");
  EXPECT_EQ(dry.err, "trinket-cli: warning: " + file("edited.tmj") +
                         ": object \"Player\" (id 1) at x 100.5, y 64 is off the 16-pixel grid: placed in cell 6 x 3\n");
  const RunResult json = importMap(0, file("edited.tmj"), {"--dry-run", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  // diff's own document: one level in "levels", no other region.
  const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  EXPECT_FALSE(document["identical"].toBool(true));
  EXPECT_EQ(document["size_a"].toInt(), static_cast<int>(original.size()));
  EXPECT_EQ(document["regions"].toArray().size(), 0);
  ASSERT_EQ(document["levels"].toArray().size(), 1);
  const QJsonObject changes = document["levels"].toArray()[0].toObject();
  EXPECT_EQ(changes["level"].toInt(), 1);
  EXPECT_EQ(changes["cells"].toArray().size(), 1);
  EXPECT_EQ(changes["record"].toArray().size(), 2);
  EXPECT_EQ(image_.read(), original);

  // The real import writes exactly what the dry run said.
  TempFile before(original, "before.nes");
  const RunResult real = importMap(0, file("edited.tmj"));
  ASSERT_EQ(real.exitCode, 0) << real.err;
  EXPECT_EQ(real.out, file("edited.tmj") + ": saved into level 1 (1 cell, 2 record bytes changed)\n");
  const RunResult diff = RunCli({"diff", before.path(), image()});
  EXPECT_EQ(diff.exitCode, 1);
  EXPECT_EQ(diff.out, dry.out);
  const RunResult diffJson = RunCli({"diff", before.path(), image(), "--json"});
  EXPECT_EQ(diffJson.exitCode, 1);
  EXPECT_EQ(diffJson.out, json.out);

  // A map that changes nothing: diff's document of two identical images.
  const RunResult same = importMap(0, file("edited.tmj"), {"--dry-run", "--json"});
  ASSERT_EQ(same.exitCode, 0) << same.err;
  const RunResult diffSame = RunCli({"diff", image(), image(), "--json"});
  EXPECT_EQ(diffSame.exitCode, 0);
  EXPECT_EQ(same.out, diffSame.out);
}

TEST_F(TiledCommands, EveryRefusedMapLeavesTheImageByteForByteAsItWas) {
  const Bytes original = image_.read();
  const LevelBytes level = LevelIn(original, 0);
  for (const MapCase& c : RefusedMaps(level)) {
    SCOPED_TRACE(c.name);
    const std::string map = file(MapFileName(c.format).toStdString());
    WriteBytes(map, c.map);
    for (const auto& [name, bytes] : c.files) WriteBytes(file(name.toStdString()), bytes);
    const RunResult r = importMap(0, map);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("trinket-cli: " + map + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    ASSERT_EQ(image_.read(), original);
    for (const auto& f : c.files) fs::remove(file(f.first.toStdString()));
  }
}

TEST_F(TiledCommands, ExternalTilesetsAreFoundBesideTheMapWhereverTheCommandRuns) {
  const Bytes original = image_.read();
  fs::create_directories(file("maps/tilesets"));
  ASSERT_EQ(exportLevel(0, file("maps/level.tmx")).exitCode, 0);
  const QByteArray map = ReplaceRegex(ReadBytes(file("maps/level.tmx")),
                                      R"(<tileset firstgid="1" name="map tiles".*?</tileset>)",
                                      R"(<tileset firstgid="1" source="tilesets/tiles.tsx"/>)");
  WriteBytes(file("maps/level.tmx"), map);
  WriteBytes(file("maps/tilesets/tiles.tsx"),
             "<tileset name=\"tiles\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"256\" columns=\"16\">"
             "<image source=\"../level-tiles.png\" width=\"256\" height=\"256\"/></tileset>");
  RunOptions elsewhere;
  elsewhere.workingDirectory = "/";
  RunResult r = importMap(0, file("maps/level.tmx"), {}, elsewhere);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(image_.read(), original);

  fs::remove(file("maps/tilesets/tiles.tsx"));
  r = importMap(0, file("maps/level.tmx"), {}, elsewhere);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "trinket-cli: " + file("maps/level.tmx") +
                       ": tileset \"tilesets/tiles.tsx\": no such file (looked for " + file("maps/tilesets/tiles.tsx") +
                       ")\n");
  fs::create_directory(file("maps/tilesets/tiles.tsx"));
  r = importMap(0, file("maps/level.tmx"), {}, elsewhere);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("tileset \"tilesets/tiles.tsx\": not a regular file"), std::string::npos) << r.err;
  EXPECT_EQ(image_.read(), original);
}

TEST_F(TiledCommands, AReadOnlyImageIsReportedAsTheEditorReportsItAndStaysUnchanged) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportLevel(4, file("level.tmx")).exitCode, 0);
  // Readable, not writable; the import runs as an ordinary user would,
  // without root's power over permission bits.
  ASSERT_EQ(::chmod(image().c_str(), 0444), 0);
  RunOptions user;
  user.asOrdinaryUser = true;
  const RunResult r = importMap(2, file("level.tmx"), {}, user);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // Level 5's map goes into slot 3: said, and done.
  const std::string copied =
      "trinket-cli: warning: " + file("level.tmx") + ": the map was exported from level 5 and goes into level 3\n" +
      RuleWarnings(file("level.tmx"), original, 4, 2);
  EXPECT_EQ(r.err, copied + "trinket-cli: " + image() +
                       ": Level 3 was not saved: the file is open read-only.\n\nThe file has not been changed.\n");
  ::chmod(image().c_str(), 0644);
  EXPECT_EQ(image_.read(), original);
}

TEST_F(TiledCommands, AWriteThatFailsIsReportedAsTheEditorReportsItNeverAsSuccess) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportLevel(4, file("level.tmx")).exitCode, 0);
  // A file size limit at the slot's first byte: the first write fails.
  RunOptions limited;
  limited.fileSizeLimit = TileMapOffset(2);
  RunResult r = importMap(2, file("level.tmx"), {}, limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  const std::string copied =
      "trinket-cli: warning: " + file("level.tmx") + ": the map was exported from level 5 and goes into level 3\n" +
      RuleWarnings(file("level.tmx"), original, 4, 2);
  EXPECT_EQ(r.err, copied + "trinket-cli: " + image() +
                       ": Level 3 was not saved: File too large.\n\nThe file has not been changed.\n");
  EXPECT_EQ(image_.read(), original);

  // The limit 199 bytes into the slot: 199 bytes are the new level's, and
  // the message says which byte failed.
  limited.fileSizeLimit = TileMapOffset(2) + 199;
  r = importMap(2, file("level.tmx"), {}, limited);
  EXPECT_EQ(r.exitCode, 1);
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%X", TileMapOffset(2) + 199);
  EXPECT_EQ(r.err, copied + "trinket-cli: " + image() + ": Level 3 was not saved completely: writing the byte at offset " +
                       offset + " failed (File too large).\n\nThe level's slot in the file now holds part of "
                       "the new level and part of the old one.\n");
  const std::vector<RomOffset> changed = Differences(original, image_.read());
  ASSERT_FALSE(changed.empty());
  EXPECT_GE(changed.front(), TileMapOffset(2));
  EXPECT_LT(changed.back(), TileMapOffset(2) + 199);
}

TEST_F(TiledCommands, WrongCallsAreUsageErrorsAndMissingFilesFailures) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportLevel(0, file("level.tmx")).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  const std::string map = file("level.tmx");
  const Case cases[] = {
      {{"export", image(), "-o", file("x.tmx")}, 2, "export: give the level with --level"},
      {{"export", image(), "--level", "1"}, 2, "export: give the map file with -o"},
      {{"export", image(), "--level", "65", "-o", file("x.tmx")}, 2, "level '65' is not a level number from 1 to 64"},
      {{"export", image(), "--level", "1", "-o", file("x.png")}, 2, "must end in .tmx, .tmj or .json"},
      {{"export", image(), "--level", "1", "-o", file("x.tmj"), "--encoding", "xml"}, 2, "the xml encoding exists in TMX maps only"},
      {{"export", image(), "--level", "1", "-o", file("x.tmx"), "--encoding", "lz4"}, 2, "unknown encoding 'lz4'"},
      {{"export", file("none.nes"), "--level", "1", "-o", file("x.tmx")}, 1, "none.nes: no such file or directory"},
      {{"export", image(), "--level", "1", "-o", file("no/such/folder/x.tmx")}, 1, "x-tiles.png"},
      {{"import", image(), map}, 2, "import: give the level slot with --level"},
      {{"import", image(), "--level", "1"}, 2, "import: missing arguments"},
      {{"import", image(), "--level", "0", map}, 2, "level '0' is not a level number"},
      {{"import", image(), "--level", "1", map, "--json"}, 2, "--json goes with --dry-run"},
      {{"import", image(), "--level", "1", file("none.tmx")}, 1, "none.tmx: no such file or directory"},
      {{"import", file("none.nes"), "--level", "1", map}, 1, "none.nes: no such file or directory"},
      {{"import", image(), "--level", "1", "/dev/zero"}, 1, "/dev/zero: larger than the limit of 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("x.tmx")) || fs::exists(file("x.tmj")) || fs::exists(file("x-tiles.png")));
  }
  EXPECT_EQ(image_.read(), original);
}

// The hostile maps through the command, under a limit of address space far
// below what reading them carelessly took (2 GB and more): each is refused
// with exit 1, a short message free of control characters, and the image
// as it was. (Under AddressSanitizer, whose shadow memory needs terabytes of
// address space, without the limit.)
TEST_F(TiledCommands, HostileMapsAreRefusedWithinALimitOfMemory) {
  const Bytes original = image_.read();
  std::vector<std::pair<std::string, std::string>> maps;  // file, part of the refusal
  for (const FloodCase& c : FloodCases()) {
    const QByteArray bytes = c.map();
    const std::string name = file("flood-" + std::to_string(maps.size()) + (bytes.startsWith('{') ? ".tmj" : ".tmx"));
    WriteBytes(name, bytes);
    maps.emplace_back(name, c.refusal);
  }
  // One 3 MiB tileset through eight symbolic links: 24 MiB to read.
  WriteBytes(file("big.tsx"), BigTileset(qsizetype{3} << 20));
  for (int i = 0; i < 8; ++i) fs::create_symlink("big.tsx", file("link" + std::to_string(i) + ".tsx"));
  WriteBytes(file("links.tmx"), ManyNamesMap(8));
  maps.emplace_back(file("links.tmx"), "16 MiB");
  for (const auto& [map, says] : maps) {
    SCOPED_TRACE(map);
#if defined(__SANITIZE_ADDRESS__)
    const RunResult r = RunCli({"import", image(), "--level", "1", map});
#else
    const RunResult r = RunProgram("/bin/sh", {"-c", "ulimit -v 1048576 && exec \"$0\" \"$@\"", TRINKET_CLI_PATH,
                                               "import", image(), "--level", "1", map});
#endif
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err.substr(0, 400);
    EXPECT_LT(r.err.size(), 600u);
    for (const char c : r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << r.err;
  }
  EXPECT_EQ(image_.read(), original);
}

}  // namespace
}  // namespace trinket::test
