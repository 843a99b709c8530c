// A project tree's maps say where they belong, and nothing a tree says is
// dropped without a word: a map in another slot or from another image, an
// orientation changed in Tiled, an import that changes nothing, a
// starting-level byte that names no level, a key given twice in a JSON
// file, and a world of thousands of entries, which costs a few lines.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>

#include "interop/tiled/tiled_cases.h"
#include "rom/level_records.h"
#include "rom/rom_layout.h"
#include "sample_image.h"
#include "support/hostile_levels.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

std::string MapOf(int level) {
  char name[32];
  std::snprintf(name, sizeof name, "levels/level-%02d.tmx", level + 1);
  return name;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class TreeOrigin : public ::testing::Test {
 protected:
  TreeOrigin() : image_(sample::MakeSampleImage()) {
    const RunResult r = RunCli({"export", image_.path(), "--level", "all", "-o", tree()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }

  std::string file(const std::string& name) const { return (fs::path(image_.directory()) / name).string(); }
  std::string tree(const std::string& name = {}) const { return (fs::path(file("tree")) / name).string(); }

  // Replaces `from` by `to` in a file of the tree, once.
  void edit(const std::string& name, const std::string& from, const std::string& to) {
    QByteArray bytes = ReadBytes(tree(name));
    const qsizetype at = bytes.indexOf(QByteArray::fromStdString(from));
    ASSERT_GE(at, 0) << from << " not in " << name;
    bytes.replace(at, static_cast<qsizetype>(from.size()), QByteArray::fromStdString(to));
    WriteBytes(tree(name), bytes);
  }

  TempFile image_;
};

TEST_F(TreeOrigin, ATreeMapCarriesItsLevelAndImageAndWarnsInAnotherSlot) {
  const QByteArray map = ReadBytes(tree(MapOf(4)));
  EXPECT_TRUE(map.contains("<property name=\"level\" type=\"int\" value=\"5\"/>")) << map.left(600).toStdString();
  EXPECT_TRUE(map.contains("<property name=\"image_crc32\" value=\"")) << map.left(600).toStdString();

  // A tree's map into another slot, by the one-level import: said, and done.
  RunResult r = RunCli({"import", image_.path(), "--level", "3", tree(MapOf(4)), "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("level-05.tmx: the map was exported from level 5 and goes into level 3"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("level 3: "), std::string::npos) << r.out;

  // Within the tree: level 5's map copied over level 3's.
  fs::copy_file(tree(MapOf(4)), tree(MapOf(2)), fs::copy_options::overwrite_existing);
  const Bytes before = image_.read();
  r = RunCli({"import", image_.path(), tree()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("level-03.tmx: the map was exported from level 5 and goes into level 3"), std::string::npos)
      << r.err;
  const Bytes after = image_.read();
  EXPECT_EQ(LevelIn(after, 2), LevelIn(before, 4));

  // Into another game's image: each map says so, and the 64 lines of it are
  // three and a count.
  Bytes other = sample::MakeSampleImage();
  other[kMetatileTableOffset] ^= 0x01;
  image_.write(other);
  r = RunCli({"import", image_.path(), tree(), "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "the map was exported from another image: without their levels"), 3u) << r.err;
  EXPECT_NE(r.err.find("… and 61 more like the above"), std::string::npos) << r.err;
}

TEST_F(TreeOrigin, AnOrientationChangedWithoutTheSizeIsRefusedNamingBoth) {
  const Bytes before = image_.read();
  // Tiled's property list set to "Vertical" on a 32 x 15 map.
  edit(MapOf(0), "name=\"orientation\" type=\"int\" propertytype=\"Orientation\" value=\"0\"",
       "name=\"orientation\" type=\"int\" propertytype=\"Orientation\" value=\"1\"");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", image_.path(), tree()},
        std::vector<std::string>{"import", image_.path(), "--level", "1", tree(MapOf(0))},
        std::vector<std::string>{"build", tree(), "--base", image_.path(), "-o", file("built.nes")}}) {
    const RunResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("level-01.tmx: map properties: property \"orientation\" is 1 (vertical), but the map is 32 "
                         "x 15 tiles, the size of a horizontal level"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(image_.read(), before);
  }
  EXPECT_FALSE(fs::exists(file("built.nes")));
}

TEST_F(TreeOrigin, AnImportThatChangesNothingSaysSo) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string map = tree(MapOf(6));
  const Case cases[] = {
      {{"import", image_.path(), "--level", "7", map}, map + ": no changes: level 7 already holds what the map holds; nothing was written\n"},
      {{"import", image_.path(), "--level", "7", map, "--dry-run"}, "level 7: no changes\n"},
      {{"import", image_.path(), "--level", "7", map, "--dry-run", "--json"}, "\"identical\":true"},
      {{"import", image_.path(), tree(), "--dry-run"}, "no changes: every level of " + tree()},
      {{"import", image_.path(), tree(), "--dry-run", "--json"}, "\"identical\":true"},
      {{"import", image_.path(), tree()}, ": no changes: every level of " + tree()},
  };
  const Bytes before = image_.read();
  for (const Case& c : cases) {
    const RunResult r = RunCli(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(image_.read(), before);
  }
}

TEST_F(TreeOrigin, AStartingLevelByteThatNamesNoLevelIsWrittenWithChecksWarning) {
  QJsonObject game = QJsonDocument::fromJson(ReadBytes(tree("game.json"))).object();
  game["starting_level_byte"] = 200;
  WriteBytes(tree("game.json"), QJsonDocument(game).toJson());
  const std::string says = "game.json: starting-level byte 200 names no level (0..63, levels 1 to 64) [starting-level]";

  RunResult r = RunCli({"build", tree(), "--base", image_.path(), "-o", file("built.nes")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(file("built.nes"))[kStartLevelOffset], 200);

  r = RunCli({"import", image_.path(), tree()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  EXPECT_EQ(image_.read()[kStartLevelOffset], 200);
  // Once the image holds it, importing the same tree again is no change and
  // says nothing of it; check still finds it.
  r = RunCli({"import", image_.path(), tree()});
  EXPECT_EQ(r.err.find("starting-level"), std::string::npos) << r.err;
  EXPECT_EQ(RunCli({"check", image_.path()}).exitCode, 1);
}

TEST_F(TreeOrigin, AKeyGivenTwiceInAJsonInputIsRefusedNamingIt) {
  struct Case {
    const char* name;
    std::string file;
    std::string from, to;
    std::string key;
    std::string says;
  };
  const Case cases[] = {
      {"game.json", "game.json", "\"starting_level_byte\":", "\"starting_level_byte\": 5, \"starting_level_byte\":",
       "starting_level_byte", "game.json: at byte"},
      {"the world", "game.world", "\"onlyShowAdjacentMaps\":", "\"maps\": [], \"onlyShowAdjacentMaps\":", "maps",
       "game.world: byte"},
      {"an escaped key", "game.json", "\"image_size\":", "\"image_\\u0073ize\": 1, \"image_size\":", "image_size",
       "game.json: at byte"},
      {"sprites.json", "graphics/sprites.json", "\"pattern\":", "\"pattern\": 1, \"pattern\":", "pattern",
       "sprites.json: line"},
  };
  const Bytes before = image_.read();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray kept = ReadBytes(tree(c.file));
    edit(c.file, c.from, c.to);
    for (const bool build : {false, true}) {
      const RunResult r = build ? RunCli({"build", tree(), "--base", image_.path(), "-o", file("built.nes")})
                                : RunCli({"import", image_.path(), tree()});
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("the key \"" + c.key + "\" is given twice in one object"), std::string::npos) << r.err;
      EXPECT_EQ(image_.read(), before);
    }
    WriteBytes(tree(c.file), kept);
  }
  EXPECT_FALSE(fs::exists(file("built.nes")));
}

// A world of half a million entries (12 MB) is refused before its entries
// are read, in one line; one of a few thousand bad entries gives each kind
// of refusal three times and a count; maps the world names that are not
// there are warned of the same way.
TEST_F(TreeOrigin, AFloodedWorldCostsAFewLines) {
  const Bytes before = image_.read();
  const QByteArray kept = ReadBytes(tree("game.world"));
  auto world = [&](int entries, const char* entry) {
    QByteArray w = "{\"maps\": [";
    for (int i = 0; i < entries; ++i) {
      if (i > 0) w += ",";
      w += QByteArray(entry).replace("#", QByteArray::number(i));
    }
    WriteBytes(tree("game.world"), w + "], \"type\": \"world\"}");
  };
  struct Case {
    int entries;
    const char* entry;
    std::string says;
  };
  const Case cases[] = {
      {500000, "{\"fileName\":\"#\"}", "game.world: byte "},
      {5000, "{}", "game.world: the world names 5000 maps; more than 4096 is not a world to read"},
      {4000, "{\"fileName\":\"levels/map#.tmx\"}", "… and 3997 more like the above"},
      {4000, "{\"fileName\":\"levels/level-01.tmx\"}", "… and 3996 more like the above"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    world(c.entries, c.entry);
    const RunResult r = RunCli({"import", image_.path(), tree(), "--dry-run"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_LT(Count(r.err, "\n"), 12u) << r.err.substr(0, 2000);
    EXPECT_EQ(image_.read(), before);
  }

  WriteBytes(tree("game.world"), kept);
  for (int level = 1; level < 64; ++level) fs::remove(tree(MapOf(level)));
  const RunResult r = RunCli({"import", image_.path(), tree(), "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "which is not there"), 3u) << r.err;
  EXPECT_NE(r.err.find("… and 60 more like the above"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace trinket::test
