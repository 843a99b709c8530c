// F5 on the sample image with the real fceux as the emulator: what fceux
// shows is the level as edited in the window, not as it lies in the file;
// and while it runs, every edit, an undo and F5 again reach the game that is
// already running, through the live agent.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/play_x_server.h"
#include "editor/test_play.h"
#include "graphics/level_renderer.h"
#include "interop/play/emulator_run.h"
#include "gui_support/editor_fixture.h"
#include "sample_image.h"

namespace trinket {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr int kShownTop = 8;  // NTSC shows lines 8..231
constexpr int kShownLines = 224;
constexpr int kScreenWidth = 256;

// One X server serves the whole suite: it is made before the first test and deleted after the
// last.
test::XServer* server = nullptr;

// Each pixel as the rank (0..3) of its colour among the picture's greys.
template <typename Pixel>
std::vector<int> Ranks(int width, int height, Pixel pixel) {
  // Keyed by grey level first and colour second, so the map runs from darkest to lightest and two
  // colours of equal grey still count apart. Greys of 0, 80, 160 and 255 become ranks 0, 1, 2 and
  // 3, whatever the exact shades.
  std::map<std::pair<int, std::uint32_t>, int> rank;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The mask drops the alpha byte, which may differ between a screenshot and a drawn surface.
      const std::uint32_t c = pixel(x, y) & 0xFFFFFF;
      rank[{qGray(c), c}] = 0;
    }
  EXPECT_EQ(rank.size(), 4u) << "the four greys";
  int next = 0;
  std::map<std::uint32_t, int> byColour;
  for (auto& [key, r] : rank) byColour[key.second] = next++;
  std::vector<int> ranks;
  // Row by row, so the rank of pixel (x, y) sits at y * width + x and two lists compare pixel by
  // pixel.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ranks.push_back(byColour[pixel(x, y) & 0xFFFFFF]);
  return ranks;
}

class TestPlayFceux : public test::EditorTest {
 protected:
  static void SetUpTestSuite() { server = new test::XServer; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    EditorTest::SetUp();
    fceux = test::Find("fceux");
    ASSERT_FALSE(fceux.empty()) << "Debian's fceux package is missing: run scripts/install-deps.sh";
    ASSERT_FALSE(server->display().empty()) << "Xvfb did not start (Debian package xvfb)";
    // Only the temporary file's directory is wanted, as the home folder; the file in it is empty.
    home = std::make_unique<test::TempFile>(Bytes{}, "unused");
    for (const char* d : {"config", "runtime"}) fs::create_directories(dir(d));
    // A runtime directory has to be open to its owner alone.
    fs::permissions(dir("runtime"), fs::perms::owner_all);
    // Kept for TearDown, since the variable is removed below. The editor's own QApplication chose
    // its platform when it was constructed, so the removal affects only programs started later.
    platform = qgetenv("QT_QPA_PLATFORM");
    // The emulator gets the editor's environment: a real display, and its
    // settings in a throw-away home. fceux crashes on the offscreen platform
    // the editor's tests run on.
    qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
    qputenv("HOME", QByteArray::fromStdString(home->directory()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir("config")));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir("runtime")));
    qunsetenv("QT_QPA_PLATFORM");
  }
  void TearDown() override {
    qputenv("QT_QPA_PLATFORM", platform);
    qunsetenv("TRINKET_EMULATOR");
    EditorTest::TearDown();
  }
  std::string dir(const char* name) const { return (fs::path(home->directory()) / name).string(); }

  std::string fceux;
  std::unique_ptr<test::TempFile> home;
  QByteArray platform;
};

TEST_F(TestPlayFceux, ShowsTheLevelAsEditedInTheWindow) {
  const Bytes original = sample::MakeSampleImage();
  openImage(original);
  form->HScroll1->setValue(3);  // level 4, vertical
  QApplication::processEvents();
  pickTile(0x42);
  clickCell(Qt::LeftButton, 3, 2);
  clickCell(Qt::LeftButton, 9, 5);
  ASSERT_EQ(form->session.level().LevelTiles[2 * 16 + 3], 0x42);

  const std::string shot = dir("runtime") + "/../shot.png";
  const std::string script = home->directory() + "/shot.lua";
  std::ofstream(script) << "for i = 1, 60 do emu.frameadvance() end\n"
                        << "gui.savescreenshotas(\"" << shot << "\")\nemu.exit()\n";
  qputenv(
      "TRINKET_EMULATOR",
      QByteArray::fromStdString("\"" + fceux + "\" --sound 0 --no-config 1 --loadlua \"" + script + "\" %f"));
  key(Qt::Key_F5);
  EXPECT_EQ(form->Label1->text(), "Playing level 4 in fceux");
  QTRY_COMPARE_WITH_TIMEOUT(form->testPlay->running(), 0, 60000);
  EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().text.toStdString();
  EXPECT_EQ(fileNow(), original);

  const QImage picture(QString::fromStdString(shot));
  ASSERT_EQ(picture.size(), QSize(kScreenWidth, kShownLines));
  const Surface drawn = RenderLevelPicture(form->session.level().LevelTiles, form->session.level().LevelObjects,
                                           form->session.canvases().PicTiles, form->session.canvases().PicSprites, false);
  EXPECT_EQ(Ranks(kScreenWidth, kShownLines, [&](int x, int y) { return picture.pixel(x, y); }),
            Ranks(kScreenWidth, kShownLines, [&](int x, int y) { return drawn.pixel(x, y + kShownTop); }));
}

