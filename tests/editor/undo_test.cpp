// Undo and Redo in the Edit menu, through real key presses and menu clicks:
// one step per stroke, per placement and per item-type change; the level in
// memory and the canvas restored; captions and enabled states; saving keeps
// the history, loading a level with nothing unsaved and closing the image
// forget it.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>

#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;

// An object's column lies at this offset and its row one byte after it; an item's type lies
// kItemTypeByte after it.
constexpr int kPlayer = kObjectTable[0].offset;
constexpr int kItem1 = kObjectTable[kFirstItem].offset;

// Every cell its own tile, every sprite a picture of its own; level 0 has the
// player at (3, 2) and item 1 (type 2) at (8, 4); level 1 the same map.
Bytes UndoImage() {
  ImageBuilder image(kImageSize, 47);
  image.distinctSprites();
  LevelTileBuffer tiles;
  for (int i = 0; i < kLevelTileCount; ++i) tiles[i] = static_cast<std::uint8_t>(i % 200);
  LevelObjectBuffer objects{};
  objects[kPlayer] = 3;
  objects[kPlayer + 1] = 2;
  objects[kItem1] = 8;
  objects[kItem1 + 1] = 4;
  objects[kItem1 + kItemTypeByte] = 2;
  image.levelTiles(0, tiles).levelObjects(0, objects);
  image.levelTiles(1, tiles).levelObjects(1, objects);
  return image.bytes();
}

// A copy of the pixels, so a canvas can be compared with its own earlier state after it has been
// drawn on again.
std::vector<std::uint32_t> Pixels(const Surface& s) {
  return {s.bits(), s.bits() + static_cast<std::size_t>(s.width()) * s.height()};
}

class UndoTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    openImage(UndoImage());
    loadedTiles = form->session.level().LevelTiles;
    loadedObjects = form->session.level().LevelObjects;
    loadedCanvas = Pixels(form->session.canvases().PicEditing);
    opened = fileNow();
  }

  void undoKey() { key(Qt::Key_Z, Qt::ControlModifier); }
  void redoKey() { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

  // Opens `menu` on the menu bar and clicks `item` in it.
  void clickMenu(QMenu* menu, QAction* item) {
    QMenuBar* bar = form->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, test::kWindowWaitMs));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    QApplication::processEvents();
    // A window system hands the activation back to the window when the menu
    // closes; the offscreen platform leaves that to the caller.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), test::kWindowWaitMs));
  }
  void clickEditMenu(QAction* item) { clickMenu(form->mnuEdit, item); }

  // A left stroke from the centre of one cell through the centres of others.
  void stroke(std::initializer_list<std::pair<int, int>> cells) {
    bool first = true;
    for (auto [c, r] : cells) {
      // The first cell gets the press and each later one a move, all with the button down. That
      // makes the whole list a single stroke.
      const QPointF at(16.0 * c + 8, 16.0 * r + 8);
      if (first) {
        press(form->PicEditing, Qt::LeftButton, at);
      } else {
        move(form->PicEditing, at);
      }
      first = false;
    }
    // The list must not be empty, as the release happens in its last cell.
    const auto last = *(cells.end() - 1);
    release(form->PicEditing, Qt::LeftButton, {16.0 * last.first + 8, 16.0 * last.second + 8});
  }

  bool canvasIsAsLoaded() const { return Pixels(form->session.canvases().PicEditing) == loadedCanvas; }

  LevelTileBuffer loadedTiles{};
  LevelObjectBuffer loadedObjects{};
  std::vector<std::uint32_t> loadedCanvas;
  Bytes opened;
};

TEST_F(UndoTest, AStrokeOverManyCellsIsOneStepUndoneAndRedoneByKeys) {
  EXPECT_FALSE(form->mnuUndo->isEnabled());
  EXPECT_FALSE(form->mnuRedo->isEnabled());
  EXPECT_EQ(form->mnuUndo->text(), "Undo");

  pickTile(201);
  // Across the player's cell and the cell above it, and along two rows.
  stroke({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {7, 2}, {6, 2},
          {5, 2}, {4, 2}, {3, 2}, {2, 2}, {2, 3}});
  const LevelTileBuffer painted = form->session.level().LevelTiles;
  const std::vector<std::uint32_t> paintedCanvas = Pixels(form->session.canvases().PicEditing);
  ASSERT_NE(painted, loadedTiles);
  EXPECT_TRUE(form->mnuUndo->isEnabled());
  EXPECT_EQ(form->mnuUndo->text(), "Undo Paint");
  EXPECT_FALSE(form->mnuRedo->isEnabled());

  undoKey();
  EXPECT_EQ(form->session.level().LevelTiles, loadedTiles) << "every cell of the stroke at once";
  EXPECT_TRUE(canvasIsAsLoaded()) << "the cells and the player over them as they were";
  EXPECT_EQ(form->Label1->text(), "Undone: Paint");
  EXPECT_FALSE(form->mnuUndo->isEnabled());
  EXPECT_EQ(form->mnuUndo->text(), "Undo");
  EXPECT_TRUE(form->mnuRedo->isEnabled());
  EXPECT_EQ(form->mnuRedo->text(), "Redo Paint");
  EXPECT_EQ(screenDifferences(form->PicEditing), 0) << "the screen shows the undone cells";

  redoKey();
  EXPECT_EQ(form->session.level().LevelTiles, painted);
  EXPECT_EQ(Pixels(form->session.canvases().PicEditing), paintedCanvas);
  EXPECT_EQ(form->Label1->text(), "Redone: Paint");
  EXPECT_TRUE(form->mnuUndo->isEnabled());
  EXPECT_FALSE(form->mnuRedo->isEnabled());

  // Ctrl+Y redoes as well.
  undoKey();
  key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(form->session.level().LevelTiles, painted);

  // Nothing to redo: the keys change nothing.
  redoKey();
  EXPECT_EQ(form->session.level().LevelTiles, painted);
  EXPECT_EQ(fileNow(), opened) << "undo and redo touch memory only";
}

