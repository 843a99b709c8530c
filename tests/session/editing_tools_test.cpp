// The session's editing tools: each edit one step of the history, undone
// and redone with the canvas drawn as a fresh render of the bytes would
// draw it; the selection and what forgets it; pastes across orientations.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/level_renderer.h"
#include "rom/object_table.h"
#include "session/editing_session.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::ImageBuilder;
using test::TempFile;

// Level 1 horizontal, level 2 vertical; the maps hold i % 5 in cell i (so
// (column + 2 * row) % 5 in a horizontal one; 10 of the 12 cells of the
// rectangle 1, 1, 4 x 3 hold a tile other than 4), and
// the player stands at 3, 2 in both.
test::Bytes ToolsImage() {
  ImageBuilder image(kImageSize, 5);
  LevelTileBuffer tiles;
  for (int i = 0; i < kLevelTileCount; ++i) tiles[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 5);
  // The loop index doubles as the orientation byte: slot 0 gets 0 and is laid out 32 cells wide,
  // slot 1 gets 1 and is laid out 16 wide, from the same 480 tiles.
  for (int level = 0; level < 2; ++level) {
    LevelObjectBuffer objects{};
    objects[kOrientationByte] = static_cast<std::uint8_t>(level);
    objects[kObjectTable[0].offset] = 3;
    objects[kObjectTable[0].offset + 1] = 2;
    image.levelTiles(level, tiles).levelObjects(level, objects);
  }
  return image.bytes();
}

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = std::make_unique<TempFile>(ToolsImage());
    session = std::make_unique<EditingSession>();
    ASSERT_TRUE(session->openImage(file->path()).ok());
    session->reloadGraphics();
    load(0);
  }
  // The canvas checks need the level drawn, so each load is followed by a full render.
  void load(int slot) {
    ASSERT_TRUE(session->loadLevel(slot));
    session->renderLevel(true);
  }
  const LevelTileBuffer& tiles() const { return session->level().LevelTiles; }

  // The canvas shows what a fresh render of the bytes in memory shows.
  void expectCanvasFollowsTheBytes(const char* when) {
    // Starts as a copy to get the canvas's size; the map is drawn over it first and the objects on
    // top, so a pixel that a tool failed to redraw differs from it. The ASSERT stops at the first
    // such pixel.
    Surface fresh = session->canvases().PicEditing;
    DrawLevelMap(fresh, tiles(), session->level().RowWidth, session->canvases().PicTiles);
    DrawLevelObjects(fresh, session->level().LevelObjects, session->canvases().PicSprites);
    for (int y = 0; y < fresh.height(); ++y) {
      for (int x = 0; x < fresh.width(); ++x) {
        ASSERT_EQ(session->canvases().PicEditing.pixel(x, y), fresh.pixel(x, y)) << when << " at " << x << "," << y;
      }
    }
  }

  std::unique_ptr<TempFile> file;
  std::unique_ptr<EditingSession> session;
};

TEST_F(ToolsTest, EachToolIsOneStepThatUndoesAndRedoesWithTheCanvas) {
  struct Case {
    const char* name;
    std::function<int(EditingSession&)> edit;
    int changed;
  };
  // `changed` counts cells whose tile really differs. Cut and Delete leave the chosen tile 4, so
  // the two cells of the rectangle already holding 4 do not count; no cell holds 7 before the
  // paste. Fill replaces the 2 at column 3, row 2 and Replace Tile the 1s, 480 / 5 = 96 cells
  // each. Neighbouring cells never hold equal tiles here, so 96 also shows that fillAt with true
  // reaches cells that do not touch.
  const Case cases[] = {
      {"Cut", [](EditingSession& s) { s.selectCells({1, 1, 4, 3}); return s.cutSelection(); }, 10},
      {"Delete", [](EditingSession& s) { s.selectCells({1, 1, 4, 3}); return s.deleteSelection(); }, 10},
      {"Paste", [](EditingSession& s) { return s.pasteBlock(CellBlock{2, 2, {7, 7, 7, 7}}, 3, 2).changed; }, 4},
      {"Fill", [](EditingSession& s) { return s.fillAt(3, 2, true); }, kLevelTileCount / 5},
      {"Replace Tile", [](EditingSession& s) { return s.replaceTile(1, 9, false); }, kLevelTileCount / 5},
  };
  for (const Case& c : cases) {
    // Each case from the level as the file holds it, with no history: a
    // load over the last case's edits would be a step of its own.
    session->closeImage();
    ASSERT_TRUE(session->openImage(file->path()).ok());
    load(0);
    session->chooseTile(4);
    const LevelTileBuffer before = tiles();
    EXPECT_EQ(c.edit(*session), c.changed) << c.name;
    const LevelTileBuffer after = tiles();
    // Without a real change the comparisons after undo and redo would hold even if both did
    // nothing.
    ASSERT_NE(after, before) << c.name;
    ASSERT_NE(session->history().nextUndo(), nullptr) << c.name;
    EXPECT_EQ(StepName(*session->history().nextUndo()), c.name);
    EXPECT_EQ(session->history().size(), 1u) << c.name << " is one step";
    expectCanvasFollowsTheBytes(c.name);

    const std::optional<AppliedStep> undone = session->undo(true);
    ASSERT_TRUE(undone) << c.name;
    EXPECT_EQ(undone->name, c.name);
    EXPECT_EQ(tiles(), before) << c.name;
    expectCanvasFollowsTheBytes(c.name);
    ASSERT_TRUE(session->redo(true));
    EXPECT_EQ(tiles(), after) << c.name;
    expectCanvasFollowsTheBytes(c.name);
  }
}

