// The editor's Scripts menu through the real window: a script chosen in the
// file dialog changes the level in memory as one step of Edit > Undo named
// after it, its printing shows in the output pane, an error shows its line
// and changes nothing, and the scripts run last are listed to run again.
#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "editor/scripts_menu.h"
#include "gui_support/editor_fixture.h"
#include "gui_support/scripted_file_dialog.h"
#include "rom/object_table.h"

namespace trinket {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;

// Runs Lua scripts from the editor's own menu and compares the level, the canvas, the labels and
// the file on disk with what they were before. The fixture opens a built image and keeps copies of
// the tiles, objects, pixels and file bytes; a test then writes a script, picks it through a
// scripted file dialog and checks what changed. The copies are taken once the image is open and
// before any script runs, since they stand for the state that undo and a failed script must bring
// back. Pixels copies a canvas for this, so later drawing leaves the kept picture alone.
std::vector<std::uint32_t> Pixels(const Surface& s) {
  return {s.bits(), s.bits() + static_cast<std::size_t>(s.width()) * s.height()};
}

class ScriptsMenuTest : public EditorTest {
 protected:
  // The order matters: the settings are cleared before the window is made, the image is opened
  // before the menu is looked up, and the copies come last.
  void SetUp() override {
    // The list of scripts run last lives in the settings: a folder of this
    // run's, set before the first window reads it (Qt keeps the place it
    // found first), and emptied for each test.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QSettings("trinket", "trinket").remove("scripts/recent");
    EditorTest::SetUp();
    // The image file itself is empty and not used; only its directory is, as the place for the
    // scripts.
    folder = std::make_unique<test::TempFile>(Bytes{}, "unused");
    ImageBuilder image(kImageSize, 5);
    image.distinctSprites();
    LevelTileBuffer tiles;
    // Every third cell holds 0x0B and the rest count up to 199 and start again. The count gives
    // 0x0B as well at cells 11 and 211, so the number of uses is more than a third of the map.
    for (int i = 0; i < kLevelTileCount; ++i) tiles[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x0B : i % 200);
    LevelObjectBuffer objects{};
    objects[kObjectTable[0].offset] = 3;
    objects[kObjectTable[0].offset + 1] = 2;
    // Only the two bytes before the type are filled. The type stays 0, so a script that sets it to
    // 4 makes a real change.
    objects[ItemTypeOffset(kFirstItem) - 2] = 8;
    objects[ItemTypeOffset(kFirstItem) - 1] = 4;
    // Index 0 is the level that scripts call level 1, the one being edited once the image opens.
    image.levelTiles(0, tiles).levelObjects(0, objects);
    openImage(image.bytes());
    menu = form->findChild<ScriptsMenu*>();
    ASSERT_NE(menu, nullptr);
    loadedTiles = form->session.level().LevelTiles;
    loadedObjects = form->session.level().LevelObjects;
    loadedCanvas = Pixels(form->session.canvases().PicEditing);
    // The file's bytes as opened, to show later that running, undoing and redoing a script do not
    // save.
    opened = fileNow();
  }

  // The name matters beyond the path: the undo step, the status label and the list of recent
  // scripts all show it.
  std::string script(const std::string& name, const std::string& source) {
    const std::string path = folder->directory() + "/" + name;
    std::ofstream(path) << source;
    return path;
  }

  // Opens the Scripts menu on the menu bar.
  void openScriptsMenu() {
    QMenuBar* bar = form->menuBar();
    // Clicks the middle of the menu's title as a user would, then waits until the menu is showing,
    // because its entries can be clicked only then.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->mnuScripts->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->mnuScripts->isVisible(); }, test::kWindowWaitMs));
  }
  // Clicks `item` in the open Scripts menu.
  void clickInScriptsMenu(QAction* item) {
    QTest::mouseClick(menu->mnuScripts, Qt::LeftButton, Qt::NoModifier, menu->mnuScripts->actionGeometry(item).center());
    QApplication::processEvents();
    // Qt gives shortcuts to the active window, so the editor is made active again before a test
    // goes on to press Ctrl+Z.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), test::kWindowWaitMs));
  }

  void runThroughTheDialog(const std::string& path) {
    test::ScriptedFileDialog dialog;
    // The answer is set before the click, because the dialog opens while the click is being
    // handled.
    dialog.choose(path);
    openScriptsMenu();
    clickInScriptsMenu(menu->mnuRunScript);
    // Exactly one dialog must have come up: none would mean the entry did not ask for a file, and
    // two that it asked twice.
    ASSERT_EQ(dialog.seen.size(), 1u);
  }

