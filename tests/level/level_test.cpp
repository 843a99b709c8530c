// The editing rules of the level in memory, with no window: which cell a
// point names, painting, the palette, picking and placing objects, and item
// types.
#include "level/level.h"

#include <gtest/gtest.h>

#include "rom/object_table.h"

namespace trinket {
namespace {

// The orientation byte goes in before layOut, since the layout is what makes cells available and
// it has to be made for the orientation under test.
Level LaidOut(std::uint8_t orientation) {
  Level level;
  level.LevelObjects[kOrientationByte] = orientation;
  level.layOut();
  return level;
}

TEST(LevelCells, PointsFloorToCellsAndOnlyCellsOfTheMapCount) {
  struct Case {
    std::uint8_t orientation;
    double x, y;
    bool onMap;
    int column, row, position;
  };
  // Both shapes hold 480 cells of 16 by 16 pixels: 32 columns by 15 rows for orientation 0, 16 by
  // 30 otherwise. A position is row times columns plus column, so the last cell is 14 * 32 + 31 =
  // 479 in one shape and 29 * 16 + 15 = 479 in the other.
  const Case cases[] = {
      {0, 0, 0, true, 0, 0, 0},
      {0, 15.99, 15.99, true, 0, 0, 0},
      {0, 16, 0, true, 1, 0, 1},
      {0, 0, 16, true, 0, 1, 32},       // horizontal: position 32 is column 0, row 1
      {1, 0, 32, true, 0, 2, 32},       // vertical: position 32 is column 0, row 2
      {2, 0, 32, true, 0, 2, 32},       // any orientation byte but 0 is vertical
      {0, 511.5, 239.5, true, 31, 14, 479},
      {1, 255.9, 479.9, true, 15, 29, 479},
      {0, -0.5, 8, false, 0, 0, 0},     // left of the map is column -1, not 0
      {0, 8, -0.01, false, 0, 0, 0},
      {0, 512, 8, false, 0, 0, 0},      // past the last column: no wrap into the next row
      {1, 256, 8, false, 0, 0, 0},
      {0, 8, 240, false, 0, 0, 0},
      {1, 8, 480, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Level level = LaidOut(c.orientation);
    const std::optional<MapCell> cell = level.cellAt(c.x, c.y);
    ASSERT_EQ(cell.has_value(), c.onMap) << c.x << "," << c.y << " orientation " << int(c.orientation);
    // Rows off the map stop here, so the zeros in their last three fields are never compared.
    if (!cell) continue;
    EXPECT_EQ(cell->column, c.column);
    EXPECT_EQ(cell->row, c.row);
    EXPECT_EQ(cell->position, c.position);
  }
  // This must floor, not truncate: -0.01 / 16 truncates to 0, which would turn a point left of the
  // map into column 0.
  EXPECT_EQ(Level::CellOf(-0.01), -1);
  EXPECT_EQ(Level::CellOf(-16), -1);
  EXPECT_EQ(Level::CellOf(-16.01), -2);
}

TEST(LevelCells, NothingIsACellBeforeTheFirstLayout) {
  Level level;
  EXPECT_FALSE(level.cellAt(8, 8));
  EXPECT_FALSE(level.tileAt(8, 8));
  // The stroke is started so that the refusal comes from the missing layout, not from a missing
  // stroke.
  level.startPainting();
  EXPECT_FALSE(level.paintAt(8, 8));
  EXPECT_EQ(level.LevelTiles, LevelTileBuffer{});
}

TEST(LevelPainting, PaintsOnlyWhilePaintingAndOnlyTheCellUnderThePoint) {
  Level level = LaidOut(0);
  level.SelectedTile = 0x3D;
  EXPECT_FALSE(level.paintAt(40, 40)) << "no stroke yet";
  level.startPainting();
  const std::optional<MapCell> cell = level.paintAt(40, 40);
  ASSERT_TRUE(cell);
  // 40 / 16 floors to 2 for both column and row, which gives position 66 on a map 32 columns wide.
  EXPECT_EQ(cell->position, 2 + 32 * 2);
  EXPECT_FALSE(level.paintAt(-1, 40)) << "outside the map while the stroke goes on";
  level.stopPainting();
  // 56 falls in column 3, not painted before, so a write after the stroke's end would show in the
  // whole-buffer comparison below.
  EXPECT_FALSE(level.paintAt(56, 40));
  LevelTileBuffer expected{};
  expected[2 + 32 * 2] = 0x3D;
  EXPECT_EQ(level.LevelTiles, expected);
  EXPECT_EQ(level.tileAt(40, 40), 0x3D);
}

TEST(LevelPalette, PressesOnTheGridSelectAndTheHoverNumberIsUnbounded) {
  Level level;
  // Palette cells are 18 pixels apart, 16 to a row. The point is (251, 71): column 13, row 3, so
  // the number is 3 * 16 + 13 = 61, or 0x3D.
  EXPECT_TRUE(level.selectTileAt(18 * 13 + 17, 18 * 3 + 17)) << "a gap pixel belongs to its cell";
  EXPECT_EQ(level.SelectedTile, 0x3D);
  EXPECT_FALSE(level.selectTileAt(288, 10)) << "the last pixel column lies outside the grid";
  EXPECT_FALSE(level.selectTileAt(10, 288));
  EXPECT_FALSE(level.selectTileAt(-1, 10));
  EXPECT_EQ(level.SelectedTile, 0x3D) << "a press off the grid keeps the selection";
  // Without bounds the hover number is ambiguous: x = 288 gives 16, the same as the first cell of
  // row 1. That is why selectTileAt has to check the grid itself.
  EXPECT_EQ(Level::PaletteNumberAt(288, 0), 16);
  EXPECT_EQ(Level::PaletteNumberAt(0, 288), 256);
  EXPECT_EQ(Level::PaletteNumberAt(-1, 0), -1);
}

constexpr int kPlayer = 0, kGreyEnemy1 = 1, kTrinket1 = 8, kItem1 = 16;

// Writes the record directly, column byte first and row byte second, without going through a pick.
void Put(Level& level, int object, int column, int row) {
  level.LevelObjects[kObjectTable[object].offset] = static_cast<std::uint8_t>(column);
  level.LevelObjects[kObjectTable[object].offset + 1] = static_cast<std::uint8_t>(row);
}

TEST(LevelObjects, ARightPressPicksTheFirstObjectInListOrderOnItsOwnCell) {
  Level level = LaidOut(0);
  // All objects first go to a far corner, because at their default 0, 0 they would share one cell
  // and hide which object a press finds.
  for (int k = 0; k < kObjectCount; ++k) Put(level, k, 30, 14);
  Put(level, kTrinket1, 4, 4);
  Put(level, kItem1, 4, 4);
  // This object comes before the other two in the list and stands one row lower. If its upper half
  // counted, the press on row 4 would pick it instead.
  Put(level, kGreyEnemy1, 4, 5);

  EXPECT_FALSE(level.pickAt(4 * 16 + 8, 3 * 16 + 8)) << "a character's upper half does not count";
  EXPECT_FALSE(level.PlacingObject);
  EXPECT_TRUE(level.pickAt(4 * 16 + 8, 4 * 16 + 8));
  EXPECT_EQ(level.PickedOffset, kObjectTable[kTrinket1].offset) << "the first of the two on that cell";
  EXPECT_TRUE(level.PlacingObject);

  // A press on no object keeps the pending pick, also on a cell that shares
  // its column with one object and its row with others.
  EXPECT_TRUE(level.pickAt(4 * 16 + 8, 14 * 16 + 8));
  // The result of pickAt tells whether a pick is pending, not whether this press hit: the first
  // miss above gave false, this one gives true.
  EXPECT_EQ(level.PickedOffset, kObjectTable[kTrinket1].offset);
  EXPECT_TRUE(level.pickAt(30 * 16 + 8, 4 * 16 + 8));
  EXPECT_EQ(level.PickedOffset, kObjectTable[kTrinket1].offset);

  // Absent objects stand at 0, 0 and are picked there.
  Level other = LaidOut(0);
  for (int k = 0; k < kObjectCount; ++k) Put(other, k, 9, 9);
  Put(other, 3, 0, 0);
  EXPECT_TRUE(other.pickAt(1, 1));
  EXPECT_EQ(other.PickedOffset, kObjectTable[3].offset);
}

TEST(LevelObjects, PlacingWritesTheCellBytesAndEndsThePick) {
  Level level = LaidOut(1);
  level.pickFromList(kItem1);
  ASSERT_TRUE(level.PlacingObject);
  EXPECT_EQ(level.pickedCell(), 0);
  // A vertical map has 16 columns, so one row up from cell 0 is 0 - 16.
  EXPECT_EQ(level.cellAbovePicked(), -16) << "the cell above row 0 is negative";
  level.startPainting();

  // The refused press keeps the pick but still ends the stroke started above.
  EXPECT_FALSE(level.placeAt(-3, 50)) << "a point left of the canvas names no cell";
  EXPECT_TRUE(level.PlacingObject);
  EXPECT_FALSE(level.Painting);

  EXPECT_TRUE(level.placeAt(16 * 40 + 3, 16 * 7 + 15.5)) << "cells past the map are still cells";
  EXPECT_FALSE(level.PlacingObject);
  EXPECT_EQ(level.PickedOffset, 0);
  EXPECT_EQ(level.LevelObjects[34], 40);
  EXPECT_EQ(level.LevelObjects[35], 7);

  level.pickFromList(kPlayer);
  // 4096 / 16 = 256 would wrap to column 0 in a byte. The refusal leaves the pick pending, so the
  // next call can place without picking again.
  EXPECT_FALSE(level.placeAt(16 * 256, 0)) << "column 256 does not fit the byte";
  EXPECT_TRUE(level.placeAt(16 * 255 + 1, 0));
  EXPECT_EQ(level.LevelObjects[2], 255);
}

TEST(LevelObjects, OnlyItemsStoreATypeAndOnlyTypesTheSelectorOffers) {
  Level level;
  // Written straight into the buffer, since storeItemType would refuse 200; itemType must still
  // report such a value unchanged.
  level.LevelObjects[ItemTypeOffset(17)] = 200;
  EXPECT_FALSE(level.itemTypeFitsSelector(17));
  EXPECT_EQ(level.itemType(17), 200);
  const LevelObjectBuffer before = level.LevelObjects;
  EXPECT_FALSE(level.storeItemType(kPlayer, 3));
  // 15 is the last index before the first item, and 10 is the first type past the range 0 to 9.
  EXPECT_FALSE(level.storeItemType(15, 3));
  EXPECT_FALSE(level.storeItemType(17, 10));
  EXPECT_FALSE(level.storeItemType(17, -1));
  EXPECT_EQ(level.LevelObjects, before);
  EXPECT_TRUE(level.storeItemType(17, 9));
  EXPECT_EQ(level.LevelObjects[40], 9);
  EXPECT_EQ(level.LevelObjects[41], 0) << "the fourth byte is never touched";
}

}  // namespace
}  // namespace trinket
