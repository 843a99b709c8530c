// Debian's Tiled as a user's Tiled: its renderer draws our maps with the
// pixels the editor shows, and the maps its converter writes, in either
// format and every layer encoding, with its tilesets embedded and its
// templates detached, import back to the identical file. The package is a
// test dependency: without it these tests fail rather than skip.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringList>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "interop/tiled/tiled_cases.h"
#include "interop/tiled/tiled_map.h"
#include "interop/tiled/tiled_reader.h"
#include "interop/tiled/tiled_writer.h"
#include "level/level_diff.h"
#include "sample_image.h"
#include "support/hostile_levels.h"
#include "support/run_program.h"
#include "support/test_image.h"
#include "support/tiled_sandbox.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

// A program on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name) {
  return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

class RealTiled : public ::testing::Test {
 protected:
  RealTiled() : image_(HostileLevelsImage()) {
    tiled_ = FindOnPath("tiled");
    rasterizer_ = FindOnPath("tmxrasterizer");
    tiledEnv_.environment = TiledSandbox(fs::path(image_.directory()) / "home");
  }

  void SetUp() override {
    ASSERT_FALSE(tiled_.empty()) << "Debian's tiled package is missing (tiled): run scripts/install-deps.sh";
    ASSERT_FALSE(rasterizer_.empty()) << "Debian's tiled package is missing (tmxrasterizer): run scripts/install-deps.sh";
  }

  // Absolute paths throughout: Tiled 1.8 writes wrong picture paths when it
  // converts a map given by a relative path from another folder.
  std::string file(const std::string& name) const { return (fs::path(image_.directory()) / name).string(); }


