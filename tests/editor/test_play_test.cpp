// The "Test" menu: F5 plays the level in memory, unsaved edits included,
// in the emulator, from a private copy; the image and the window stay as
// they were; every refusal says why; "Emulator…" keeps the command.
#include "editor/test_play.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "cli/play_stand_in.h"
#include "gui_support/editor_fixture.h"
#include "interop/play/emulator.h"
#include "rom/object_table.h"
#include "sample_image.h"

namespace trinket {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::StandInEmulator;

class TestPlayTest : public test::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    home = std::make_unique<test::TempFile>(Bytes{}, "unused");
    for (const char* d : {"config", "runtime", "emulator", "failing"}) fs::create_directories(dir(d));
    ::chmod(dir("runtime").c_str(), 0700);
    // Nothing of the user's: settings, the private folder and the emulator.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir("config")));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir("runtime")));
    qunsetenv("TRINKET_EMULATOR");
    qputenv("PATH", "/nonexistent");
    form->testPlay->gameFolders = {};
  }
  void TearDown() override {
    qunsetenv("TRINKET_EMULATOR");
    EditorTest::TearDown();
  }
  std::string dir(const char* name) const { return (fs::path(home->directory()) / name).string(); }
  void useEmulator(const StandInEmulator& emulator) {
    qputenv("TRINKET_EMULATOR", QByteArray::fromStdString(emulator.command()));
  }
  void waitForTheEmulator() { QTRY_COMPARE_WITH_TIMEOUT(form->testPlay->running(), 0, 10000); }

  std::unique_ptr<test::TempFile> home;
};

TEST_F(TestPlayTest, TheMenuFollowsRomSettingsAndTheImage) {
  const QList<QAction*> bar = form->menuBar()->actions();
  ASSERT_EQ(bar.size(), 7);  // Tools and View follow: editing_tools_test.cpp; Scripts last
  EXPECT_EQ(bar[2]->text(), "ROM Settings");
  EXPECT_EQ(bar[3]->text(), "Test");
  const QList<QAction*> items = form->testPlay->mnuTest->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->text(), "Test Level");
  EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(items[1]->text(), "Test From Here");
  EXPECT_EQ(items[1]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
  EXPECT_EQ(items[2]->text(), "Live Updates");
  EXPECT_TRUE(items[2]->isCheckable());
  EXPECT_TRUE(items[2]->isChecked()) << "checked by default";
  EXPECT_EQ(items[3]->text(), "Emulator…");

  EXPECT_FALSE(bar[3]->isEnabled());
  openImage(sample::MakeSampleImage());
  EXPECT_TRUE(bar[3]->isEnabled());
  form->mnuCloseRom->trigger();
  EXPECT_FALSE(bar[3]->isEnabled());
}

// Level 1 is horizontal, level 4 vertical.
class TestPlayLevels : public TestPlayTest, public ::testing::WithParamInterface<int> {};