TEST_F(ToolsTest, AnEditThatChangesNoCellIsNoStep) {
  // The chosen tile 0 equals what cell 0 holds, so cut, fill and paste would each write back the
  // same value, as would replacing 3 by 3.
  session->chooseTile(0);
  session->selectCells({0, 0, 1, 1});  // cell 0 holds 0
  EXPECT_EQ(session->cutSelection(), 0);
  EXPECT_EQ(session->fillAt(0, 0, false), 0);
  EXPECT_EQ(session->replaceTile(3, 3, false), 0);
  EXPECT_EQ(session->pasteBlock(CellBlock{1, 1, {0}}, 0, 0).changed, 0);
  EXPECT_FALSE(session->history().canUndo());
}

TEST_F(ToolsTest, TheSelectionBoundsFillReplaceAndCopyAndALoadForgetsIt) {
  EXPECT_EQ(session->copySelection(), CellBlock{});
  EXPECT_EQ(session->replaceTile(1, 9, true), 0) << "no selection, nothing to replace in";
  // The rectangle covers columns and rows -4 to 1, of which 0 and 1 lie on the map.
  session->selectCells({-4, -4, 6, 6});
  ASSERT_TRUE(session->selection());
  EXPECT_EQ(*session->selection(), (CellRect{0, 0, 2, 2})) << "cut to the map";
  session->selectCells({30, 0, 2, 15});
  EXPECT_EQ(session->replaceTile(0, 9, true), 6) << "columns 30 and 31 hold 0 in rows 0, 5, 10 and 2, 7, 12";
  session->chooseTile(8);
  // Column 31, row 1 holds (31 + 2) % 5 = 3. The same pattern goes on outside the selection, so a
  // count of 6 shows the fill stopping at its edge.
  EXPECT_EQ(session->fillAt(31, 1, true), 6) << "the tile 3s of the selection, rows 4, 9, 14 and 1, 6, 11";
  EXPECT_EQ(session->fillAt(0, 0, false), 0) << "a press outside the selection fills nothing";
  const CellBlock copied = session->copySelection();
  EXPECT_EQ(copied.width, 2);
  EXPECT_EQ(copied.height, 15);

  // The player at 3, 2 is outside columns 30 and 31.
  EXPECT_EQ(session->objectsInSelection(), 0);
  session->selectAll();
  EXPECT_EQ(*session->selection(), (CellRect{0, 0, 32, 15}));
  EXPECT_EQ(session->objectsInSelection(), 1) << "the player; absent objects are no objects";
  session->selectNone();
  EXPECT_FALSE(session->selection());
  session->selectCells({32, 0, 3, 3});
  EXPECT_FALSE(session->selection()) << "nothing of it on the map";

  session->selectAll();
  load(1);
  EXPECT_FALSE(session->selection()) << "another level, perhaps of the other orientation";
}

TEST_F(ToolsTest, AHorizontalBlockPastedIntoAVerticalLevelIsClipped) {
  session->selectAll();
  const CellBlock whole = session->copySelection();
  load(1);
  session->chooseTile(0);
  session->selectAll();
  session->deleteSelection();  // every cell 0
  session->selectNone();
  // Keeps the copied size of 32 x 15 but sets each tile to 200, so that written cells stand out
  // from the 0s. From column 2 and row 20 on, a 16 x 30 map has room for 14 x 10, or 140 cells,
  // and each of them changes.
  const EditingSession::PasteOutcome pasted = session->pasteBlock(
      CellBlock{whole.width, whole.height, std::vector<std::uint8_t>(whole.tiles.size(), 200)}, 2, 20);
  EXPECT_TRUE(pasted.clipped);
  EXPECT_EQ(pasted.cellsOnMap, (16 - 2) * (30 - 20));
  EXPECT_EQ(pasted.changed, pasted.cellsOnMap);
  for (int p = 0; p < kLevelTileCount; ++p) {
    const bool inside = p % 16 >= 2 && p / 16 >= 20;
    EXPECT_EQ(tiles()[static_cast<std::size_t>(p)], inside ? 200 : 0) << p;
  }
  expectCanvasFollowsTheBytes("a clipped paste");
}

TEST_F(ToolsTest, AToolEndsAStrokeInProgressAsItsOwnStep) {
  session->chooseTile(4);
  session->startStroke();
  // Pixels here, cells in fillAt: 8, 8 is the middle of cell 0, 0, which turns from 0 to 4. The
  // stroke is still open when the fill comes, and it becomes the older of the two steps.
  session->paintAt(8, 8);
  EXPECT_GT(session->fillAt(10, 10, false), 0);
  EXPECT_FALSE(session->level().Painting);
  ASSERT_EQ(session->history().size(), 2u);
  EXPECT_EQ(StepName(*session->history().nextUndo()), "Fill");
}

}  // namespace
}  // namespace trinket