TEST_F(UndoTest, EachStrokeIsItsOwnStepAndANewStepEndsRedo) {
  pickTile(201);
  stroke({{10, 10}, {11, 10}});
  const LevelTileBuffer afterFirst = form->session.level().LevelTiles;
  pickTile(202);
  stroke({{11, 10}, {12, 10}});
  undoKey();
  EXPECT_EQ(form->session.level().LevelTiles, afterFirst) << "only the second stroke is undone";
  EXPECT_TRUE(form->mnuUndo->isEnabled());
  stroke({{20, 12}});
  EXPECT_FALSE(form->mnuRedo->isEnabled()) << "a new stroke drops what was undone";
  undoKey();
  undoKey();
  EXPECT_EQ(form->session.level().LevelTiles, loadedTiles);
  EXPECT_TRUE(canvasIsAsLoaded());
}

TEST_F(UndoTest, AStrokeThatChangesNothingIsNoStep) {
  pickTile(form->session.level().LevelTiles[5 + 32 * 5]);
  stroke({{5, 5}});
  EXPECT_FALSE(form->mnuUndo->isEnabled());
  // Nor is a stroke that lies wholly outside the map.
  press(form->PicEditing, Qt::LeftButton, {-20.5, 30.5});
  release(form->PicEditing, Qt::LeftButton, {-20.5, 30.5});
  EXPECT_FALSE(form->mnuUndo->isEnabled());
}

TEST_F(UndoTest, ARightPressEndsTheStrokeItInterrupts) {
  pickTile(201);
  press(form->PicEditing, Qt::LeftButton, {8, 8});
  move(form->PicEditing, {24, 8});
  press(form->PicEditing, Qt::RightButton, {40, 8});
  release(form->PicEditing, Qt::RightButton, {40, 8});
  move(form->PicEditing, {56, 8});  // the left button is still held: no paint
  release(form->PicEditing, Qt::LeftButton, {56, 8});
  EXPECT_EQ(form->mnuUndo->text(), "Undo Paint");
  undoKey();
  EXPECT_EQ(form->session.level().LevelTiles, loadedTiles);
  EXPECT_FALSE(form->mnuUndo->isEnabled()) << "one step for the cells before the right press";
}

TEST_F(UndoTest, APlacementAndARemovalAreUndoneFromTheMenu) {
  pickFromList(0);
  clickCell(Qt::LeftButton, 12, 6);
  EXPECT_EQ(form->mnuUndo->text(), "Undo Place Player");
  const std::vector<std::uint32_t> moved = Pixels(form->session.canvases().PicEditing);

  clickEditMenu(form->mnuUndo);
  EXPECT_EQ(form->session.level().LevelObjects, loadedObjects);
  EXPECT_TRUE(canvasIsAsLoaded()) << "the player back in its cell, nothing left at the new one";
  EXPECT_EQ(form->Label1->text(), "Undone: Place Player");
  EXPECT_EQ(form->mnuRedo->text(), "Redo Place Player");

  clickEditMenu(form->mnuRedo);
  EXPECT_EQ(form->session.level().LevelObjects[kPlayer], 12);
  EXPECT_EQ(form->session.level().LevelObjects[kPlayer + 1], 6);
  EXPECT_EQ(Pixels(form->session.canvases().PicEditing), moved);

  // Removal: placed in the top-left cell, the item is absent.
  clickEditMenu(form->mnuUndo);
  form->VScroll1->setValue(16);
  click(form->PicSprite, Qt::LeftButton, {4, 4});
  clickCell(Qt::LeftButton, 0, 0);
  EXPECT_EQ(form->session.level().LevelObjects[kItem1], 0);
  EXPECT_EQ(form->mnuUndo->text(), "Undo Place Misc. Item 1");
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(form->Label1->text(), "Undone: Place Misc. Item 1");
  EXPECT_EQ(form->session.level().LevelObjects[kItem1], 8);
  EXPECT_EQ(form->session.level().LevelObjects, loadedObjects);
  EXPECT_TRUE(canvasIsAsLoaded());
}

