// map-tiles.tmx in Debian's Tiled: its renderer draws the map with the tile
// palette's pixels (patterns.png serving as the tileset), the sheet it draws
// of every pattern is a patterns.png that imports unchanged, and the map its
// converter writes, as TMX or JSON, imports back to the identical file. The package is a test dependency: without it these
// tests fail rather than skip.
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QStandardPaths>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sample_image.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

class GraphicsInTiled : public ::testing::Test {
 protected:
  GraphicsInTiled() : image_(ImageBuilder(kImageSize, 12).bytes()) {
    tiled_ = QStandardPaths::findExecutable("tiled").toStdString();
    rasterizer_ = QStandardPaths::findExecutable("tmxrasterizer").toStdString();
    const fs::path home = fs::path(image_.directory()) / "home";
    for (const char* d : {"config", "data", "cache", "runtime"}) fs::create_directories(home / d);
    ::chmod((home / "runtime").c_str(), 0700);
    env_.environment = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                        "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
                        "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_RUNTIME_DIR=" + (home / "runtime").string()};
  }
  void SetUp() override {
    ASSERT_FALSE(tiled_.empty()) << "Debian's tiled package is missing (tiled): run scripts/install-deps.sh";
    ASSERT_FALSE(rasterizer_.empty()) << "Debian's tiled package is missing (tmxrasterizer): run scripts/install-deps.sh";
    const RunResult r = RunCli({"graphics", "export", image_.path(), "-o", dir()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Absolute paths: Tiled 1.8 misplaces pictures of maps named relatively.
  std::string dir() const { return (fs::path(image_.directory()) / "art").string(); }
  std::string art(const std::string& name) const { return (fs::path(dir()) / name).string(); }

  TempFile image_;
  std::string tiled_;
  std::string rasterizer_;
  RunOptions env_;
};

TEST_F(GraphicsInTiled, TiledDrawsEveryMapTileAsThePaletteShowsIt) {
  const std::string drawn = (fs::path(image_.directory()) / "tiled.png").string();
  RunProgram(rasterizer_, {art("map-tiles.tmx"), drawn}, env_);
  const QImage map = QImage(QString::fromStdString(drawn)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(map.size(), QSize(256, 256)) << "tmxrasterizer drew nothing";
  const std::string palettePath = (fs::path(image_.directory()) / "palette.png").string();
  ASSERT_EQ(RunCli({"render", image_.path(), "--tiles", "-o", palettePath}).exitCode, 0);
  const QImage palette = QImage(QString::fromStdString(palettePath)).convertToFormat(QImage::Format_RGB32);
  for (int t = 0; t < 256; ++t) {
    ASSERT_EQ(map.copy(16 * (t % 16), 16 * (t / 16), 16, 16), palette.copy(18 * (t % 16), 18 * (t / 16), 16, 16))
        << "map tile " << t;
  }
}

// The sheet as Tiled draws it: a map of all 512 patterns in their order,
// rendered by tmxrasterizer, is a patterns.png that imports to the same file.
TEST_F(GraphicsInTiled, TheSheetAsTiledDrawsItImportsToTheSameFile) {
  QString cells;
  for (int y = 0; y < 32; ++y) {
    QStringList row;
    for (int x = 0; x < 16; ++x) row.append(QString::number(1 + 16 * y + x));
    cells += row.join(',') + (y < 31 ? ",\n" : "\n");
  }
  const QByteArray map = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"16\" height=\"32\" "
      "tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" nextlayerid=\"2\" nextobjectid=\"1\">\n"
      " <tileset firstgid=\"1\" name=\"patterns\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"512\" columns=\"16\">\n"
      "  <image source=\"patterns.png\" width=\"128\" height=\"256\"/>\n </tileset>\n"
      " <layer id=\"1\" name=\"sheet\" width=\"16\" height=\"32\">\n  <data encoding=\"csv\">\n%1</data>\n </layer>\n</map>\n")
                             .arg(cells)
                             .toUtf8();
  QFile out(QString::fromStdString(art("sheet.tmx")));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(map) == map.size());
  out.close();
  const std::string drawn = (fs::path(image_.directory()) / "sheet.png").string();
  RunProgram(rasterizer_, {art("sheet.tmx"), drawn}, env_);
  ASSERT_TRUE(fs::exists(drawn)) << "tmxrasterizer drew nothing";
  ASSERT_EQ(QImage(QString::fromStdString(drawn)).size(), QSize(128, 256));
  fs::remove(art("sheet.tmx"));
  fs::remove(art("map-tiles.tmx"));
  fs::remove(art("sprites.json"));
  fs::copy_file(drawn, art("patterns.png"), fs::copy_options::overwrite_existing);

  const Bytes before = image_.read();
  const RunResult r = RunCli({"graphics", "import", image_.path(), dir(), "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("no changes"), std::string::npos) << r.out;
  EXPECT_EQ(image_.read(), before);
}

TEST_F(GraphicsInTiled, MapsTiledWritesImportToTheSameFile) {
  const Bytes before = image_.read();
  struct Form {
    const char* name;
    std::vector<std::string> options;
  };
  const Form forms[] = {{"map-tiles.tmj", {}}, {"map-tiles.tmx", {}}};
  fs::rename(art("map-tiles.tmx"), art("exported.tmx"));
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    std::vector<std::string> args = f.options;
    args.insert(args.end(), {"--export-map", art("exported.tmx"), art(f.name)});
    RunProgram(tiled_, args, env_);
    ASSERT_TRUE(fs::exists(art(f.name))) << "tiled wrote nothing";
    const RunResult dry = RunCli({"graphics", "import", image_.path(), dir(), "--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("no changes"), std::string::npos) << dry.out;
    // The image is random bytes, no iNES header: --force writes into it.
    const RunResult r = RunCli({"graphics", "import", image_.path(), dir(), "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(image_.read(), before);
    fs::remove(art(f.name));
  }
}

}  // namespace
}  // namespace trinket::test
