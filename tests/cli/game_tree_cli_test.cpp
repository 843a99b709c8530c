// The whole game as a Tiled project tree, run as a user runs it: export of
// every level, import of the tree, build of an image and its patch, edits
// made to several maps, bad maps, re-exports over a tree, and what one
// changed tile does to the tree's files.
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include "graphics/game_graphics.h"
#include "interop/tiled/tiled_cases.h"
#include "interop/tiled/tiled_layer_data.h"
#include "interop/tiled/tiled_reader.h"
#include "interop/tiled/tiled_writer.h"
#include "rom/object_table.h"
#include "sample_image.h"
#include "support/hostile_levels.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

// Every file under `root`, by its path relative to it.
std::map<std::string, QByteArray> TreeFiles(const fs::path& root) {
  // The map sorts by relative path and holds whole contents, so two trees under different roots
  // compare with a plain ==. Only regular files are listed: an empty folder in one tree alone
  // would not show up as a difference.
  std::map<std::string, QByteArray> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.emplace(fs::relative(e.path(), root).string(), ReadBytes(e.path().string()));
  }
  return files;
}

// Levels are counted from 0 in these tests and from 1 in file names and messages: MapOf(2) is
// levels/level-03.tmx. Expected messages below therefore name a level one higher than the index
// that was edited.
std::string MapOf(int level) {
  char name[32];
  std::snprintf(name, sizeof name, "levels/level-%02d.tmx", level + 1);
  return name;
}

// Each test gets a fresh fixture, so a new sample image in its own temporary directory. The
// exported tree, built images and patches go beside that image, and tests may freely overwrite the
// image, since the next test starts from another one.
class GameTree : public ::testing::Test {
 protected:
  GameTree() : image_(sample::MakeSampleImage()) {}

  std::string file(const std::string& name) const { return (fs::path(image_.directory()) / name).string(); }
  // With no name this is the tree's folder itself, as given to the commands; with a name, a file
  // inside it.
  std::string tree(const std::string& name = {}) const { return (fs::path(file("tree")) / name).string(); }

  // Exports the levels as one tree and hands the result back unchecked, because some tests expect
  // a refusal. Callers that need the tree must assert exit code 0 before they edit it. Extra
  // options such as --force go at the end of the command line.
  RunResult exportTree(const std::string& image, const std::string& dir, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"export", image, "--level", "all", "-o", dir};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  }

  // Changes the map of `level` in the tree through the Tiled model, as
  // Tiled saves a map after an edit.
  template <typename Edit>
  void editMap(int level, Edit edit) {
    // Reads the file, lets the edit change the model in memory, then writes the whole file again,
    // so an edit that throws leaves the file as it was. A tree must have been exported first.
    const std::string path = tree(MapOf(level));
    interop::TiledMap map = interop::ReadMap(ReadBytes(path), TiledFormat::Xml);
    LayerNamed(map, "map");  // its cells decoded, to be written again
    edit(map);
    WriteBytes(path, interop::WriteMap(map, TiledFormat::Xml, LayerEncoding::Csv));
  }

  // Returns a reference into the map, so it holds only while the map lives and its list of layers
  // is not changed. A missing layer or cells that do not parse throw, which ends the test as a
  // failure instead of letting it go on with an unedited map.
  static interop::Layer& LayerNamed(interop::TiledMap& map, const char* name) {
    for (interop::Layer& l : map.layers) {
      if (l.name != QLatin1String(name)) continue;
      if (l.dataIsText) {
        // The cells as gids, to edit and write back.
        QString error;
        if (!interop::DecodeCsvGids(l.dataText, l.gids, error)) throw std::runtime_error(error.toStdString());
        // Clearing the flag makes later calls return the cells as they are now. editMap decodes
        // the layer "map" before the edit asks for it again, and the old text must not be decoded
        // a second time over changed cells.
        l.dataIsText = false;
      }
      return l;
    }
    throw std::runtime_error("no layer");
  }

  // Its directory is the working area for file() and tree(), and the image in it is called
  // image.nes, the name the relative export below relies on.
  TempFile image_;
};

