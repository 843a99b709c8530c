// The sample image in the real fceux, on an X server of our own (Xvfb):
// each level shows as `render --no-objects` draws its first screen, the
// capture is the same every time, the d-pad scrolls to the second screen,
// and a starting-level byte past 63 shows the level of its low six bits.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/play_x_server.h"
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

}  // namespace
}  // namespace trinket::test
