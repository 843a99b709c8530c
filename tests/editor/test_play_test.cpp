// The "Test" menu: F5 plays the level in memory, unsaved edits included,
// in the emulator, from a private copy; the image and the window stay as
// they were; every refusal says why; the status line follows the emulator;
// Test From Here starts the Player on the pointer's cell; an emulator the
// agent does not run in starts again on F5; "Emulator…" shows the command
// in use and keeps, clears or refuses one.
#include "editor/test_play.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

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
#include "interop/play/emulator_run.h"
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
    // Needed for its directory alone; the empty file in it is not used.
    home = std::make_unique<test::TempFile>(Bytes{}, "unused");
    for (const char* d : {"config", "runtime", "emulator", "failing"}) fs::create_directories(dir(d));
    ::chmod(dir("runtime").c_str(), 0700);
    // Nothing of the user's: settings, the private folder and the emulator.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir("config")));
    // The played copy's private folder is expected directly below this one, so a test can check
    // that nothing is left by asking whether "runtime" is empty.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir("runtime")));
    qunsetenv("TRINKET_EMULATOR");
    // With no usable PATH and no game folders, an emulator installed on the machine is not found.
    // The "No emulator was found" case and the empty default answer in the Emulator prompt rest on
    // this.
    qputenv("PATH", "/nonexistent");
    form->testPlay->gameFolders = {};
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a command left here would reach the next
    // test.
    qunsetenv("TRINKET_EMULATOR");
    EditorTest::TearDown();
  }
  std::string dir(const char* name) const { return (fs::path(home->directory()) / name).string(); }
  // The variable is looked up again at each F5, so a test can switch emulators on an open form by
  // calling this between two key presses.
  void useEmulator(const StandInEmulator& emulator) {
    qputenv("TRINKET_EMULATOR", QByteArray::fromStdString(emulator.command()));
  }
  // Processes events until no emulator counts as running. It passes at once when none was started,
  // so it also serves after a refused start.
  void waitForTheEmulator() { QTRY_COMPARE_WITH_TIMEOUT(form->testPlay->running(), 0, 10000); }

  std::unique_ptr<test::TempFile> home;
};

TEST_F(TestPlayTest, TheMenuFollowsRomSettingsAndTheImage) {
  const QList<QAction*> bar = form->menuBar()->actions();
  // The count guards the fixed indices used below: a menu added or moved shifts bar[2] and bar[3].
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

  // The form is fresh and has no image yet; the menu must be enabled by opening one and disabled
  // again by closing it.
  EXPECT_FALSE(bar[3]->isEnabled());
  openImage(sample::MakeSampleImage());
  EXPECT_TRUE(bar[3]->isEnabled());
  form->mnuCloseRom->trigger();
  EXPECT_FALSE(bar[3]->isEnabled());
}

// Level 1 is horizontal, level 4 vertical.
class TestPlayLevels : public TestPlayTest, public ::testing::WithParamInterface<int> {};

