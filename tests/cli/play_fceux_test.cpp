// The sample image in the real fceux, on an X server of our own (Xvfb):
// each level shows as `render --no-objects` draws its first screen, the
// capture is the same every time, the d-pad scrolls to the second screen
// (and --screen 2 shows it), a starting-level byte past 63 shows the level
// of its low six bits; play --watch shows each map Tiled saves in the
// running game, keeps the last good level when a map is refused, and a
// signal ends the emulator and removes the play folder.
#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/play_background.h"
#include "cli/play_x_server.h"
#include "support/tiled_sandbox.h"
#include "rom/rom_layout.h"
#include "sample_image.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

constexpr int kShownTop = 8;  // NTSC shows lines 8..231
constexpr int kShownLines = 224;
constexpr int kScreenWidth = 256;

XServer* server = nullptr;

class RealFceux : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  RealFceux() : image_(sample::MakeSampleImage()) {
    const fs::path home = fs::path(image_.directory()) / "home";
    for (const char* d : {"config", "runtime"}) fs::create_directories(home / d);
    ::chmod((home / "runtime").c_str(), 0700);
    // The offscreen platform, on which fceux itself cannot run, is no hindrance.
    options_.environment = {"DISPLAY=" + server->display(), "HOME=" + home.string(),
                            "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + (home / "config").string(),
                            "XDG_RUNTIME_DIR=" + (home / "runtime").string()};
  }

  void SetUp() override {
    ASSERT_FALSE(Find("fceux").empty()) << "Debian's fceux package is missing: run scripts/install-deps.sh";
    ASSERT_FALSE(server->display().empty()) << "Xvfb did not start (Debian package xvfb)";
  }

  std::string file(const std::string& name) const { return (fs::path(image_.directory()) / name).string(); }

  QImage screenshot(int level, const std::string& name) const {
    const RunResult r = RunCli(
        {"play", image_.path(), "--level", std::to_string(level), "--screenshot", file(name)}, options_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    return QImage(QString::fromStdString(file(name)));
  }

  // fceux itself on `game` with a Lua script body, the screenshot after it.
  QImage runFceux(const std::string& game, const std::string& body, const std::string& name) const {
    const std::string script = file(name + ".lua");
    std::ofstream(script) << body << "gui.savescreenshotas(\"" << file(name) << "\")\nemu.exit()\n";
    RunOptions options = options_;
    options.environment.push_back("QT_QPA_PLATFORM=xcb");
    const RunResult r =
        RunProgram(Find("fceux"), {"--sound", "0", "--no-config", "1", "--loadlua", script, game}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QImage(QString::fromStdString(file(name)));
  }

  QImage render(int level) const {
    const std::string out = file("render-" + std::to_string(level) + ".png");
    const RunResult r =
        RunCli({"render", image_.path(), "--level", std::to_string(level), "--no-objects", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QImage(QString::fromStdString(out));
  }

  std::string runtime() const { return (fs::path(image_.directory()) / "home" / "runtime").string(); }
  // The play folder under the private runtime folder; empty when there is none.
  std::string playFolder() const {
    for (const auto& entry : fs::directory_iterator(runtime())) {
      if (entry.path().filename().string().rfind("trinket-play-", 0) == 0) return entry.path().string();
    }
    return {};
  }

  TempFile image_;
  RunOptions options_;
};

// Each pixel as the rank (0..3) of its colour among the picture's four
// greys, darkest first.
std::vector<int> Ranks(const QImage& picture) {
  std::map<std::pair<int, QRgb>, QRgb> byLightness;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb c = picture.pixel(x, y) & 0xFFFFFF;
      byLightness[{qGray(c), c}] = c;
    }
  EXPECT_EQ(byLightness.size(), 4u) << "the four greys";
  std::map<QRgb, int> rank;
  for (const auto& [key, colour] : byLightness) rank.emplace(colour, static_cast<int>(rank.size()));
  std::vector<int> ranks;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ranks.push_back(rank[picture.pixel(x, y) & 0xFFFFFF]);
  return ranks;
}

// The part of a rendered level the console shows at a scroll position.
QImage Shown(const QImage& level, int scrollX, int scrollY) {
  return level.copy(scrollX, scrollY + kShownTop, kScreenWidth, kShownLines);
}

TEST_F(RealFceux, EveryKindOfLevelShowsAsTrinketDrawsIt) {
  // 1 and 34 are horizontal, 4 and 64 vertical; 34 and 64 lie in the second run of maps.
  for (const int level : {1, 4, 34, 64}) {
    SCOPED_TRACE(level);
    const QImage shot = screenshot(level, "shot-" + std::to_string(level) + ".png");
    ASSERT_EQ(shot.size(), QSize(kScreenWidth, kShownLines));
    const QImage drawn = render(level);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(Ranks(shot), Ranks(Shown(drawn, 0, 0)));
  }
}

TEST_F(RealFceux, TheSameCaptureTwiceGivesTheSameFile) {
  screenshot(4, "first.png");
  screenshot(4, "second.png");
  EXPECT_EQ(ReadWholeFile(file("first.png")), ReadWholeFile(file("second.png")));
}

TEST_F(RealFceux, TheDpadScrollsToTheSecondScreen) {
  struct Case {
    int level;
    const char* button;
    int scrollX;
    int scrollY;
  };
  for (const Case& c : {Case{1, "right", 256, 0}, Case{4, "down", 0, 240}}) {
    SCOPED_TRACE(c.level);
    Bytes bytes = image_.read();
    bytes[kStartLevelOffset] = static_cast<std::uint8_t>(c.level - 1);
    const std::string game = file("scroll.nes");
    {
      std::ofstream(game, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Held long enough to reach the end, and then some.
    const std::string body = std::string(
                                 "for i = 1, 60 do emu.frameadvance() end\n"
                                 "for i = 1, 200 do joypad.set(1, {") +
                             c.button + "=true}) emu.frameadvance() end\n";
    const QImage shot = runFceux(game, body, "scrolled.png");
    ASSERT_EQ(shot.size(), QSize(kScreenWidth, kShownLines));
    EXPECT_EQ(Ranks(shot), Ranks(Shown(render(c.level), c.scrollX, c.scrollY)));
  }
}

TEST_F(RealFceux, AStartingLevelPast63ShowsTheLevelOfItsLowSixBits) {
  Bytes bytes = image_.read();
  bytes[kStartLevelOffset] = 0xC0 + 3;  // level 4
  const std::string game = file("odd-start.nes");
  {
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const QImage shot = runFceux(game, "for i = 1, 60 do emu.frameadvance() end\n", "odd.png");
  ASSERT_EQ(shot.size(), QSize(kScreenWidth, kShownLines));
  EXPECT_EQ(Ranks(shot), Ranks(Shown(render(4), 0, 0)));
}

TEST_F(RealFceux, ScreenTwoShowsTheSecondScreenOfEitherKindOfLevel) {
  struct Case {
    int level;
    int scrollX;
    int scrollY;
  };
  for (const Case& c : {Case{1, 256, 0}, Case{4, 0, 240}}) {
    SCOPED_TRACE(c.level);
    const std::string out = file("second-" + std::to_string(c.level) + ".png");
    const RunResult r =
        RunCli({"play", image_.path(), "--level", std::to_string(c.level), "--screenshot", out, "--screen", "2"},
               options_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage shot(QString::fromStdString(out));
    ASSERT_EQ(shot.size(), QSize(kScreenWidth, kShownLines));
    EXPECT_EQ(Ranks(shot), Ranks(Shown(render(c.level), c.scrollX, c.scrollY)));
  }
}

// A map of an exported tree with one cell painted, saved by Tiled itself
// over the tree's map (through a copy of the tree, so that its tilesets
// are found the same way).
void SaveAsTiledDoes(const fs::path& tree, const fs::path& scratch, const std::string& map, int row,
                     const std::string& from, const std::string& to, const std::vector<std::string>& environment) {
  const fs::path edited = scratch / "levels" / map;
  if (!fs::exists(scratch)) fs::copy(tree, scratch, fs::copy_options::recursive);
  std::string text = FileText((tree / "levels" / map).string());
  // The first cells of map row `row` (the CSV has one line per row).
  std::size_t at = text.find("<data encoding=\"csv\">\n");
  ASSERT_NE(at, std::string::npos);
  at += std::strlen("<data encoding=\"csv\">\n");
  for (int r = 0; r < row; ++r) at = text.find('\n', at) + 1;
  ASSERT_EQ(text.compare(at, from.size(), from), 0) << text.substr(at, 40);
  text.replace(at, from.size(), to);
  std::ofstream(edited) << text;
  RunOptions options;
  options.environment = environment;
  const RunResult r = RunProgram(Find("tiled"), {"--export-map", edited.string(), (tree / "levels" / map).string()},
                                 options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(RealFceux, WatchShowsEachMapTiledSavesAndKeepsTheLastGoodLevelWhenOneIsRefused) {
  ASSERT_FALSE(Find("tiled").empty()) << "Debian's tiled package is missing: run scripts/install-deps.sh";
  const fs::path tree = file("tree");
  ASSERT_EQ(RunCli({"export", image_.path(), "--level", "all", "-o", tree.string()}).exitCode, 0);
  const std::vector<std::string> tiled = TiledSandbox(fs::path(image_.directory()) / "tiled-home");
  const Bytes original = image_.read();

  BackgroundCli play({"play", image_.path(), "--level", "4", "--watch", tree.string(), "--screenshot", file("w.png")},
                     options_.environment, image_.directory());
  ASSERT_TRUE(play.waitForOutput(file("w-0.png") + "\n")) << play.err();
  EXPECT_EQ(Ranks(QImage(QString::fromStdString(file("w-0.png")))), Ranks(Shown(render(4), 0, 0)));

  // Level 4's second map row begins with the border, then the sky (tiles 0
  // and 11, gids 1 and 12); a row of tile 0x42 goes over the sky.
  SaveAsTiledDoes(tree, file("scratch"), "level-04.tmx", 1, "1,12,12,12,12,12,", "1,67,67,67,67,67,", tiled);
  ASSERT_TRUE(play.waitForOutput(file("w-1.png") + "\n")) << play.err();
  EXPECT_NE(play.err().find("level 4 updated in fceux"), std::string::npos) << play.err();
  // What the edited level looks like: the same tree imported into a copy.
  TempFile expected(original);
  ASSERT_EQ(RunCli({"import", expected.path(), tree.string()}).exitCode, 0);
  const std::string editedRender = file("edited.png");
  ASSERT_EQ(RunCli({"render", expected.path(), "--level", "4", "--no-objects", "-o", editedRender}).exitCode, 0);
  const std::vector<int> edited = Ranks(Shown(QImage(QString::fromStdString(editedRender)), 0, 0));
  EXPECT_EQ(Ranks(QImage(QString::fromStdString(file("w-1.png")))), edited);
  EXPECT_NE(edited, Ranks(Shown(render(4), 0, 0)));

  // A broken map: its refusal, and the game goes on with the last good level.
  {
    const fs::path map = tree / "levels" / "level-04.tmx";
    std::ofstream(map.string() + ".new") << "<map version=\"1.8\"";
    fs::rename(map.string() + ".new", map);
  }
  ASSERT_TRUE(play.waitForError("keeps the last good level")) << play.err();
  EXPECT_NE(play.err().find("level-04.tmx"), std::string::npos) << play.err();
  const std::string folder = playFolder();
  ASSERT_FALSE(folder.empty());
  std::ofstream(folder + "/capture.new") << "9\n";
  fs::rename(folder + "/capture.new", folder + "/capture");
  QElapsedTimer clock;
  clock.start();
  while (FileText(folder + "/captured") != "9\n" && clock.elapsed() < 60000) QThread::msleep(20);
  EXPECT_EQ(Ranks(QImage(QString::fromStdString(folder + "/capture-9.png"))), edited);
  EXPECT_FALSE(fs::exists(file("w-2.png")));
  EXPECT_EQ(image_.read(), original) << "the image is never written";

  EXPECT_TRUE(WIFSIGNALED(play.stop(SIGINT)));
  EXPECT_FALSE(fs::exists(folder)) << "Ctrl+C removes the play folder";
}

TEST_F(RealFceux, ASignalEndsTheEmulatorAndRemovesThePlayFolder) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string shot = file("s" + std::to_string(signal) + ".png");
    BackgroundCli play({"play", image_.path(), "--level", "2", "--watch", image_.path(), "--screenshot", shot},
                       options_.environment, image_.directory());
    const std::string first = file("s" + std::to_string(signal) + "-0.png");
    ASSERT_TRUE(play.waitForOutput(first + "\n")) << play.err();
    const std::vector<long> emulators = ChildrenNamed("fceux", play.pid());
    ASSERT_EQ(emulators.size(), 1u);
    const std::string folder = playFolder();
    ASSERT_TRUE(fs::exists(folder + "/level-2.nes")) << "a short fixed name";

    const int status = play.stop(signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(ProcessRuns(emulators[0])) << "the emulator has ended";
    EXPECT_FALSE(fs::exists(folder)) << "the play folder is gone";
  }
}

}  // namespace
}  // namespace trinket::test
