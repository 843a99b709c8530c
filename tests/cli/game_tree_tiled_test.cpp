// The project tree in Debian's Tiled: tmxrasterizer draws the world and
// every map with the pixels the tool renders for each level, through the
// shared tileset files, and the maps Tiled's converter writes (TMX and
// JSON, without the enum types the tree's own maps carry) import as a tree
// that changes nothing. The package is a test dependency: without it these
// tests fail rather than skip.
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <filesystem>
#include <gtest/gtest.h>

#include "interop/tiled/tiled_cases.h"
#include "interop/tiled/tiled_reader.h"
#include "sample_image.h"
#include "support/hostile_levels.h"
#include "support/run_program.h"
#include "support/test_image.h"
#include "support/tiled_sandbox.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

// findExecutable gives an empty string when the name is not on the PATH, and SetUp turns that into
// a failure before a test can run an empty command.
std::string Program(const char* name) { return QStandardPaths::findExecutable(name).toStdString(); }

// `level` counts from 0, the file names from 1: level 0 is "level-01.tmx" and level 63 is
// "level-64.tmx".
std::string MapName(int level, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "level-%02d.%s", level + 1, extension);
  return name;
}

class TreeInTiled : public ::testing::Test {
 protected:
  TreeInTiled() : image_(sample::MakeSampleImage()) {
    tiledEnv_.environment = TiledSandbox(fs::path(image_.directory()) / "home");
  }

  void SetUp() override {
    ASSERT_FALSE(Program("tiled").empty()) << "Debian's tiled package is missing: run scripts/install-deps.sh";
    ASSERT_FALSE(Program("tmxrasterizer").empty()) << "Debian's tiled package is missing: run scripts/install-deps.sh";
  }

  // Absolute paths throughout, as Tiled 1.8 needs them.
  std::string file(const std::string& name) const { return (fs::path(image_.directory()) / name).string(); }
  std::string tree(const std::string& name = {}) const { return (fs::path(file("tree")) / name).string(); }

  void exportTree() {
    const RunResult r = RunCli({"export", image_.path(), "--level", "all", "-o", tree()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // The old picture goes first, so the existence check proves that this run wrote one; the
  // program's exit code is not looked at. Both this and rendered() convert to ARGB32, since
  // QImage's == also compares the format, and the two programs need not store their PNGs alike.
  QImage rasterize(const std::string& mapOrWorld) {
    const std::string png = file("tiled.png");
    fs::remove(png);
    const RunResult r = RunProgram(Program("tmxrasterizer"), {mapOrWorld, png}, tiledEnv_);
    EXPECT_TRUE(fs::exists(png)) << r.err;
    return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32);
  }

  QImage rendered(int level) {
    const std::string png = file("render.png");
    const RunResult r = RunCli({"render", image_.path(), "--level", std::to_string(level + 1), "-o", png});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32);
  }

  TempFile image_;
  RunOptions tiledEnv_;
};

TEST_F(TreeInTiled, TheWorldAndEveryMapAreDrawnAsTheToolRendersTheLevels) {
  for (const bool hostile : {false, true}) {
    SCOPED_TRACE(hostile ? "hostile" : "sample");
    // The second pass reuses the same image file and folder. The tree is removed in between so
    // that no map of the sample can stand in for one of the hostile levels.
    image_.write(hostile ? HostileLevelsImage() : sample::MakeSampleImage());
    fs::remove_all(tree());
    exportTree();
    for (int level = 0; level < kLevelCount; ++level) {
      EXPECT_EQ(rasterize(tree("levels/" + MapName(level, "tmx"))), rendered(level)) << "level " << level + 1;
    }
    if (hostile) continue;  // objects far outside their maps would reach into the neighbours' cells
    const QImage world = rasterize(tree("game.world"));
    const interop::World layout = interop::ReadWorld(ReadBytes(tree("game.world")));
    ASSERT_EQ(layout.maps.size(), 64u);
    for (int level = 0; level < kLevelCount; ++level) {
      // The world's entries are taken in level order, entry 0 being level 1. An entry's x and y
      // serve directly as pixel positions in the drawn picture, so this holds only while the
      // layout starts at 0, 0.
      const interop::World::Map& m = layout.maps[static_cast<std::size_t>(level)];
      EXPECT_EQ(world.copy(m.x, m.y, m.width, m.height), rendered(level)) << "level " << level + 1 << " in the world";
    }
  }
}

TEST_F(TreeInTiled, MapsConvertedByTiledImportAsATreeThatChangesNothing) {
  const Bytes original = HostileLevelsImage();
  image_.write(original);
  exportTree();
  // Indices from 0. The list must hold 17 and 50, the two levels spoilt further down, because only
  // levels the world names can be brought back.
  const std::vector<int> levels{0, 1, 5, 17, 31, 32, 50, 63};
  QJsonArray tmx;
  QJsonArray tmj;
  fs::create_directories(tree("converted"));
  for (const int level : levels) {
    const std::string from = tree("levels/" + MapName(level, "tmx"));
    for (const char* extension : {"tmx", "tmj"}) {
      const std::string to = tree("converted/" + MapName(level, extension));
      const RunResult r = RunProgram(Program("tiled"), {"--export-map", from, to}, tiledEnv_);
      // `to` is a new name in a new folder, so its existence shows that Tiled wrote it.
      ASSERT_TRUE(fs::exists(to)) << "tiled wrote nothing: " << r.err;
      ASSERT_TRUE(ReadBytes(to).contains("tiledversion")) << "not Tiled's own writing";
    }
    // Both lists name the same eight levels, one through the TMX files and one through the JSON
    // ones. Each entry gets the same place and size whatever its map's own; the import below must
    // still restore every byte.
    for (QJsonArray* list : {&tmx, &tmj}) {
      const char* extension = list == &tmx ? "tmx" : "tmj";
      list->append(QJsonObject{{"fileName", QString::fromStdString("converted/" + MapName(level, extension))},
                               {"x", 0}, {"y", 0}, {"width", 512}, {"height", 480}});
    }
  }
  for (const QJsonArray* list : {&tmx, &tmj}) {
    const std::string world = tree(list == &tmx ? "tmx.world" : "tmj.world");
    WriteBytes(world, QJsonDocument(QJsonObject{{"type", "world"}, {"maps", *list}}).toJson());
    // A level changed in the image, for the tree to bring back.
    Bytes changed = original;
    // One tile of level 18 and the tune byte of level 51 are flipped. XOR guarantees a difference
    // whatever the bytes held, so of the eight levels named exactly two are saved and six are
    // unchanged. The image is spoilt anew for each world file, or the second import would find
    // nothing to do.
    changed[TileMapOffset(17) + 3] ^= 0x10;
    changed[ObjectRecordOffset(50) + kTuneByte] ^= 0x01;
    image_.write(changed);
    const RunResult r = RunCli({"import", image_.path(), world});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("2 levels saved, 6 unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(image_.read(), original) << world;
  }
}

}  // namespace
}  // namespace trinket::test