// The live game, as fceux under the agent shows it.
class LiveFceux : public TestPlayFceux {
 protected:
  void SetUp() override {
    TestPlayFceux::SetUp();
    if (HasFatalFailure()) return;
    // fceux itself, with no script of the user's: the agent runs in it.
    qputenv("TRINKET_EMULATOR", QByteArray::fromStdString("\"" + fceux + "\" --sound 0 --no-config 1 %f"));
  }

  const interop::EmulatorRun* run() const { return form->testPlay->run(); }
  int acknowledged() const { return run() ? run()->copy().acknowledged() : -1; }

  // The agent's picture of the game now, as ranks of grey.
  std::vector<int> captured(int n) {
    const Status requested = run()->copy().requestCapture(n);
    EXPECT_TRUE(requested) << requested.error().message();
    QElapsedTimer clock;
    clock.start();
    while (run()->copy().captured() != n && clock.elapsed() < 60000) QTest::qWait(10);
    EXPECT_EQ(run()->copy().captured(), n);
    const QImage picture(run()->copy().capturePath(n));
    EXPECT_EQ(picture.size(), QSize(kScreenWidth, kShownLines));
    return Ranks(kScreenWidth, kShownLines, [&](int x, int y) { return picture.pixel(x, y); });
  }
  // The level in memory as the editor draws it, over the first screen.
  std::vector<int> drawn() const {
    const Surface picture = RenderLevelPicture(form->session.level().LevelTiles, form->session.level().LevelObjects,
                                               form->session.canvases().PicTiles, form->session.canvases().PicSprites, false);
    return Ranks(kScreenWidth, kShownLines, [&](int x, int y) { return picture.pixel(x, y + kShownTop); });
  }
};

TEST_F(LiveFceux, AStrokeAnUndoAndF5ReachTheRunningGameWithoutASecondEmulator) {
  const Bytes original = sample::MakeSampleImage();
  openImage(original);
  form->HScroll1->setValue(3);  // level 4, vertical
  QApplication::processEvents();
  key(Qt::Key_F5);
  ASSERT_EQ(form->Label1->text(), "Playing level 4 in fceux") << prompts.messages.size();
  ASSERT_NE(run(), nullptr);
  ASSERT_TRUE(run()->agentRuns());
  const qint64 pid = run()->processId();
  QTRY_COMPARE_WITH_TIMEOUT(acknowledged(), 0, 60000);  // the agent runs
  const std::vector<int> before = drawn();

  // A stroke across the top rows: one update, and the game shows it.
  pickTile(0x42);
  press(form->PicEditing, Qt::LeftButton, {16.0 * 2 + 8, 16.0 * 1 + 8});
  for (int column = 3; column <= 9; ++column) move(form->PicEditing, {16.0 * column + 8, 16.0 * 2 + 8});
  release(form->PicEditing, Qt::LeftButton, {16.0 * 9 + 8, 16.0 * 2 + 8});
  ASSERT_EQ(form->session.level().LevelTiles[2 * 16 + 5], 0x42);
  QTRY_COMPARE_WITH_TIMEOUT(acknowledged(), 1, 30000);
  // The editor looks for the agent's answer a few milliseconds apart, or
  // later on a loaded machine.
  QTRY_COMPARE_WITH_TIMEOUT(form->Label1->text(), QString("level 4 updated in fceux"), 30000);
  const std::vector<int> painted = drawn();
  ASSERT_NE(painted, before);
  EXPECT_EQ(captured(1), painted);

  // Undo: the game goes back with it.
  form->mnuUndo->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(acknowledged(), 2, 30000);
  EXPECT_EQ(drawn(), before);
  EXPECT_EQ(captured(2), before);

  // F5 again: the same emulator restarts the level; no second one starts.
  key(Qt::Key_F5);
  QTRY_COMPARE_WITH_TIMEOUT(acknowledged(), 3, 30000);
  QTRY_COMPARE_WITH_TIMEOUT(form->Label1->text(), QString("level 4 restarted in fceux"), 30000);
  EXPECT_EQ(run()->processId(), pid);
  EXPECT_EQ(test::ChildrenNamed("fceux"), 1);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(fileNow(), original) << "the image is never written";

  // The emulator ends with the window; so does its folder.
  const QString folder = run()->copy().folder();
  form.reset();
  EXPECT_FALSE(test::ProcessRuns(pid));
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(LiveFceux, WithLiveUpdatesOffTheNextF5BringsEverythingAtOnce) {
  openImage(sample::MakeSampleImage());
  form->HScroll1->setValue(0);  // level 1, horizontal
  QApplication::processEvents();
  key(Qt::Key_F5);
  ASSERT_NE(run(), nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(acknowledged(), 0, 60000);
  form->testPlay->mnuLiveUpdates->setChecked(false);
  pickTile(0x42);
  clickCell(Qt::LeftButton, 4, 3);
  clickCell(Qt::LeftButton, 7, 5);
  QTest::qWait(300);
  EXPECT_EQ(run()->copy().sequence(), 0) << "nothing is pushed while live updates are off";
  key(Qt::Key_F5);
  QTRY_COMPARE_WITH_TIMEOUT(acknowledged(), 1, 30000);
  EXPECT_EQ(captured(1), drawn());
}

}  // namespace
}  // namespace trinket
