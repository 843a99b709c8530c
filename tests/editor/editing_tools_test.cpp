// The editing tools through the real window, with real keys and mouse:
// select, copy, paste into another level (of either orientation) and save,
// with the slot's bytes checked; cut, delete, fill and replace, each undone
// and redone; the clipboard between two windows and a foreign text refused;
// the same edits at every zoom; the grid's screen lines; the zoom
// remembered and centred on the pointer; the keyboard cursor.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>

#include "editor/editing_tools.h"
#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "rom/object_table.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;
using test::TempFile;

// Level 1: tile 0 everywhere but a wall of tile 9 down column 5 and the
// numbers 20 + (c + r) % 8 in the 4 x 3 block at 1, 1 (so not 0 or 9);
// level 2: tile 1 everywhere; level 3, vertical: tile 2 everywhere. The
// player stands at 3, 2 of level 1.
LevelTileBuffer FirstMap() {
  LevelTileBuffer tiles{};
  for (int r = 0; r < 15; ++r) tiles[static_cast<std::size_t>(5 + 32 * r)] = 9;
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 4; ++c) tiles[static_cast<std::size_t>(c + 32 * r)] = static_cast<std::uint8_t>(20 + (c + r) % 8);
  }
  return tiles;
}

Bytes ToolsImage() {
  ImageBuilder image(kImageSize, 11);
  LevelObjectBuffer objects{};
  objects[kObjectTable[0].offset] = 3;
  objects[kObjectTable[0].offset + 1] = 2;
  image.levelTiles(0, FirstMap()).levelObjects(0, objects);
  for (int level = 1; level < 3; ++level) {
    LevelTileBuffer tiles;
    tiles.fill(static_cast<std::uint8_t>(level));
    LevelObjectBuffer none{};
    none[kOrientationByte] = static_cast<std::uint8_t>(level == 2 ? 1 : 0);
    image.levelTiles(level, tiles).levelObjects(level, none);
  }
  return image.bytes();
}

class ToolsWindowTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    openImage(ToolsImage());
    QApplication::clipboard()->clear();
  }
  EditorTools& tools() { return *form->tools; }
  int zoom() { return tools().zoom(); }
  // The middle of a cell, in the canvas widget's pixels at the zoom.
  QPointF at(int column, int row) { return {(16.0 * column + 8) * zoom(), (16.0 * row + 8) * zoom()}; }
  void drag(int c1, int r1, int c2, int r2, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    press(form->PicEditing, Qt::LeftButton, at(c1, r1), modifiers);
    move(form->PicEditing, at(c2, r2));
    release(form->PicEditing, Qt::LeftButton, at(c2, r2));
  }
  void clickAt(int column, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    press(form->PicEditing, Qt::LeftButton, at(column, row), modifiers);
    release(form->PicEditing, Qt::LeftButton, at(column, row));
  }
  LevelTileBuffer tiles() const { return form->session.level().LevelTiles; }
  bool mapShowsLevelTiles() const {
    const int w = form->session.level().RowWidth;
    for (int p = 0; p < kLevelTileCount; ++p) {
      // The player at 3, 2 covers its cell and the lower half of the one above.
      const bool player = form->session.level().LevelObjects[kObjectTable[0].offset] == 3 &&
                          form->session.level().LevelObjects[kObjectTable[0].offset + 1] == 2;
      if (player && p % w == 3 && (p / w == 2 || p / w == 1)) continue;
      if (!cellShowsTile(p % w, p / w, form->session.level().LevelTiles[static_cast<std::size_t>(p)])) return false;
    }
    return true;
  }
  QString status() const { return form->Label1->text(); }
  // Straight to the palette and the preview, wherever the zoom has moved
  // them on the screen (a fractional point goes to the widget itself).
  void pickTileAnywhere(int tile) {
    click(form->PicTileBox, Qt::LeftButton, {18.0 * (tile % 16) + 8.5, 18.0 * (tile / 16) + 8.5});
  }
  void pickObjectAnywhere(int object) {
    form->VScroll1->setValue(object);
    click(form->PicSprite, Qt::LeftButton, {4.5, 4.5});
  }
};