TEST_P(TestPlayLevels, F5PlaysTheLevelAsEditedWithoutTouchingTheImageOrTheWindow) {
  const int slot = GetParam();
  const Bytes original = sample::MakeSampleImage();
  openImage(original);
  form->HScroll1->setValue(slot);  // loads it
  QApplication::processEvents();
  struct stat before {};
  ASSERT_EQ(::stat(file->path().c_str(), &before), 0);

  // Unsaved edits: a painted cell, a moved character, another tune.
  pickTile(0x42);
  clickCell(Qt::LeftButton, 3, 2);
  pickFromList(0);
  clickCell(Qt::LeftButton, 5, 6);
  form->Combo1->setCurrentIndex((form->Combo1->currentIndex() + 1) % 3);
  ASSERT_EQ(form->session.level().LevelTiles[2 * form->session.level().RowWidth + 3], 0x42);
  ASSERT_EQ(form->session.level().LevelObjects[kObjectTable[0].offset], 5);

  const LevelTileBuffer tiles = form->session.level().LevelTiles;
  const LevelObjectBuffer objects = form->session.level().LevelObjects;
  const int tune = form->Combo1->currentIndex();
  const int orientation = form->Combo2->currentIndex();
  EXPECT_EQ(orientation, slot == 3 ? 1 : 0);

  StandInEmulator emulator(dir("emulator"));
  useEmulator(emulator);
  key(Qt::Key_F5);
  EXPECT_EQ(form->Label1->text(), QStringLiteral("Playing level %1 in stand-in emulator.sh").arg(slot + 1));
  waitForTheEmulator();
  ASSERT_TRUE(emulator.ran());
  EXPECT_TRUE(prompts.messages.empty());

  const Bytes played = emulator.played();
  ASSERT_EQ(played.size(), original.size());
  std::set<RomOffset> allowed = test::SlotOffsets(slot);
  allowed.insert(kStartLevelOffset);
  for (RomOffset at : test::Differences(original, played)) EXPECT_TRUE(allowed.count(at)) << "offset " << at;
  EXPECT_EQ(played[kStartLevelOffset], slot);
  const test::LevelBytes inCopy = test::LevelIn(played, slot);
  EXPECT_EQ(inCopy.tiles, tiles);
  LevelObjectBuffer expected = objects;
  expected[kTuneByte] = static_cast<std::uint8_t>(tune);
  expected[kOrientationByte] = static_cast<std::uint8_t>(orientation);
  EXPECT_EQ(inCopy.objects, expected);

  EXPECT_EQ(emulator.copyFolderMode(), "700");
  EXPECT_EQ(fs::path(emulator.copyFolder()).parent_path(), fs::path(dir("runtime")));
  EXPECT_FALSE(fs::exists(emulator.copyFolder())) << "the private folder goes when the emulator exits";

  // The image, the level in memory and the selector are as they were.
  EXPECT_EQ(fileNow(), original);
  struct stat after {};
  ASSERT_EQ(::stat(file->path().c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(form->session.level().LevelTiles, tiles);
  EXPECT_EQ(form->session.level().LevelObjects, objects);
  EXPECT_EQ(form->HScroll1->value(), slot);
  EXPECT_EQ(form->Combo1->currentIndex(), tune);
}

INSTANTIATE_TEST_SUITE_P(Orientations, TestPlayLevels, ::testing::Values(0, 3),
                         [](const auto& info) { return info.param == 0 ? "horizontal" : "vertical"; });

TEST_F(TestPlayTest, EveryRefusalSaysWhyAndChangesNothing) {
  // No image.
  form->testPlay->mnuTestLevel_Click();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("No ROM image is open"));

  const Bytes original = sample::MakeSampleImage();
  openImage(original);
  // No emulator anywhere.
  prompts.messages.clear();
  key(Qt::Key_F5);
  ASSERT_EQ(prompts.messages.size(), 1u);
  for (const char* says : {"No emulator was found", "fceux", "mednafen", "nestopia", "Emulator…"}) {
    EXPECT_TRUE(prompts.messages[0].text.contains(says)) << says;
  }

  // A program that is not there.
  prompts.messages.clear();
  qputenv("TRINKET_EMULATOR", "no-such-emulator-here --go");
  key(Qt::Key_F5);
  waitForTheEmulator();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("could not be started"))
      << prompts.messages[0].text.toStdString();
  EXPECT_TRUE(prompts.messages[0].text.contains("no-such-emulator-here --go"));

  // An emulator that fails at once: its command and its first error lines.
  prompts.messages.clear();
  StandInEmulator failing(dir("failing"), 3, "cannot load this game");
  useEmulator(failing);
  key(Qt::Key_F5);
  waitForTheEmulator();
  ASSERT_EQ(prompts.messages.size(), 1u);
  const QString text = prompts.messages[0].text;
  EXPECT_TRUE(text.contains("exit status 3")) << text.toStdString();
  EXPECT_TRUE(text.contains("stand-in emulator.sh --rom")) << text.toStdString();
  EXPECT_TRUE(text.contains("cannot load this game")) << text.toStdString();

  // An image replaced by one of another size since it was opened.
  prompts.messages.clear();
  StandInEmulator emulator(dir("emulator"));
  useEmulator(emulator);
  const Bytes shorter(original.begin(), original.end() - 1);
  const std::string replacement = file->path() + ".new";
  {
    FILE* f = std::fopen(replacement.c_str(), "wb");
    std::fwrite(shorter.data(), 1, shorter.size(), f);
    std::fclose(f);
  }
  fs::rename(replacement, file->path());
  key(Qt::Key_F5);
  waitForTheEmulator();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("changed size")) << prompts.messages[0].text.toStdString();
  EXPECT_FALSE(emulator.ran());
  EXPECT_TRUE(fs::is_empty(dir("runtime"))) << "no played copy is left behind";
}

TEST_F(TestPlayTest, TheEditorStaysUsableWhileTheEmulatorRunsAndQuittingEndsItAndRemovesTheCopy) {
  openImage(sample::MakeSampleImage());
  StandInEmulator emulator(dir("emulator"), 0, "", 60);
  useEmulator(emulator);
  key(Qt::Key_F5);
  QTRY_VERIFY_WITH_TIMEOUT(!emulator.copyFolder().empty(), 10000);
  const std::string folder = emulator.copyFolder();
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_EQ(form->testPlay->running(), 1);

  // The window goes on: the level selector loads another level meanwhile.
  form->HScroll1->setValue(5);
  QApplication::processEvents();
  EXPECT_EQ(form->Command2->text(), "Load Level 6");

  QElapsedTimer clock;
  clock.start();
  form.reset();
  EXPECT_LT(clock.elapsed(), 5000) << "the emulator is ended, not waited for";
  EXPECT_FALSE(fs::exists(folder)) << "the private folder goes when the program quits";
}

TEST_F(TestPlayTest, EmulatorKeepsTheCommandThatF5ThenRuns) {
  openImage(sample::MakeSampleImage());
  StandInEmulator emulator(dir("emulator"));
  prompts.inputs = {QString::fromStdString(emulator.command())};
  form->testPlay->mnuEmulator->trigger();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].title, "Emulator");
  EXPECT_EQ(prompts.asked[0].defaultAnswer, "") << "nothing saved, nothing installed";
  EXPECT_EQ(interop::SavedEmulatorCommand(), QString::fromStdString(emulator.command()));

  // Cancel keeps it, and it is offered again.
  form->testPlay->mnuEmulator->trigger();
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[1].defaultAnswer, QString::fromStdString(emulator.command()));
  EXPECT_EQ(interop::SavedEmulatorCommand(), QString::fromStdString(emulator.command()));

  key(Qt::Key_F5);
  waitForTheEmulator();
  EXPECT_TRUE(emulator.ran());
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(fs::exists(dir("config"))) << "the setting lies in the configuration folder";
}

}  // namespace
}  // namespace trinket