TEST_F(GameTree, ExportTwiceGivesTheSameTreeAndImportAndBuildGiveTheImageBack) {
  // Both images go through the same round trip: export twice, import with no change, then build.
  // `original` is kept in memory as the reference for each comparison of image bytes.
  for (const bool hostile : {false, true}) {
    SCOPED_TRACE(hostile ? "hostile" : "sample");
    const Bytes original = hostile ? HostileLevelsImage() : sample::MakeSampleImage();
    image_.write(original);
    // The second round has another image, and an export over a tree that differs from its image is
    // refused without --force, so the trees of the first round have to go.
    fs::remove_all(tree());
    fs::remove_all(file("again"));
    RunResult r = exportTree(image_.path(), tree());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The second time from another folder, by a relative path: nothing of
    // where it ran goes into the files.
    RunOptions elsewhere;
    elsewhere.workingDirectory = image_.directory();
    r = RunCli({"export", "image.nes", "--level", "all", "-o", "again"}, elsewhere);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto files = TreeFiles(tree());
    EXPECT_EQ(files, TreeFiles(file("again")));
    // 76 files in all, the same number the export reports as replaced when it runs over an
    // existing tree. A new kind of exported file changes both places.
    EXPECT_EQ(files.size(), 64u + 6u + 3u + 3u);  // maps, tilesets, project files, graphics/
    EXPECT_TRUE(files.count("graphics/patterns.png") && files.count("graphics/map-tiles.tmx") &&
                files.count("graphics/sprites.json"));
    // Comparing the two trees would miss a path that both runs wrote alike, so each file is also
    // searched for the directory's name.
    for (const auto& [name, bytes] : files) {
      EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(image_.directory()))) << name;
    }

    // Not a byte written, not even the same one again: the image's time of
    // change stays as it was.
    struct stat before {};
    ASSERT_EQ(::stat(image_.path().c_str(), &before), 0);
    r = RunCli({"import", image_.path(), tree()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("nothing was written"), std::string::npos) << r.out;
    EXPECT_EQ(image_.read(), original);
    struct stat after {};
    ASSERT_EQ(::stat(image_.path().c_str(), &after), 0);
    // Seconds alone could match if the image were rewritten within the same second, so the
    // nanoseconds are compared too.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // The tree may be named by its folder, its project file or its world file, with the same
    // result. --force is needed because built.nes and built.bps are still there from the pass
    // before.
    for (const std::string& given : {tree(), tree("game.tiled-project"), tree("game.world")}) {
      r = RunCli({"build", given, "--base", image_.path(), "-o", file("built.nes"), "--patch", file("built.bps"),
                  "--force"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(ReadWholeFile(file("built.nes")), original) << given;
    }
  }
}

TEST_F(GameTree, EditsToSeveralMapsImportIntoThoseSlotsAloneAndBuildGivesTheSameImage) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  // Each edit to the tree is mirrored here by hand as the bytes it should change. Comparing whole
  // images at the end then proves two things at once: the edits arrived, and no other byte moved.
  Bytes expected = original;

  // Level 3: one tile.
  const int cell = 2 * 32 + 5;
  // Cell 69 is column 5 of row 2, at 32 cells a row. One more than the old value, wrapped to a
  // byte, is certain to differ from it, so the level really changes.
  const std::uint8_t tile = static_cast<std::uint8_t>(original[TileMapOffset(2) + cell] + 1);
  // A cell holds the tile number plus 1, because gid 0 means an empty cell in Tiled: tile 0x21 is
  // stored as gid 0x22.
  editMap(2, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[cell] = 1u + tile; });
  expected[TileMapOffset(2) + cell] = tile;

  // Level 10: the first object of the layer one cell to the right.
  int moved = -1;
  // Positions in the map are in pixels, 16 to a cell, so adding 16 to x is expected to add 1 to
  // the object's position byte.
  editMap(9, [&](interop::TiledMap& map) {
    interop::MapObject& o = LayerNamed(map, "objects").objects.front();
    // An object's id is its index in kObjectTable plus 1, so id 1 is entry 0. The index is carried
    // out of the edit to find the byte that should change.
    moved = *o.id - 1;
    *o.x += 16;
  });
  // Stops the test before a negative index is used on the table.
  ASSERT_GE(moved, 0);
  expected[ObjectRecordOffset(9) + kObjectTable[moved].offset] += 1;

  // Level 20: the last object of the layer deleted.
  int deleted = -1;
  editMap(19, [&](interop::TiledMap& map) {
    auto& objects = LayerNamed(map, "objects").objects;
    deleted = *objects.back().id - 1;
    objects.pop_back();
  });
  // An object missing from its layer is expected as two zero bytes at its own place in the record;
  // the bytes of the other objects do not shift.
  expected[ObjectRecordOffset(19) + kObjectTable[deleted].offset] = 0;
  expected[ObjectRecordOffset(19) + kObjectTable[deleted].offset + 1] = 0;

  // Level 30: another tune.
  const std::uint8_t tune = static_cast<std::uint8_t>((original[ObjectRecordOffset(29) + kTuneByte] + 1) % 3);
  editMap(29, [&](interop::TiledMap& map) {
    for (interop::Property& p : map.properties) {
      if (p.name == "tune") p.value = QString::number(tune);
    }
  });
  expected[ObjectRecordOffset(29) + kTuneByte] = tune;

  // And the starting level.
  QByteArray game = ReadBytes(tree("game.json"));
  // If the text is not found, replace changes nothing and reports nothing; the checks for the
  // "starting level" region and the final bytes would then fail.
  game.replace("\"starting_level_byte\": 0,", "\"starting_level_byte\": 7,");
  WriteBytes(tree("game.json"), game);
  expected[kStartLevelOffset] = 7;

  // The dry run lists exactly those, in diff's form, and writes nothing.
  RunResult dry = RunCli({"import", image_.path(), tree(), "--dry-run", "--json"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const QJsonObject listed = QJsonDocument::fromJson(QByteArray::fromStdString(dry.out)).object();
  QJsonArray levels;
  // The report counts levels from 1, so the edited indexes 2, 9, 19 and 29 are listed as 3, 10, 20
  // and 30. The starting level belongs to no level and is listed under regions.
  for (const QJsonValue& l : listed["levels"].toArray()) levels.append(l.toObject()["level"]);
  EXPECT_EQ(levels, (QJsonArray{3, 10, 20, 30}));
  ASSERT_EQ(listed["regions"].toArray().size(), 1);
  EXPECT_EQ(listed["regions"].toArray()[0].toObject()["region"], "starting level");
  EXPECT_EQ(image_.read(), original);
  // What diff will say of the result, the dry run says before.
  const RunResult text = RunCli({"import", image_.path(), tree(), "--dry-run"});
  ASSERT_EQ(text.exitCode, 0) << text.err;

  // The build has to run before the import. Afterwards the base image would already hold the
  // edits, and an equal result would no longer show that build applies them.
  const RunResult built = RunCli({"build", tree(), "--base", image_.path(), "-o", file("built.nes")});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(ReadWholeFile(file("built.nes")), expected);

  const RunResult r = RunCli({"import", image_.path(), tree()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(image_.read(), expected);
  EXPECT_NE(r.out.find("4 levels saved, 60 unchanged"), std::string::npos) << r.out;
  // The import has overwritten the image, so the bytes kept in memory are written out again to
  // give diff its left side. Its output must equal the dry run's text exactly.
  WriteBytes(file("original.nes"), QByteArray(reinterpret_cast<const char*>(original.data()),
                                               static_cast<qsizetype>(original.size())));
  const RunResult same = RunCli({"diff", file("original.nes"), image_.path()});
  EXPECT_EQ(same.out, text.out);
}

TEST_F(GameTree, OneBadMapAmong64WritesNothingAndNamesTheMap) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  // The good edit is in level 2 and the bad one in level 33. An import that wrote each level as
  // soon as it was read would have changed the image before it met the bad map.
  editMap(1, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[0] = 2; });  // a good edit
  // Gid 0 stands for no tile, so there is no byte to store for it. Index 7 lies in the first row,
  // which is why the message says cell 7 x 0.
  editMap(32, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[7] = 0; });  // an empty cell
  // Both commands must refuse with the same message. The image is compared after each run, as it
  // is the target of the import but only the base of the build.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", image_.path(), tree()},
        std::vector<std::string>{"build", tree(), "--base", image_.path(), "-o", file("built.nes")}}) {
    const RunResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_NE(r.err.find("level-33.tmx: layer \"map\", cell 7 x 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(image_.read(), original);
  }
  EXPECT_FALSE(fs::exists(file("built.nes")));
}

TEST_F(GameTree, AnImageThatCannotBeWrittenIsReportedWithTheLevelsNotWritten) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  // Two levels are edited so that the message has a list to show: indexes 3 and 8 appear as levels
  // 4 and 9, and the first of them is the one named as not saved.
  editMap(3, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[0] = 2; });
  editMap(8, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[0] = 2; });
  // Readable, not writable; run as an ordinary user would, without root's
  // power over permission bits.
  ASSERT_EQ(::chmod(image_.path().c_str(), 0444), 0);
  RunOptions user;
  user.asOrdinaryUser = true;
  const RunResult r = RunCli({"import", image_.path(), tree()}, user);
  ::chmod(image_.path().c_str(), 0644);
  EXPECT_EQ(r.exitCode, 1);
  // Nothing may be reported on standard output when the save fails, or a script reading it could
  // take part of the work for done.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(image_.path() + ": Level 4 was not saved: the file is open read-only."), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("The file has not been changed.\nLevels written: none. Levels not written: 4, 9.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(image_.read(), original);
}