  std::unique_ptr<test::TempFile> folder;
  // Found among the window's children; the window owns it.
  ScriptsMenu* menu = nullptr;
  // This and the copies below hold the state before any script ran.
  LevelTileBuffer loadedTiles{};
  LevelObjectBuffer loadedObjects{};
  std::vector<std::uint32_t> loadedCanvas;
  Bytes opened;
};

// One script makes four kinds of change, to tiles in bulk, to a single tile, to an object's place
// and to an item's type, and a single undo must take them all back.
TEST_F(ScriptsMenuTest, AScriptIsOneUndoStepNamedAfterIt) {
  const std::string path = script("replace-tile.lua",
                                  "local l = image:level(image.editing)\n"
                                  "print('replaced', l:replace(0x0B, 0x21))\n"
                                  "l:setTile(1, 0, 0x22)\n"
                                  "l:moveObject(0, 5, 6)\n"
                                  "l:setItemType(16, 4)\n");
  // The item type selector shows the first item, whose type the script sets.
  form->VScroll1->setValue(kFirstItem);
  const int typeBefore = form->VScroll2->value();
  // If the type were 4 already, the check after the run could not tell whether the selector had
  // been refreshed.
  ASSERT_NE(typeBefore, 4);
  runThroughTheDialog(path);

  // A reference, so the checks after undo and redo read the level as it is then.
  const Level& level = form->session.level();
  EXPECT_EQ(form->VScroll2->value(), 4);
  EXPECT_EQ(level.LevelTiles[1], 0x22);
  // Cell 0 held 0x0B, so the replacement reached it; cell 1 held 1 and was set by setTile.
  EXPECT_EQ(level.LevelTiles[0], 0x21);
  EXPECT_EQ(level.LevelObjects[kObjectTable[0].offset], 5);
  EXPECT_EQ(level.LevelObjects[ItemTypeOffset(kFirstItem)], 4);
  EXPECT_TRUE(cellShowsTile(0, 0, 0x21));
  EXPECT_EQ(fileNow(), opened) << "nothing is saved until the user saves";
  EXPECT_TRUE(form->mnuUndo->isEnabled());
  EXPECT_EQ(form->mnuUndo->text(), "Undo replace-tile.lua");
  EXPECT_TRUE(menu->outputPane->isVisible());
  // Counted from the kept tiles and not worked out, because the pattern has 0x0B at a few cells
  // besides every third one.
  const auto replaced = std::count(loadedTiles.begin(), loadedTiles.end(), 0x0B);
  EXPECT_EQ(menu->output->toPlainText(), QStringLiteral("replaced\t%1\n").arg(replaced));
  EXPECT_EQ(form->Label1->text(), "Ran replace-tile.lua");

  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(level.LevelTiles, loadedTiles) << "every change of the script at once";
  EXPECT_EQ(level.LevelObjects, loadedObjects);
  // The picture is compared as well, since undo could restore the level's bytes and still leave
  // the canvas showing the script's tiles.
  EXPECT_EQ(Pixels(form->session.canvases().PicEditing), loadedCanvas);
  EXPECT_FALSE(form->mnuUndo->isEnabled()) << "one step, undone";
  EXPECT_EQ(form->mnuRedo->text(), "Redo replace-tile.lua");
  EXPECT_EQ(form->Label1->text(), "Undone: replace-tile.lua");
  // The selector has to follow undo too, or it would show a type the item no longer has.
  EXPECT_EQ(form->VScroll2->value(), typeBefore);

  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(level.LevelTiles[1], 0x22);
  EXPECT_EQ(level.LevelObjects[kObjectTable[0].offset], 5);
  EXPECT_EQ(fileNow(), opened);
}

// The third line makes a valid change and the fourth fails on 300, so there is something to roll
// back when the error comes.
TEST_F(ScriptsMenuTest, AnErrorShowsItsLineAndChangesNothing) {
  const std::string path = script("broken.lua",
                                  "local l = image:level(image.editing)\n"
                                  "print('before')\n"
                                  "l:setTile(0, 0, 7)\n"
                                  "l:setTile(0, 0, 300)\n");
  runThroughTheDialog(path);
  const Level& level = form->session.level();
  EXPECT_EQ(level.LevelTiles, loadedTiles);
  EXPECT_EQ(level.LevelObjects, loadedObjects);
  EXPECT_EQ(Pixels(form->session.canvases().PicEditing), loadedCanvas) << "the first change is taken back";
  EXPECT_FALSE(form->mnuUndo->isEnabled()) << "no step";
  // What the script printed before it failed stays in the pane, above the error.
  EXPECT_EQ(menu->output->toPlainText(),
            "before\nbroken.lua: error: line 4: setTile: tile must be an integer from 0 to 255 (got 300)\n"
            "Nothing was changed.\n");
  EXPECT_EQ(form->Label1->text(),
            "broken.lua: line 4: setTile: tile must be an integer from 0 to 255 (got 300) (nothing was changed)");
  EXPECT_EQ(fileNow(), opened);
}

// Reading another level is allowed and gives the bytes of the opened file; writing to it is an
// error that names both levels.
TEST_F(ScriptsMenuTest, OnlyTheLevelInMemoryChangesAndTheOthersAreRead) {
  const std::string path = script("other.lua",
                                  "print(image.editing, image:level(2):tile(0, 0))\n"
                                  "image:level(2):setTile(0, 0, 1)\n");
  runThroughTheDialog(path);
  // Only the first line is the script's own; the error follows it. print puts a tab between its
  // two values.
  EXPECT_EQ(menu->output->toPlainText().section('\n', 0, 0),
            QStringLiteral("1\t%1").arg(opened[TileMapOffset(1)]));
  EXPECT_NE(menu->output->toPlainText().indexOf("level 2 is not the level being edited (1)"), -1)
      << menu->output->toPlainText().toStdString();
  EXPECT_EQ(form->session.level().LevelTiles, loadedTiles);
  EXPECT_EQ(fileNow(), opened);
}

// Both scripts set the same cell, to 0x30 and 0x31. It holds 0x31 after the second, so finding
// 0x30 at the end proves that the first ran again from the list.
TEST_F(ScriptsMenuTest, TheScriptsRunLastAreListedToRunAgain) {
  const std::string first = script("first.lua", "image:level(image.editing):setTile(2, 0, 0x30)\n");
  const std::string second = script("second.lua", "image:level(image.editing):setTile(2, 0, 0x31)\n");
  runThroughTheDialog(first);
  runThroughTheDialog(second);
  openScriptsMenu();
  const QList<QAction*> actions = menu->mnuScripts->actions();
  QStringList listed;
  for (QAction* a : actions) {
    // Leaves out the fixed entry and the separators, so that only the recent scripts remain.
    if (a != menu->mnuRunScript && !a->isSeparator()) listed << a->text();
  }
  // The script run last comes first. The ampersand makes the digit the entry's keyboard shortcut
  // within the menu.
  EXPECT_EQ(listed, (QStringList{"&1 second.lua", "&2 first.lua"}));
  QAction* again = nullptr;
  for (QAction* a : actions) {
    if (a->text() == "&2 first.lua") again = a;
  }
  ASSERT_NE(again, nullptr);
  clickInScriptsMenu(again);
  EXPECT_EQ(form->session.level().LevelTiles[2], 0x30);
  EXPECT_EQ(form->mnuUndo->text(), "Undo first.lua");
}

TEST_F(ScriptsMenuTest, TheMenuFollowsTheImage) {
  EXPECT_EQ(form->menuBar()->actions().last(), menu->mnuScripts->menuAction());
  EXPECT_EQ(menu->mnuRunScript->text(), "Run Script...");
  EXPECT_TRUE(menu->mnuScripts->menuAction()->isEnabled());
  // With no image open there is nothing for a script to change, so the whole menu is disabled and
  // not just its entry.
  form->mnuCloseRom->trigger();
  EXPECT_FALSE(menu->mnuScripts->menuAction()->isEnabled());
  EXPECT_FALSE(menu->outputPane->isVisible()) << "the pane shows once a script has run";
}

// A pipe with no writer could hold up the window while it was being opened, so the refusal has to
// come first and show in the status label.
TEST_F(ScriptsMenuTest, AScriptThatIsNoRegularFileIsRefused) {
  const std::string fifo = folder->directory() + "/pipe.lua";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  runThroughTheDialog(fifo);
  EXPECT_NE(form->Label1->text().indexOf("not a regular file"), -1) << form->Label1->text().toStdString();
  EXPECT_EQ(form->session.level().LevelTiles, loadedTiles);
}

}  // namespace
}  // namespace trinket