TEST_P(TestPlayLevels, F5PlaysTheLevelAsEditedWithoutTouchingTheImageOrTheWindow) {
  // Slots count from 0 and the texts shown to the user from 1: slot 3 is "level 4".
  const int slot = GetParam();
  const Bytes original = sample::MakeSampleImage();
  openImage(original);
  form->HScroll1->setValue(slot);  // loads it
  QApplication::processEvents();
  // Taken before the edits and compared at the end to the nanosecond. Comparing bytes alone would
  // miss a rewrite of the file with the same contents.
  struct stat before {};
  ASSERT_EQ(::stat(file->path().c_str(), &before), 0);

  // Unsaved edits: a painted cell, a moved character, another tune.
  pickTile(0x42);
  clickCell(Qt::LeftButton, 3, 2);
  // Entry 0 is the Player, so the next click moves it to column 5, row 6. Its column is stored at
  // the table's offset and its row in the byte after it.
  pickFromList(0);
  clickCell(Qt::LeftButton, 5, 6);
  // Steps to another of the first three entries, wrapping round: 0 becomes 1, and 2 becomes 0.
  form->Combo1->setCurrentIndex((form->Combo1->currentIndex() + 1) % 3);
  // The row width depends on the orientation: cell (3, 2) is index 2 * 32 + 3 = 67 in the
  // horizontal level and 2 * 16 + 3 = 35 in the vertical one.
  ASSERT_EQ(form->session.level().LevelTiles[2 * form->session.level().RowWidth + 3], 0x42);
  ASSERT_EQ(form->session.level().LevelObjects[kObjectTable[0].offset], 5);

  // Copies taken after the edits and before F5. They serve twice: the played image must contain
  // them, and the level in memory must still equal them afterwards.
  const LevelTileBuffer tiles = form->session.level().LevelTiles;
  const LevelObjectBuffer objects = form->session.level().LevelObjects;
  const int tune = form->Combo1->currentIndex();
  const int orientation = form->Combo2->currentIndex();
  EXPECT_EQ(orientation, slot == 3 ? 1 : 0);

  StandInEmulator emulator(dir("emulator"));
  useEmulator(emulator);
  key(Qt::Key_F5);
  // Checked before waiting, because the text changes once the emulator exits.
  EXPECT_EQ(form->Label1->text(), QStringLiteral("Playing level %1 in stand-in emulator.sh").arg(slot + 1));
  waitForTheEmulator();
  ASSERT_TRUE(emulator.ran());
  EXPECT_TRUE(prompts.messages.empty());

  const Bytes played = emulator.played();
  ASSERT_EQ(played.size(), original.size());
  // The played copy may differ from the image in this slot's own bytes and in the start level
  // byte. A difference anywhere else fails with its offset.
  std::set<RomOffset> allowed = test::SlotOffsets(slot);
  allowed.insert(kStartLevelOffset);
  for (RomOffset at : test::Differences(original, played)) EXPECT_TRUE(allowed.count(at)) << "offset " << at;
  EXPECT_EQ(played[kStartLevelOffset], slot);
  const test::LevelBytes inCopy = test::LevelIn(played, slot);
  EXPECT_EQ(inCopy.tiles, tiles);
  // Tune and orientation are chosen in the two combo boxes, so the expected record is the one in
  // memory with those two bytes taken from the selectors. For slot 3 the orientation byte is 1.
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

// One level of each orientation, since row width and orientation byte differ between them. The
// lambda puts a readable word in the test's name in place of an index.
INSTANTIATE_TEST_SUITE_P(Orientations, TestPlayLevels, ::testing::Values(0, 3),
                         [](const auto& info) { return info.param == 0 ? "horizontal" : "vertical"; });

TEST_F(TestPlayTest, EveryRefusalSaysWhyAndChangesNothing) {
  // No image.
  form->testPlay->mnuTestLevel_Click();
  // The handler was called directly because the Test menu is disabled while no image is open. Each
  // later case clears the messages first, so a count of 1 means exactly one message for that case.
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
  // The argument matters: the message must quote the whole command, not just the program's name.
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
  // The new file is written beside the image, closed so that its bytes are complete, and then
  // renamed over it. The path then names a different file, one byte shorter, while a handle opened
  // earlier would still refer to the old one.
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
  // The size is compared before anything is started, so the refusal must come without a run.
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
  // Destroying the form stands for quitting. The clock runs across the destructor, which must both
  // end the process and delete the folder before it returns.
  form.reset();
  EXPECT_LT(clock.elapsed(), 5000) << "the emulator is ended, not waited for";
  EXPECT_FALSE(fs::exists(folder)) << "the private folder goes when the program quits";
}

TEST_F(TestPlayTest, AStopSignalWhileALevelPlaysEndsTheEmulatorAndRemovesTheCopy) {
  // The editor as a copy of this process (gtest's death test forks it), so
  // that the signal ends that copy and this one looks at what it left.
  GTEST_FLAG_SET(death_test_style, "fast");
  openImage(sample::MakeSampleImage());
  StandInEmulator emulator(dir("emulator"), 0, "", 60);
  useEmulator(emulator);
  EXPECT_EXIT(
      {
        key(Qt::Key_F5);
        QElapsedTimer clock;
        clock.start();
        while (emulator.copyFolder().empty() && clock.elapsed() < 240000) QApplication::processEvents();
        if (emulator.copyFolder().empty()) std::_Exit(3);  // the emulator never ran
        ::kill(::getpid(), SIGTERM);
        for (;;) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  ASSERT_FALSE(emulator.copyFolder().empty());
  EXPECT_FALSE(fs::exists(emulator.copyFolder())) << "the played copy's folder goes before the editor ends";
  EXPECT_TRUE(fs::is_empty(dir("runtime")));
}

TEST_F(TestPlayTest, EmulatorKeepsTheCommandThatF5ThenRuns) {
  openImage(sample::MakeSampleImage());
  StandInEmulator emulator(dir("emulator"));
  // Queues one answer. The first prompt uses it up, and a prompt that finds none left counts as
  // cancelled, as the second one does.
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

  // TRINKET_EMULATOR is unset and nothing is installed, so the command that runs here must be the
  // saved one.
  key(Qt::Key_F5);
  waitForTheEmulator();
  EXPECT_TRUE(emulator.ran());
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(fs::exists(dir("config"))) << "the setting lies in the configuration folder";
}

TEST_F(TestPlayTest, TheStatusLineFollowsTheEmulatorAndAFailedStartNeverSaysPlaying) {
  openImage(sample::MakeSampleImage());
  // One that plays a while and is closed.
  StandInEmulator emulator(dir("emulator"), 0, "", 1);
  useEmulator(emulator);
  key(Qt::Key_F5);
  EXPECT_EQ(form->Label1->text(), "Playing level 1 in stand-in emulator.sh");
  waitForTheEmulator();
  EXPECT_EQ(form->Label1->text(), "stand-in emulator.sh has exited");
  EXPECT_TRUE(prompts.messages.empty());

  struct Case {
    const char* name;
    std::string command;
    const char* status;
  };
  StandInEmulator failing(dir("failing"), 3, "cannot load this game");
  const Case cases[] = {
      {"a program that is not there", "no-such-emulator-here --go", "no-such-emulator-here could not be started"},
      {"one that fails at once", failing.command(), "stand-in emulator.sh ended with exit status 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.messages.clear();
    qputenv("TRINKET_EMULATOR", QByteArray::fromStdString(c.command));
    key(Qt::Key_F5);
    waitForTheEmulator();
    // Compared by its beginning, so more text may follow the reason.
    EXPECT_TRUE(form->Label1->text().startsWith(c.status)) << form->Label1->text().toStdString();
    EXPECT_FALSE(form->Label1->text().contains("Playing"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Critical);
  }
}

TEST_F(TestPlayTest, TestFromHerePlaysThePlayerOnThePointersCellAndLeavesTheLevelAlone) {
  openImage(sample::MakeSampleImage());
  form->HScroll1->setValue(3);  // level 4, vertical: 16 x 30
  QApplication::processEvents();
  const LevelObjectBuffer objects = form->session.level().LevelObjects;
  // Offset of the Player's column within a level's object record; the row follows it.
  const std::size_t player = kObjectTable[0].offset;

  // Nowhere to start from: the pointer is not over the map.
  key(Qt::Key_F5, Qt::ShiftModifier);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("Point at a cell of the map"));
  EXPECT_EQ(form->testPlay->running(), 0);

  struct Case {
    const char* how;
    int column;
    int row;
    bool fromMenu;
  };
  // The second cell, (15, 29), is the last one of the 16 x 30 map, so both coordinates are tried
  // at their upper limit.
  for (const Case& c : {Case{"Shift+F5", 5, 6, false}, Case{"the map's menu", 15, 29, true}}) {
    SCOPED_TRACE(c.how);
    // A new folder for each case, so that ran() and played() cannot answer from the first case's
    // run.
    StandInEmulator emulator(dir(c.fromMenu ? "failing" : "emulator"));
    useEmulator(emulator);
    // The centre of the cell: column 5, row 6 is the point (88, 104). No button is pressed; the
    // pointer's position alone chooses the start.
    move(form->PicEditing, {16.0 * c.column + 8, 16.0 * c.row + 8});
    if (c.fromMenu) {
      form->testPlay->mapMenu->actions().at(0)->trigger();
    } else {
      key(Qt::Key_F5, Qt::ShiftModifier);
    }
    waitForTheEmulator();
    ASSERT_TRUE(emulator.ran());
    const Bytes played = emulator.played();
    const RomOffset record = ObjectRecordOffset(3);
    // Read from slot 3's record in the played image. The start position goes into that copy, while
    // the Player in memory stays where it was.
    EXPECT_EQ(played[record + player], c.column);
    EXPECT_EQ(played[record + player + 1], c.row);
    EXPECT_EQ(form->session.level().LevelObjects, objects) << "the level in memory is unchanged";
  }
  EXPECT_EQ(fileNow(), sample::MakeSampleImage());
}

TEST_F(TestPlayTest, AnEmulatorWithoutTheAgentIsStartedAgainAndSaysItCannotBeUpdated) {
  openImage(sample::MakeSampleImage());
  StandInEmulator emulator(dir("emulator"), 0, "", 60);
  useEmulator(emulator);
  key(Qt::Key_F5);
  QTRY_VERIFY_WITH_TIMEOUT(!emulator.copyFolder().empty(), 10000);
  const std::string first = emulator.copyFolder();
  ASSERT_FALSE(form->testPlay->run()->agentRuns());

  pickTile(0x42);
  clickCell(Qt::LeftButton, 3, 2);
  QTRY_VERIFY_WITH_TIMEOUT(form->Label1->text().contains("cannot be updated while it runs"), 5000);

  // F5 ends it and starts it again on a new copy, with the edit.
  fs::remove(dir("emulator") + "/folder.txt");
  key(Qt::Key_F5);
  QTRY_VERIFY_WITH_TIMEOUT(!emulator.copyFolder().empty(), 10000);
  EXPECT_NE(emulator.copyFolder(), first);
  EXPECT_FALSE(fs::exists(first));
  // Still one: the first process was replaced, not joined by a second.
  EXPECT_EQ(form->testPlay->running(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(emulator.played()[TileMapOffset(0) + 2 * 32 + 3], 0x42, 10000);
}

TEST_F(TestPlayTest, EmulatorShowsTheCommandInUseAndClearsOrRefusesAnAnswer) {
  openImage(sample::MakeSampleImage());
  StandInEmulator emulator(dir("emulator"));
  struct Case {
    const char* name;
    QString setting;
    QByteArray variable;
    const char* shows;
  };
  // The first case sets both sources and expects the setting to be named, so a saved command wins
  // over the environment variable. The last case has neither.
  const Case cases[] = {
      {"the setting", QString::fromStdString(emulator.command()), "from-the-environment", "(the setting"},
      {"the environment", QString(), "from-the-environment %f", "(TRINKET_EMULATOR)"},
      {"nothing at all", QString(), QByteArray(), "No emulator is set or installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interop::SaveEmulatorCommand(c.setting);
    // An empty value means the variable is absent, which is not the same as set to nothing.
    if (c.variable.isEmpty()) {
      qunsetenv("TRINKET_EMULATOR");
    } else {
      qputenv("TRINKET_EMULATOR", c.variable);
    }
    prompts.asked.clear();
    form->testPlay->mnuEmulator->trigger();  // cancelled
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].prompt.contains(c.shows)) << prompts.asked[0].prompt.toStdString();
    // Holds for the cases without a setting too, as Qt treats a null and an empty QString as
    // equal.
    EXPECT_EQ(interop::SavedEmulatorCommand(), c.setting) << "Cancel keeps the setting";
  }
  qunsetenv("TRINKET_EMULATOR");

  // A program that is not there is refused before it is saved.
  interop::SaveEmulatorCommand(QString::fromStdString(emulator.command()));
  prompts.messages.clear();
  prompts.inputs = {"no-such-emulator-here %f"};
  form->testPlay->mnuEmulator->trigger();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("no-such-emulator-here")) << prompts.messages[0].text.toStdString();
  // The refused command must not replace the one saved just before.
  EXPECT_EQ(interop::SavedEmulatorCommand(), QString::fromStdString(emulator.command()));

  // An empty answer clears it.
  prompts.inputs = {QString("")};
  // An empty string is an answer, unlike Cancel, which is an empty queue: the one clears the
  // setting, the other keeps it.
  form->testPlay->mnuEmulator->trigger();
  EXPECT_EQ(interop::SavedEmulatorCommand(), "");
  EXPECT_EQ(form->Label1->text(), "The emulator setting is cleared");
}

}  // namespace
}  // namespace trinket