TEST_F(ToolsWindowTest, ACopyPastedIntoTheNextLevelsIsSavedIntoTheirSlotsClippedAtTheEdge) {
  key(Qt::Key_R);
  drag(2, 1, 4, 2);  // 3 x 2 cells
  ASSERT_TRUE(form->session.selection());
  EXPECT_EQ(*form->session.selection(), (CellRect{2, 1, 3, 2}));
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "23,24,25\n24,25,26\n");
  EXPECT_EQ(status(), "Copied 3 x 2 cells; objects are not copied (1 in the selection)");

  struct Step {
    int column, row;        // where the paste's top-left cell goes
    int rowWidth;           // of the level pasted into
    std::vector<int> cells; // the cells it lands on, row by row
    bool clipped;
  };
  const Step steps[] = {
      {10, 4, 32, {138, 139, 140, 170, 171, 172}, false},
      {14, 28, 16, {462, 463, 478, 479}, true},  // the vertical level: one column falls off the map
  };
  const std::uint8_t block[] = {23, 24, 25, 24, 25, 26};
  for (int level = 1; level <= 2; ++level) {
    const Step& s = steps[level - 1];
    key(Qt::Key_PageUp);
    ASSERT_EQ(form->HScroll1->value(), level);
    ASSERT_EQ(form->session.level().RowWidth, s.rowWidth);
    const Bytes before = fileNow();
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(tools().pasting()) << status().toStdString();
    move(form->PicEditing, at(s.column, s.row));
    clickAt(s.column, s.row);
    EXPECT_FALSE(tools().pasting());
    EXPECT_EQ(status().contains("clipped at the map's edge"), s.clipped) << status().toStdString();
    clickButton(form->Command3);
    ASSERT_EQ(status(), "Saved!");
    Bytes expected = before;
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
      const int p = s.cells[i];
      const int dc = p % s.rowWidth - s.column;
      const int dr = p / s.rowWidth - s.row;
      expected[TileMapOffset(level) + static_cast<std::size_t>(p)] = block[dr * 3 + dc];
    }
    EXPECT_EQ(fileNow(), expected) << "level " << level + 1 << ": its slot holds the pasted cells and nothing else changed";
    EXPECT_TRUE(mapShowsLevelTiles());
  }
}

TEST_F(ToolsWindowTest, EveryEditIsOneStepUndoneAndRedoneByKeys) {
  const LevelTileBuffer loaded = FirstMap();
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::vector<int> changed;  // positions that now hold `tile`
    int tile;
  };
  std::vector<int> leftOfWall, everyZero, corner;
  for (int p = 0; p < kLevelTileCount; ++p) {
    if (loaded[static_cast<std::size_t>(p)] != 0) continue;
    everyZero.push_back(p);
    if (p % 32 < 5) leftOfWall.push_back(p);
    if (p % 32 < 3 && p / 32 < 3) corner.push_back(p);
  }
  const Case cases[] = {
      {"Cut", [&] { key(Qt::Key_R); drag(1, 1, 2, 2); key(Qt::Key_X, Qt::ControlModifier); }, {33, 34, 65, 66}, 7},
      {"Delete", [&] { key(Qt::Key_R); drag(4, 3, 2, 3); key(Qt::Key_Delete); }, {98, 99, 100}, 7},
      {"Fill", [&] { key(Qt::Key_F); clickAt(0, 14); }, leftOfWall, 7},
      {"Fill", [&] { key(Qt::Key_F); clickAt(0, 14, Qt::ShiftModifier); }, everyZero, 7},
      {"Fill", [&] { key(Qt::Key_R); drag(0, 0, 2, 2); key(Qt::Key_F); clickAt(0, 0); }, corner, 7},
      {"Replace Tile", [&] { prompts.inputs.push_back("0 7"); form->tools->mnuReplaceTile->trigger(); }, everyZero, 7},
  };
  for (const Case& c : cases) {
    // Each case from the level as the file holds it, with no history: a
    // load over the last case's edits would be a step of its own.
    form->session.closeImage();
    ASSERT_TRUE(form->session.openImage(file->path()).ok());
    ASSERT_TRUE(form->session.loadLevel(0));
    form->RenderLevel();
    pickTile(c.tile);
    c.edit();
    LevelTileBuffer want = loaded;
    for (int p : c.changed) want[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(c.tile);
    EXPECT_EQ(tiles(), want) << c.name << ": " << status().toStdString();
    EXPECT_TRUE(mapShowsLevelTiles()) << c.name;
    EXPECT_EQ(form->mnuUndo->text(), QString("Undo ") + c.name);
    EXPECT_EQ(form->session.history().size(), 1u) << c.name << " is one step";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tiles(), loaded) << c.name;
    EXPECT_TRUE(mapShowsLevelTiles()) << c.name;
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tiles(), want) << c.name;
    EXPECT_TRUE(mapShowsLevelTiles()) << c.name;
    key(Qt::Key_Escape);
    key(Qt::Key_B);
  }
  ASSERT_FALSE(prompts.asked.empty());
  EXPECT_EQ(prompts.asked.back().title, "Replace Tile");
}