TEST_F(UndoTest, AnItemTypeChangeIsUndoneWithTheSelector) {
  form->VScroll1->setValue(16);
  EXPECT_FALSE(form->mnuUndo->isEnabled()) << "showing the item's type is no change";
  form->VScroll2->setValue(6);  // a type that is not drawn
  form->VScroll2->setValue(4);
  EXPECT_EQ(form->mnuUndo->text(), "Undo Item Type");
  undoKey();
  EXPECT_EQ(form->session.level().LevelObjects[kItem1 + kItemTypeByte], 6);
  EXPECT_EQ(form->VScroll2->value(), 6) << "the selector follows";
  EXPECT_TRUE(cellShowsTile(8, 4, form->session.level().LevelTiles[8 + 32 * 4]))
      << "an item of type 6 is not drawn: its cell shows the map";
  EXPECT_EQ(form->Label1->text(), "Undone: Item Type");
  undoKey();
  EXPECT_EQ(form->session.level().LevelObjects, loadedObjects);
  EXPECT_EQ(form->VScroll2->value(), 2);
  EXPECT_TRUE(canvasIsAsLoaded());
  EXPECT_TRUE(blockEquals(form->session.canvases().PicSprite, 0, 0, 16, 24, form->session.canvases().PicSprites,
                          16 * ItemSprite[2], 0))
      << "the preview shows the type again";
  EXPECT_FALSE(form->mnuUndo->isEnabled()) << "storing the same type back is no step";
}

TEST_F(UndoTest, UndoAfterASaveChangesMemoryUntilTheNextSave) {
  pickTile(201);
  stroke({{4, 7}, {5, 7}, {6, 7}});
  clickButton(form->Command3);
  ASSERT_EQ(form->Label1->text(), "Saved!");
  const Bytes saved = fileNow();
  ASSERT_NE(saved, opened);
  EXPECT_TRUE(form->mnuUndo->isEnabled()) << "saving keeps the history";

  undoKey();
  EXPECT_EQ(form->session.level().LevelTiles, loadedTiles);
  EXPECT_EQ(fileNow(), saved) << "the file keeps the saved stroke";
  clickButton(form->Command3);
  EXPECT_EQ(fileNow(), opened) << "saved again, the file is as it was opened";
}

// With edits unsaved a load is a step of its own (load_undo_test.cpp); once
// they are saved, a load forgets the history as closing does.
TEST_F(UndoTest, LoadingALevelWithNothingUnsavedOrClosingTheImageForgetsTheHistory) {
  enum class How { PageUp, LoadButton, CloseRom };
  struct Case {
    const char* what;
    How how;
  };
  const Case cases[] = {
      {"Page Up's automatic load", How::PageUp},
      {"the load button", How::LoadButton},
      {"Close Rom", How::CloseRom},
  };
  int tile = 201;  // a tile of its own for each case: a save keeps the last one's
  for (const Case& c : cases) {
    if (!form->session.rom().isOpen()) openImage(UndoImage());
    pickTile(tile++);
    stroke({{1, 1}});
    undoKey();
    stroke({{2, 1}});  // one step to undo, and none to redo
    undoKey();         // now one to redo
    stroke({{3, 1}});
    ASSERT_TRUE(form->mnuUndo->isEnabled()) << c.what;
    switch (c.how) {
      case How::PageUp:
        clickButton(form->Command3);
        ASSERT_EQ(form->Label1->text(), "Saved!");
        key(Qt::Key_PageUp);
        break;
      case How::LoadButton:
        clickButton(form->Command3);
        ASSERT_EQ(form->Label1->text(), "Saved!");
        clickButton(form->Command2);
        break;
      case How::CloseRom:
        // The unsaved stroke is named first; No keeps everything.
        prompts.messages.clear();
        clickMenu(form->mnuFile, form->mnuCloseRom);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text,
                  "Level 2 has edits that have not been saved. Close the image without saving them?");
        EXPECT_EQ(prompts.messages[0].title, "Close Rom");
        EXPECT_TRUE(form->session.rom().isOpen());
        EXPECT_TRUE(form->mnuUndo->isEnabled());
        prompts.answers.push_back(MsgAnswer::Yes);
        clickMenu(form->mnuFile, form->mnuCloseRom);
        EXPECT_FALSE(form->session.rom().isOpen());
        break;
    }
    EXPECT_FALSE(form->mnuUndo->isEnabled()) << c.what;
    EXPECT_FALSE(form->mnuRedo->isEnabled()) << c.what;
    EXPECT_EQ(form->mnuUndo->text(), "Undo") << c.what;
    const LevelTileBuffer now = form->session.level().LevelTiles;
    undoKey();
    EXPECT_EQ(form->session.level().LevelTiles, now) << c.what << ": nothing is undone";
  }
}

}  // namespace
}  // namespace trinket