TEST_F(GameTree, AMapThatIsAFifoOrAFolderIsRefusedWithoutWaitingOnIt) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // does here. The import has to look at the kind of file before it opens it, or this test would
  // hang.
  for (const bool fifo : {true, false}) {
    // remove_all rather than remove, so that whatever stands at the path goes: the exported map in
    // the first pass, the FIFO in the second.
    fs::remove_all(tree(MapOf(4)));
    if (fifo) {
      ASSERT_EQ(::mkfifo(tree(MapOf(4)).c_str(), 0600), 0);
    } else {
      fs::create_directory(tree(MapOf(4)));
    }
    const RunResult r = RunCli({"import", image_.path(), tree()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("level-05.tmx: not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(image_.read(), original);
  }
}

TEST_F(GameTree, AMissingMapLeavesItsLevelAloneAndAnotherImagesTreeOnlyWarns) {
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  fs::remove(tree(MapOf(4)));
  // The tree comes from the sample image and is then imported into another one. That gives three
  // cases to tell apart: index 4 has no map, index 5 has an edited map and index 6 has its map as
  // exported.
  editMap(5, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[0] = 9; });
  const Bytes other = HostileLevelsImage();
  image_.write(other);
  const RunResult r = RunCli({"import", image_.path(), tree()});
  // Both the missing map and the foreign image are only warnings: they go to the error output
  // while the exit code stays 0.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("level-05.tmx, which is not there: level 5 is left as it is"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("was exported from another image"), std::string::npos) << r.err;
  const Bytes after = image_.read();
  // Without a map the level keeps the bytes of the image it is imported into. Index 5 takes the
  // edit, gid 9 being tile 8, and index 6 takes the sample's level from the tree.
  EXPECT_EQ(LevelIn(after, 4), LevelIn(other, 4));
  EXPECT_EQ(LevelIn(after, 5).tiles[0], 8);
  EXPECT_EQ(LevelIn(after, 6), LevelIn(sample::MakeSampleImage(), 6));
}

TEST_F(GameTree, ExportOverATreeKeepsUnimportedWorkUnlessForcedAndTouchesNothingElse) {
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  // Two files that export does not know, one at the top and one inside graphics/. They make 78
  // files in the folder, yet the message must count 76, and both must outlive a forced export.
  WriteBytes(tree("Makefile"), "build:\n");
  WriteBytes(tree("graphics/notes.txt"), "art");

  // A tree that holds what the image holds is replaced, and says so.
  RunResult r = exportTree(image_.path(), tree());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("76 files written, 76 of them replaced; nothing else in the folder was touched"),
            std::string::npos)
      << r.out;

  // A map reformatted by Tiled but holding the same level is no change, nor
  // is the sheet saved again by a paint program as RGB.
  const std::string map7 = tree(MapOf(6));
  // An added attribute changes the bytes of the file but not the level, so a comparison of bytes
  // would wrongly see unimported work here.
  WriteBytes(map7, ReadBytes(map7).replace("<map ", "<map tiledversion=\"1.8.2\" "));
  const QString sheet = QString::fromStdString(tree("graphics/patterns.png"));
  // RGB32 has no palette, so the saved sheet no longer holds colour numbers. It can only match the
  // image if its pixels are compared by colour.
  ASSERT_TRUE(QImage(sheet).convertToFormat(QImage::Format_RGB32).save(sheet, "PNG"));
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);

  editMap(11, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[3] = 4; });
  QByteArray sprites = ReadBytes(tree("graphics/sprites.json"));
  const qsizetype flip = sprites.indexOf("\"flip_horizontal\": false");
  ASSERT_GE(flip, 0);
  // 24 is the length of the text found, from the opening quote to the end of false. Only the first
  // such entry changes, so one sprite record differs.
  WriteBytes(tree("graphics/sprites.json"), sprites.replace(flip, 24, "\"flip_horizontal\": true"));
  // Taken after the edits, so that the refused export can be shown to leave every file as it was,
  // the edited ones included.
  const auto edited = TreeFiles(tree());
  r = exportTree(image_.path(), tree());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("2 files of the tree differ"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("level-12.tmx"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("graphics/sprites.json"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(TreeFiles(tree()), edited);

  r = exportTree(image_.path(), tree(), {"--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(tree("Makefile")), "build:\n");
  EXPECT_EQ(ReadBytes(tree("graphics/notes.txt")), "art");
  // The forced export puts the image's own content back, so both edited files must differ from the
  // copies taken before it.
  EXPECT_NE(ReadBytes(tree(MapOf(11))), edited.at(MapOf(11)));
  EXPECT_NE(ReadBytes(tree("graphics/sprites.json")), edited.at("graphics/sprites.json"));

  // Exporting a few levels into the tree keeps the others in the world.
  r = RunCli({"export", image_.path(), "--level", "3-4", "-o", tree()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The world file is written again by this smaller export, and it must still list the 64 maps and
  // not just levels 3 and 4.
  EXPECT_EQ(interop::ReadWorld(ReadBytes(tree("game.world"))).maps.size(), 64u);
}

TEST_F(GameTree, APatternPixelEditedInTheTreesGraphicsReachesTheImageThroughImportAndBuild) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  // Pixel (0, 0) of background pattern 5, sheet pattern 261 at (40, 128):
  // bit 7 of its first byte (the low plane) and of its ninth (the high).
  const RomOffset at = SheetPatternOffset(kPatternCount + 5);
  // A pixel is two bits: bit 0 from the low plane and bit 1 from the high plane, 8 bytes further
  // on. Moving to the next value modulo 4 always changes it.
  const unsigned was = ((original[at] >> 7) & 1u) | (((original[at + 8] >> 7) & 1u) << 1);
  const unsigned value = (was + 1) % 4;
  Bytes expected = original;
  // The mask 0x7F keeps the other seven pixels of the row. Going from 1 to 2, for example, clears
  // bit 7 here and sets it in the high plane's byte.
  expected[at] = static_cast<std::uint8_t>((original[at] & 0x7F) | ((value & 1u) << 7));
  expected[at + 8] = static_cast<std::uint8_t>((original[at + 8] & 0x7F) | ((value >> 1) << 7));
  const QString sheetPath = QString::fromStdString(tree("graphics/patterns.png"));
  QImage sheet(sheetPath);
  // The sheet must be indexed, because pixelIndex and setPixel then work with the colour number
  // itself, which is the two-bit value.
  ASSERT_EQ(sheet.format(), QImage::Format_Indexed8);
  ASSERT_EQ(static_cast<unsigned>(sheet.pixelIndex(40, 128)), was);
  sheet.setPixel(40, 128, value);
  ASSERT_TRUE(sheet.save(sheetPath, "PNG"));
  // And a map edit beside it.
  editMap(4, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[0] = 1u + 0x21; });
  expected[TileMapOffset(4)] = 0x21;

  const RunResult dry = RunCli({"import", image_.path(), tree(), "--dry-run", "--json"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const QJsonObject listed = QJsonDocument::fromJson(QByteArray::fromStdString(dry.out)).object();
  ASSERT_EQ(listed["levels"].toArray().size(), 1);
  // A change of graphics is listed once as a region of its own, apart from the one level whose map
  // was edited.
  ASSERT_EQ(listed["regions"].toArray().size(), 1) << dry.out;
  EXPECT_EQ(listed["regions"].toArray()[0].toObject()["region"], "graphics");
  const RunResult text = RunCli({"import", image_.path(), tree(), "--dry-run"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(image_.read(), original);

  const RunResult built = RunCli({"build", tree(), "--base", image_.path(), "-o", file("built.nes")});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(ReadWholeFile(file("built.nes")), expected);

  RunResult r = RunCli({"import", image_.path(), tree()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(image_.read(), expected);
  // Two bytes for one pixel means that both planes changed, which happens when the old value is
  // odd: 1 to 2 or 3 to 0. From an even value only the low plane would change, so this text
  // depends on the sample's pixel.
  EXPECT_NE(r.out.find("graphics: 2 graphics bytes saved (patterns 1, map tiles 0, sprite records 0)"),
            std::string::npos)
      << r.out;
  // The dry run said what diff says of the result.
  WriteBytes(file("original.nes"), QByteArray(reinterpret_cast<const char*>(original.data()),
                                               static_cast<qsizetype>(original.size())));
  EXPECT_EQ(RunCli({"diff", file("original.nes"), image_.path()}).out, text.out);
  // Once in, the tree matches the image.
  r = RunCli({"import", image_.path(), tree()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("nothing was written"), std::string::npos) << r.out;
  EXPECT_EQ(image_.read(), expected);
}

TEST_F(GameTree, GraphicsAloneIntoAnImageThatCannotBeWrittenAreRefusedBeforeAnyWrite) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  QByteArray sprites = ReadBytes(tree("graphics/sprites.json"));
  const qsizetype flip = sprites.indexOf("\"flip_vertical\": false");
  ASSERT_GE(flip, 0);
  // 22 is the length of the text replaced. No map is edited, so the refusal has to come from the
  // graphics alone.
  WriteBytes(tree("graphics/sprites.json"), sprites.replace(flip, 22, "\"flip_vertical\": true"));
  ASSERT_EQ(::chmod(image_.path().c_str(), 0444), 0);
  RunOptions user;
  user.asOrdinaryUser = true;
  const RunResult r = RunCli({"import", image_.path(), tree()}, user);
  ::chmod(image_.path().c_str(), 0644);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("can only be read here"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  EXPECT_EQ(image_.read(), original);
  // Writable, the one attribute byte is all that changes.
  const RunResult ok = RunCli({"import", image_.path(), tree()});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  const Bytes after = image_.read();
  std::size_t changed = 0;
  // Each differing byte adds 1. The loop runs over the new image's size and indexes the old one,
  // so it relies on the import keeping the size.
  for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != original[i];
  EXPECT_EQ(changed, 1u);
}

TEST_F(GameTree, ABadGraphicsFileRefusesTheWholeImportAndBuild) {
  const Bytes original = image_.read();
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  const QByteArray sprites = ReadBytes(tree("graphics/sprites.json"));
  // `file` is a name under graphics/, `bytes` is what replaces its content, and `says` is the path
  // that the error output has to name.
  struct Case {
    const char* name;
    const char* file;
    QByteArray bytes;
    const char* says;
  };
  QByteArray resized = sprites;
  const qsizetype size = resized.indexOf("\"size\": ");
  ASSERT_GE(size, 0);
  // 8 is the length of the searched text, so the digit lands directly before the number: a size of
  // 8 would become 18.
  resized.insert(size + 8, "1");  // a size byte of 1N..., another layout
  const Case cases[] = {
      {"a sheet that is no picture", "patterns.png", "not a png", "graphics/patterns.png"},
      {"a record of another size", "sprites.json", resized, "graphics/sprites.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tree(std::string("graphics/") + c.file);
    // Kept to be put back at the end of the round, so that the next case fails for its own file
    // and not for this one.
    const QByteArray kept = ReadBytes(path);
    WriteBytes(path, c.bytes);
    // A good map edit beside it is not written either.
    editMap(1, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[0] = 2; });
    // The dry run must fail just as the real import does; otherwise it would promise a result that
    // the import then refuses.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", image_.path(), tree()},
          std::vector<std::string>{"import", image_.path(), tree(), "--dry-run"},
          std::vector<std::string>{"build", tree(), "--base", image_.path(), "-o", file("built.nes")}}) {
      const RunResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 1) << args[0] << r.out;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
      EXPECT_EQ(image_.read(), original);
    }
    EXPECT_FALSE(fs::exists(file("built.nes")));
    WriteBytes(path, kept);
  }
  // A graphics/ that is no folder is no tree to import either.
  fs::remove_all(tree("graphics"));
  WriteBytes(tree("graphics"), "x");
  const RunResult r = RunCli({"import", image_.path(), tree()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("graphics: not a folder"), std::string::npos) << r.err;
  EXPECT_EQ(image_.read(), original);
}

TEST_F(GameTree, OneTileChangedInTheImageChangesOneLineOfOneMapAndTheChecksum) {
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  Bytes changed = image_.read();
  // Flipping the lowest bit is certain to give another tile. Cell 100 is column 4 of row 3, so
  // only one row of the map's cells should differ.
  changed[TileMapOffset(11) + 100] ^= 0x01;
  image_.write(changed);
  // Exported to a second folder, which keeps the first tree for comparison and needs no --force.
  ASSERT_EQ(exportTree(image_.path(), file("after")).exitCode, 0);
  const auto before = TreeFiles(tree());
  const auto after = TreeFiles(file("after"));
  ASSERT_EQ(before.size(), after.size());
  std::map<std::string, int> changedLines;
  for (const auto& [name, bytes] : before) {
    const QList<QByteArray> a = bytes.split('\n');
    const QList<QByteArray> b = after.at(name).split('\n');
    // Lines are compared by position, so the counts have to match first. One inserted line would
    // otherwise make each line after it look changed.
    ASSERT_EQ(a.size(), b.size()) << name;
    for (qsizetype i = 0; i < a.size(); ++i) changedLines[name] += a[i] != b[i];
    // The count above creates an entry for every file; those with no change are dropped, so that
    // the map can be compared with just the two files expected.
    if (changedLines[name] == 0) changedLines.erase(name);
  }
  EXPECT_EQ(changedLines, (std::map<std::string, int>{{MapOf(11), 1}, {"game.json", 1}}));
  EXPECT_TRUE(after.at("game.json").contains("image_crc32"));
}

TEST_F(GameTree, BuildWritesOnlyNewFilesUnlessForcedAndNeverAnInputOrTheTree) {
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  editMap(0, [&](interop::TiledMap& map) { LayerNamed(map, "map").gids[40] = 77; });
  const Bytes original = image_.read();
  // The same build is run twice under different names to show that image and patch depend on the
  // input alone, not on the output name or the run.
  RunResult r = RunCli({"build", tree(), "--base", image_.path(), "-o", file("a.nes"), "--patch", file("a.bps")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunCli({"build", tree(), "--base", image_.path(), "-o", file("b.nes"), "--patch", file("b.bps")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("a.nes")), ReadBytes(file("b.nes")));
  EXPECT_EQ(ReadBytes(file("a.bps")), ReadBytes(file("b.bps")));
  // The ending of the patch's name chooses its format. The edits are the same, so applying this
  // patch must also give a.nes.
  r = RunCli({"build", tree(), "--base", image_.path(), "-o", file("c.nes"), "--patch", file("c.ips")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Each patch turns the original into the built image.
  for (const char* patch : {"a.bps", "c.ips"}) {
    // --force is for the second round, when patched.nes already exists.
    r = RunCli({"patch", "apply", image_.path(), file(patch), "-o", file("patched.nes"), "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(file("patched.nes")), ReadBytes(file("a.nes"))) << patch;
  }
  EXPECT_EQ(ReadWholeFile(file("a.nes"))[TileMapOffset(0) + 40], 76);

  // An existing OUT only with --force.
  WriteBytes(file("a.nes"), "mine");
  r = RunCli({"build", tree(), "--base", image_.path(), "-o", file("a.nes")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadBytes(file("a.nes")), "mine");
  r = RunCli({"build", tree(), "--base", image_.path(), "-o", file("a.nes"), "--force"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("a.nes")), ReadBytes(file("b.nes")));

  // Never over the original or a file of the tree, --force or not.
  for (const std::string& out : {image_.path(), tree("game.json"), tree(MapOf(5)), tree("game.tiled-project"),
                                 tree("tilesets/tiles.png"), tree("tilesets/tiles.tsx")}) {
    // Read before each attempt, so a refusal that came only after the file had been emptied or
    // partly written would be seen.
    const QByteArray kept = ReadBytes(out);
    r = RunCli({"build", tree(), "--base", image_.path(), "-o", out, "--force"});
    EXPECT_EQ(r.exitCode, 1) << out;
    EXPECT_EQ(ReadBytes(out), kept) << out;
  }
  EXPECT_EQ(image_.read(), original);
}

TEST_F(GameTree, WrongCallsAreUsageErrorsAndAFolderThatIsNoTreeAFailure) {
  ASSERT_EQ(exportTree(image_.path(), tree()).exitCode, 0);
  // Exit code 2 marks a command line that is wrong in itself, 1 a well-formed call that fails on
  // what it finds, such as a folder without game.world. `says` is a piece of the expected error
  // text.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"export", image_.path(), "--level", "all"}, 2, "-o"},
      {{"export", image_.path(), "--level", "1-3", "-o", file("x"), "--encoding", "zlib"}, 2, "csv"},
      {{"import", image_.path(), tree(), "--level", "3"}, 2, "leave out --level"},
      {{"import", image_.path(), tree(), "--json"}, 2, "--dry-run"},
      {{"import", image_.path(), image_.directory()}, 1, "no game.world"},
      {{"build", tree(), "-o", file("x.nes")}, 2, "--base"},
      {{"build", tree(), "--base", image_.path()}, 2, "-o"},
      {{"build", tree(), "--base", image_.path(), "-o", file("x.nes"), "--patch", file("x.txt")}, 2, ".bps or .ips"},
      {{"build", image_.directory(), "--base", image_.path(), "-o", file("x.nes")}, 1, "no game.world"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Several of the refused calls name x.nes as output, so one check at the end covers them.
  EXPECT_FALSE(fs::exists(file("x.nes")));
  // Help that was asked for is a success and goes to standard output, unlike the usage errors
  // above.
  const RunResult help = RunCli({"build", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--patch"), std::string::npos);
}

}  // namespace
}  // namespace trinket::test