TEST_F(ToolsWindowTest, TheClipboardCarriesCellsToAnotherWindowAndRefusesOtherText) {
  key(Qt::Key_R);
  drag(2, 1, 3, 3);  // holds the player at 3, 2
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(status(), "Copied 2 x 3 cells; objects are not copied (1 in the selection)");

  {
    TempFile otherImage(ToolsImage(), "other.nes");
    test::ScriptedPrompts otherPrompts;
    Form1 other(otherPrompts);
    other.show();
    ASSERT_TRUE(other.openRomFile(QString::fromStdString(otherImage.path())).ok());
    other.HScroll1->setValue(1);
    ASSERT_EQ(other.session.level().RowWidth, 32);
    other.tools->mnuPaste->trigger();
    ASSERT_TRUE(other.tools->pasting());
    QTest::mouseClick(other.PicEditing, Qt::LeftButton, {}, QPoint(16 * 20 + 8, 16 * 5 + 8));
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(other.session.level().LevelTiles[static_cast<std::size_t>(20 + c + 32 * (5 + r))],
                  FirstMap()[static_cast<std::size_t>(2 + c + 32 * (1 + r))]);
      }
    }
  }
  form->activateWindow();
  QApplication::processEvents();

  // Text that is no block of cells: refused, and the next press paints.
  QApplication::clipboard()->setText("Dear diary, today I drew a level.");
  const LevelTileBuffer before = tiles();
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(tools().pasting());
  EXPECT_TRUE(status().startsWith("The clipboard holds no cells to paste")) << status().toStdString();
  EXPECT_EQ(tiles(), before);
  key(Qt::Key_B);
  pickTile(7);
  clickAt(10, 10);
  EXPECT_EQ(tiles()[10 + 32 * 10], 7);
}