  void exportLevel(int level, const std::string& map, const std::string& encoding = "csv") {
    // The same map names are exported again for each level: --force.
    const RunResult r = RunCli({"export", image_.path(), "--level", std::to_string(level + 1), "-o", map, "--encoding",
                                encoding, "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // Tiled's converter. It exits 0 even when it draws placeholders for a
  // picture it cannot find, so what it writes is checked, not its code.
  void convert(const std::string& from, const std::string& to, const std::vector<std::string>& options = {}) {
    fs::remove(to);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--export-map", from, to});
    const RunResult r = RunProgram(tiled_, args, tiledEnv_);
    ASSERT_TRUE(fs::exists(to)) << "tiled wrote nothing: " << r.err;
    ASSERT_TRUE(ReadBytes(to).contains("tiledversion")) << "not Tiled's own writing";
  }

  QImage rasterize(const std::string& map) {
    const std::string png = file("tiled.png");
    fs::remove(png);
    const RunResult r = RunProgram(rasterizer_, {map, png}, tiledEnv_);
    EXPECT_TRUE(fs::exists(png)) << r.err;
    return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
  }

  QImage rendered(int level) {
    const std::string png = file("render.png");
    const RunResult r = RunCli({"render", image_.path(), "--level", std::to_string(level + 1), "-o", png});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
  }

  // The map imported into its own level's slot must leave the file exactly
  // as it was.
  void expectImportsToTheSameFile(int level, const std::string& map) {
    const Bytes before = image_.read();
    const RunResult r = RunCli({"import", image_.path(), "--level", std::to_string(level + 1), map});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(image_.read(), before);
    // And the same map in another slot writes this level's bytes there.
    const int other = (level + 31) % kLevelCount;
    const RunResult dry = RunCli({"import", image_.path(), "--level", std::to_string(other + 1), map, "--dry-run", "--json"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    const LevelBytes expected = LevelIn(before, level);
    const LevelBytes slot = LevelIn(before, other);
    const LevelChanges changes = CompareLevels(other, slot.tiles, slot.objects, expected.tiles, expected.objects);
    const QJsonArray levels = QJsonDocument::fromJson(QByteArray::fromStdString(dry.out)).object()["levels"].toArray();
    const QJsonObject changed = levels.isEmpty() ? QJsonObject() : levels[0].toObject();
    EXPECT_EQ(changed["cells"].toArray().size(), static_cast<qsizetype>(changes.cells.size()));
    EXPECT_EQ(changed["record"].toArray().size(), static_cast<qsizetype>(changes.record.size()));
    // Tiled kept where the map came from: into another slot, the import says so.
    EXPECT_NE(dry.err.find("the map was exported from level " + std::to_string(level + 1) + " and goes into level " +
                           std::to_string(other + 1)),
              std::string::npos)
        << dry.err;
  }

  TempFile image_;
  std::string tiled_;
  std::string rasterizer_;
  RunOptions tiledEnv_;
};

// Levels of the hostile image: horizontal and vertical, orientation bytes
// 1 and 248, characters in row 0, objects outside the map, items hidden.
constexpr int kLevels[] = {0, 1, 2, 3, 4, 5, 6, 7, 13, 62};

TEST_F(RealTiled, TiledsRendererDrawsOurMapsWithTheEditorsPixels) {
  for (const int level : kLevels) {
    for (const char* name : {"map.tmx", "map.tmj"}) {
      SCOPED_TRACE(testing::Message() << "level " << level + 1 << ", " << name);
      exportLevel(level, file(name));
      const QImage expected = rendered(level);
      const QImage tiled = rasterize(file(name));
      ASSERT_EQ(tiled.size(), expected.size());
      EXPECT_TRUE(tiled == expected) << "Tiled draws other pixels";
    }
  }
  // The sample image's own levels too: the first is horizontal, the fourth vertical.
  image_.write(sample::MakeSampleImage());
  for (const int level : {0, 3}) {
    exportLevel(level, file("map.tmx"));
    EXPECT_TRUE(rasterize(file("map.tmx")) == rendered(level)) << "level " << level + 1;
  }
}

TEST_F(RealTiled, MapsTiledsConverterWritesImportBackToTheIdenticalFile) {
  for (const int level : kLevels) {
    SCOPED_TRACE(testing::Message() << "level " << level + 1);
    // Ours in TMX, Tiled's in JSON, and Tiled's back in TMX.
    exportLevel(level, file("ours.tmx"));
    convert(file("ours.tmx"), file("tiled.tmj"));
    expectImportsToTheSameFile(level, file("tiled.tmj"));
    convert(file("tiled.tmj"), file("tiled.tmx"));
    expectImportsToTheSameFile(level, file("tiled.tmx"));
    // Ours in JSON, Tiled's in TMX.
    exportLevel(level, file("ours.tmj"));
    convert(file("ours.tmj"), file("from-json.tmx"));
    expectImportsToTheSameFile(level, file("from-json.tmx"));
  }
}

// What a user sees of our map in Tiled, in Tiled's own writing of it: the
// tilesets in name order put the map tiles first, the first tileset is the
// map tiles too, and our JSON holds the cells exactly as Tiled writes them
// (one line, ", " between the numbers), not one number to a line.
TEST_F(RealTiled, TheMapTilesComeFirstAndOurJsonCellsAreWrittenAsTiledWritesThem) {
  for (const int level : {0, 3}) {
    SCOPED_TRACE(testing::Message() << "level " << level + 1);
    exportLevel(level, file("ours.tmj"));
    convert(file("ours.tmj"), file("tiled.tmj"));
    const QByteArray ours = ReadBytes(file("ours.tmj"));
    const QByteArray theirs = ReadBytes(file("tiled.tmj"));

    const QJsonArray tilesets = QJsonDocument::fromJson(theirs).object()["tilesets"].toArray();
    ASSERT_EQ(tilesets.size(), 3);
    QStringList names;
    for (const QJsonValue& t : tilesets) names.append(t.toObject()["name"].toString());
    QStringList sorted = names;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(sorted.front(), "map tiles") << names.join(", ").toStdString();
    EXPECT_EQ(names.front(), "map tiles");
    EXPECT_EQ(tilesets[0].toObject()["firstgid"].toInt(), 1);

    // The cells' array, from its "[" to its "]".
    const auto cells = [](const QByteArray& map, const QByteArray& key) {
      const qsizetype start = map.indexOf(key);
      if (start < 0) return QByteArray();
      const qsizetype open = map.indexOf('[', start);
      return map.mid(open, map.indexOf(']', open) - open + 1);
    };
    const QByteArray ourCells = cells(ours, "\"data\": [");
    ASSERT_FALSE(ourCells.isEmpty()) << ours.left(600).toStdString();
    EXPECT_EQ(ourCells, cells(theirs, "\"data\":["));
    EXPECT_FALSE(ourCells.contains('\n'));
  }
}

TEST_F(RealTiled, MapsTiledWritesInEveryLayerEncodingImportBackToTheIdenticalFile) {
  struct Case {
    const char* encoding;
    const char* format;
    const char* tiledWrites;  // how Tiled's own file stores the cells
  };
  const Case cases[] = {
      {"xml", "tmx", "<data>\n   <tile gid="},
      {"csv", "tmx", "<data encoding=\"csv\">"},
      {"base64", "tmx", "<data encoding=\"base64\">"},
      {"zlib", "tmx", "<data encoding=\"base64\" compression=\"zlib\">"},
      {"gzip", "tmx", "<data encoding=\"base64\" compression=\"gzip\">"},
      {"zstd", "tmx", "<data encoding=\"base64\" compression=\"zstd\">"},
      {"csv", "tmj", "\"data\":[1"},
      {"base64", "tmj", "\"compression\":\"\""},
      {"zlib", "tmj", "\"compression\":\"zlib\""},
      {"gzip", "tmj", "\"compression\":\"gzip\""},
      {"zstd", "tmj", "\"compression\":\"zstd\""},
  };
  for (const int level : {2, 5}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "level " << level + 1 << ", " << c.format << " " << c.encoding);
      const std::string ours = file(std::string("ours.") + c.format);
      const std::string theirs = file(std::string("tiled.") + c.format);
      exportLevel(level, ours, c.encoding);
      // Tiled keeps the encoding a map comes in.
      convert(ours, theirs);
      const QByteArray written = ReadBytes(theirs);
      EXPECT_TRUE(written.contains(c.tiledWrites)) << written.left(1200).toStdString();
      expectImportsToTheSameFile(level, theirs);
    }
  }
}

// The model's own files as Tiled reads them: the level's map written with
// its tilesets in .tsx and .tsj files of their own (paths relative to each
// file), and a world of two such maps side by side. Tiled's renderer draws
// the map as the editor does, and the world as the two maps next to each
// other; our reader reads its own files back.
TEST_F(RealTiled, MapsWithTilesetFilesAndWorldsWrittenThroughTheModelAreTiledsToo) {
  const Bytes bytes = image_.read();
  fs::create_directories(file("tilesets"));
  const auto shared = [&](int level, const std::string& name) {
    const LevelBytes l = LevelIn(bytes, level);
    // The pictures beside the map, as export writes them.
    exportLevel(level, file("pictures.tmx"));
    interop::TiledMap map = interop::LevelMap(l.tiles, l.objects, interop::TilesetImageNamesFor("pictures.tmx"));
    const char* files[] = {"tilesets/tiles.tsx", "tilesets/sprites.tsj", "tilesets/tops.tsx"};
    for (std::size_t i = 0; i < map.tilesets.size(); ++i) {
      interop::Tileset t = map.tilesets[i].embedded;
      t.image.source = "../" + t.image.source;  // relative to the tileset's file
      const interop::TiledFormat format =
          QString(files[i]).endsWith(".tsj") ? interop::TiledFormat::Json : interop::TiledFormat::Xml;
      WriteBytes(file(files[i]), interop::WriteTilesetFile(t, format));
      map.tilesets[i].source = files[i];
      EXPECT_EQ(interop::ReadTilesetFile(ReadBytes(file(files[i])), format).name, map.tilesets[i].embedded.name);
    }
    WriteBytes(file(name), interop::WriteMap(map, interop::MapFormatFromFileName(QString::fromStdString(name)).value(),
                                              interop::LayerEncoding::Csv));
    return map;
  };
  const interop::TiledMap first = shared(0, "first.tmx");
  EXPECT_TRUE(rasterize(file("first.tmx")) == rendered(0)) << "Tiled draws other pixels";
  const interop::TiledMap vertical = shared(6, "second.tmj");
  EXPECT_TRUE(rasterize(file("second.tmj")) == rendered(6)) << "Tiled draws other pixels";

  interop::World world;
  world.maps = {{"first.tmx", 0, 0, first.width * 16, first.height * 16},
                {"second.tmj", first.width * 16, 0, vertical.width * 16, vertical.height * 16}};
  WriteBytes(file("game.world"), interop::WriteWorld(world));
  ASSERT_EQ(interop::ReadWorld(ReadBytes(file("game.world"))).maps.size(), 2u);
  const QImage drawn = rasterize(file("game.world"));
  const QImage left = rendered(0);
  const QImage right = rendered(6);
  ASSERT_EQ(drawn.width(), left.width() + right.width());
  EXPECT_TRUE(drawn.copy(0, 0, left.width(), left.height()) == left);
  EXPECT_TRUE(drawn.copy(left.width(), 0, right.width(), right.height()) == right);
}

TEST_F(RealTiled, TiledEmbeddingTilesetsAndDetachingTemplatesAgreesWithOurReading) {
  // A map with its tilesets in files of their own and the Player from a
  // template, as a user's project has them; Tiled makes one self-contained
  // map of it, and both read as the level itself.
  const int level = 1;
  exportLevel(level, file("ours.tmx"));
  fs::create_directories(file("tilesets"));
  fs::create_directories(file("templates"));
  QByteArray map = ReadBytes(file("ours.tmx"));
  map = ReplaceRegex(map, R"(<tileset firstgid="1" name="map tiles".*?</tileset>)", R"(<tileset firstgid="1" source="tilesets/tiles.tsx"/>)");
  map = ReplaceRegex(map, R"(<tileset firstgid="257" name="sprites 16x24".*?</tileset>)",
                     R"(<tileset firstgid="257" source="tilesets/sprites.tsj"/>)");
  map = ReplaceRegex(map, R"x(<object id="1" name="Player" type="character" gid="\d+"( x="\d+" y="\d+").*?</object>)x",
                     R"x(<object id="1" template="templates/player.tx"\1/>)x");
  WriteBytes(file("project.tmx"), map);
  WriteBytes(file("tilesets/tiles.tsx"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<tileset version=\"1.8\" name=\"tiles\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"256\" columns=\"16\">\n"
             " <image source=\"../ours-tiles.png\" width=\"256\" height=\"256\"/>\n</tileset>\n");
  WriteBytes(file("tilesets/sprites.tsj"),
             R"({ "columns":16, "image":"..\/ours-sprites-16x24.png", "imageheight":144, "imagewidth":256, "margin":0,
                  "name":"sprites 16x24", "spacing":0, "tilecount":96, "tileheight":24, "tilewidth":16,
                  "type":"tileset", "version":"1.8" })");
  WriteBytes(file("templates/player.tx"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template>\n"
             " <tileset firstgid=\"1\" source=\"../tilesets/sprites.tsj\"/>\n"
             " <object name=\"Player\" type=\"character\" gid=\"20\" width=\"16\" height=\"24\">\n"
             "  <properties>\n   <property name=\"index\" type=\"int\" value=\"0\"/>\n  </properties>\n"
             " </object>\n</template>\n");
  expectImportsToTheSameFile(level, file("project.tmx"));
  convert(file("project.tmx"), file("embedded.tmx"), {"--embed-tilesets", "--detach-templates"});
  const QByteArray embedded = ReadBytes(file("embedded.tmx"));
  EXPECT_FALSE(embedded.contains("source=\"tilesets/")) << "still external";
  EXPECT_FALSE(embedded.contains("template=")) << "still a template";
  expectImportsToTheSameFile(level, file("embedded.tmx"));
  // And Tiled draws what it made of the project as the editor draws the
  // level. (Its 1.8 renderer draws a template's tile object as a
  // placeholder, so the detached map is the one drawn.)
  EXPECT_TRUE(rasterize(file("embedded.tmx")) == rendered(level));
}

}  // namespace
}  // namespace trinket::test