TEST_F(ToolsWindowTest, AStrokeAFillAndAPlacementLandInTheSameCellsAtEveryZoom) {
  std::optional<LevelTileBuffer> firstTiles;
  std::optional<LevelObjectBuffer> firstObjects;
  for (int z : {1, 2, 3}) {
    ASSERT_TRUE(form->session.loadLevel(0));
    form->RenderLevel();
    key(Qt::Key_0, Qt::ControlModifier);
    for (int i = 1; i < z; ++i) key(Qt::Key_Equal, Qt::ControlModifier);
    ASSERT_EQ(zoom(), z);
    ASSERT_EQ(form->PicEditing->size(), QSize(512 * z, 240 * z));
    if (z > 1) {
      EXPECT_EQ(form->Label1->text(), QString("Zoom %1x").arg(z));
    }
    key(Qt::Key_B);
    pickTileAnywhere(12);
    drag(0, 0, 2, 0);
    press(form->PicEditing, Qt::LeftButton, {(16.0 * 1 + 15.75) * z, (16.0 * 4 + 0.25) * z});  // the cell's edges
    release(form->PicEditing, Qt::LeftButton, {(16.0 * 1 + 15.75) * z, (16.0 * 4 + 0.25) * z});
    key(Qt::Key_F);
    pickTileAnywhere(13);
    clickAt(4, 8);
    pickObjectAnywhere(0);
    clickAt(6, 1);
    EXPECT_EQ(form->session.level().LevelObjects[kObjectTable[0].offset], 6) << z;
    EXPECT_EQ(form->session.level().LevelObjects[kObjectTable[0].offset + 1], 1) << z;
    EXPECT_EQ(tiles()[1 + 32 * 4], 12) << z;
    if (!firstTiles) {
      firstTiles = tiles();
      firstObjects = form->session.level().LevelObjects;
    } else {
      EXPECT_EQ(tiles(), *firstTiles) << "at " << z << "x";
      EXPECT_EQ(form->session.level().LevelObjects, *firstObjects) << "at " << z << "x";
    }
  }
  // The controls around the canvas made room for it, and back at 1x every
  // one is where it was.
  EXPECT_GE(form->PicTileBox->y(), form->PicEditing->y() + form->PicEditing->height());
  key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(form->PicTileBox->pos(), QPoint(280, 264));
  EXPECT_EQ(form->Command1->pos(), QPoint(0, 288));
  EXPECT_EQ(form->Label1->pos(), QPoint(8, 568));
  EXPECT_EQ(form->client->size(), QSize(581, 588));
  EXPECT_EQ(form->centralWidget(), form->client);
}

TEST_F(ToolsWindowTest, TheGridMarksWhereAScreenEndsInEitherOrientation) {
  struct Case {
    int level;
    QPoint onLine, offLine;  // canvas pixels
  };
  const Case cases[] = {
      {0, {256, 100}, {128, 100}},  // a horizontal level: after 16 columns
      {2, {100, 240}, {100, 128}},  // a vertical one: after 15 rows
  };
  EXPECT_FALSE(tools().gridShown()) << "off by default";
  key(Qt::Key_G, Qt::ControlModifier);
  ASSERT_TRUE(tools().gridShown());
  for (const Case& c : cases) {
    form->HScroll1->setValue(c.level);
    QApplication::processEvents();
    for (int z : {1, 2}) {
      key(Qt::Key_0, Qt::ControlModifier);
      if (z == 2) key(Qt::Key_Equal, Qt::ControlModifier);
      const QImage shown = form->PicEditing->grab().toImage();
      const auto red = [&](QPoint onScreen) {
        const QRgb pixel = shown.pixel(onScreen);
        return qRed(pixel) > 150 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
      };
      // Two pixels of the screen wide, either side of the edge.
      const QPoint across(c.onLine.x() == 256 ? 1 : 0, c.onLine.y() == 240 ? 1 : 0);
      EXPECT_TRUE(red(c.onLine * z)) << c.level << " at " << z;
      EXPECT_TRUE(red(c.onLine * z - across)) << c.level << " at " << z;
      EXPECT_FALSE(red(c.onLine * z + across)) << c.level << " at " << z;
      EXPECT_FALSE(red(c.offLine * z)) << c.level << " at " << z;
    }
  }
  key(Qt::Key_G, Qt::ControlModifier);
  key(Qt::Key_0, Qt::ControlModifier);
  // Without the grid the screen shows the surface alone.
  const QImage plain = form->PicEditing->grab().toImage();
  EXPECT_EQ(plain.pixel(100, 240) & 0xFFFFFF, form->session.canvases().PicEditing.pixel(100, 240));
}

TEST_F(ToolsWindowTest, CtrlWheelZoomsAboutThePointerAndTheZoomIsRemembered) {
  TempFile place(Bytes{}, "trinket.conf");
  form->tools->useSettings(std::make_unique<QSettings>(QString::fromStdString(place.path()), QSettings::IniFormat));
  const QPointF canvasPoint(150, 60);  // near enough to the corner for the view to scroll to it
  const QPoint before = form->PicEditing->mapTo(form.get(), canvasPoint.toPoint());
  QWheelEvent wheel(canvasPoint, form->PicEditing->mapToGlobal(canvasPoint), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form->PicEditing, &wheel);
  QApplication::processEvents();
  ASSERT_EQ(zoom(), 2);
  ASSERT_NE(tools().scrollArea(), nullptr);
  const QPoint after = form->PicEditing->mapTo(form.get(), (canvasPoint * 2).toPoint());
  EXPECT_LE((after - before).manhattanLength(), 2)
      << "the point under the pointer stays under it: " << before.x() << "," << before.y() << " -> " << after.x() << ","
      << after.y() << " scrolled " << tools().scrollArea()->horizontalScrollBar()->value() << "/"
      << tools().scrollArea()->horizontalScrollBar()->maximum() << ", "
      << tools().scrollArea()->verticalScrollBar()->value() << "/" << tools().scrollArea()->verticalScrollBar()->maximum()
      << " window " << form->width() << "x" << form->height();

  // Another window with the same settings starts at the same zoom.
  test::ScriptedPrompts otherPrompts;
  Form1 other(otherPrompts);
  other.tools->useSettings(std::make_unique<QSettings>(QString::fromStdString(place.path()), QSettings::IniFormat));
  EXPECT_EQ(other.tools->zoom(), 2);
  EXPECT_EQ(other.PicEditing->size(), QSize(513 * 2, 241 * 2));
}

TEST_F(ToolsWindowTest, TheKeyboardCursorPaintsSelectsAndPlaces) {
  form->PicEditing->setFocus(Qt::TabFocusReason);
  pickTile(30);
  form->PicEditing->setFocus(Qt::TabFocusReason);
  for (Qt::Key k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down}) key(k);
  EXPECT_EQ(tools().cursorCell(), QPoint(3, 2));
  EXPECT_EQ(status(), "row 2, column 3: tile 19; Player here");
  EXPECT_EQ(form->PicEditing->accessibleDescription(), status());
  key(Qt::Key_Left);
  key(Qt::Key_Space);
  EXPECT_EQ(tiles()[2 + 32 * 2], 30);
  EXPECT_EQ(form->mnuUndo->text(), "Undo Paint");
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(tiles()[2 + 32 * 3], 30);

  key(Qt::Key_Right, Qt::ShiftModifier);
  key(Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_TRUE(form->session.selection());
  EXPECT_EQ(*form->session.selection(), (CellRect{2, 3, 3, 1}));

  // Ctrl+Space on the player picks it; arrows take it to its new cell and
  // Ctrl+Space puts it there.
  key(Qt::Key_Escape);
  key(Qt::Key_Up);
  key(Qt::Key_Left);
  ASSERT_EQ(tools().cursorCell(), QPoint(3, 2));
  key(Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(form->session.level().PlacingObject);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Space, Qt::ControlModifier);
  EXPECT_FALSE(form->session.level().PlacingObject);
  EXPECT_EQ(form->session.level().LevelObjects[kObjectTable[0].offset], 3);
  EXPECT_EQ(form->session.level().LevelObjects[kObjectTable[0].offset + 1], 4);
  EXPECT_EQ(form->mnuUndo->text(), "Undo Place Player");

  // On the palette the arrows move the selected tile.
  form->PicTileBox->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Right);
  EXPECT_EQ(form->session.level().SelectedTile, 31);
  key(Qt::Key_Down);
  EXPECT_EQ(form->session.level().SelectedTile, 47);
  EXPECT_EQ(form->PicTileBox->accessibleDescription(), "tile 2F, used 0 times in this level");
}

}  // namespace
}  // namespace trinket
