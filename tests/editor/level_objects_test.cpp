// Level objects: drawing over the map, the object list, picking (from the
// list and by right press), placing, item types, and hiding them again.
#include <QApplication>
#include <QLabel>
#include <QScrollBar>

#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;

// Record offsets of the objects these tests move, from the core's table.
constexpr int kPlayer = kObjectTable[0].offset;
constexpr int kGreyEnemy1 = kObjectTable[1].offset;
// SampleRecord() gives this one a column past the map's right edge, to test that such an object
// isn't drawn.
constexpr int kGreenEnemy = kObjectTable[2].offset;
constexpr int kTrinket1 = kObjectTable[kFirstCollectible].offset;
// The four items lie 4 bytes apart, at 34, 38, 42 and 46; besides column and row each has a type
// byte and a fourth byte that the editor must leave alone.
constexpr int kItem1 = kObjectTable[kFirstItem].offset;
constexpr int kItem2 = kObjectTable[kFirstItem + 1].offset;
constexpr int kItem3 = kObjectTable[kFirstItem + 2].offset;
constexpr int kItem4 = kObjectTable[kFirstItem + 3].offset;

// Every sprite 2 x 3 cells, so each slot of the strip holds a picture of its
// own; level 0 horizontal with a few objects, level 1 with none.
Bytes ObjectImage(const LevelObjectBuffer& record) {
  ImageBuilder image(kImageSize, 33);
  image.distinctSprites();
  LevelTileBuffer tiles;
  // The cast wraps at 256, so cell 256 holds tile 0 again. Neighbouring cells still differ, which
  // lets cellIsMap() notice a cell drawn from the wrong position.
  for (int i = 0; i < kLevelTileCount; ++i) tiles[i] = static_cast<std::uint8_t>(i);
  image.levelTiles(0, tiles).levelObjects(0, record);
  // An all-zero record puts every object at (0, 0), which counts as absent. Level 1 therefore
  // starts with nothing placed, and a later non-zero byte can only come from a write.
  image.levelTiles(1, tiles).levelObjects(1, LevelObjectBuffer{});
  return image.bytes();
}

// Starts from zeros, so whatever is not placed below stays absent at (0, 0). Tests rely on the
// exact cells and types chosen here.
LevelObjectBuffer SampleRecord() {
  LevelObjectBuffer r{};
  // An object's record begins with its column byte, followed by its row byte.
  auto place = [&r](int offset, int c, int row) {
    r[offset] = static_cast<std::uint8_t>(c);
    r[offset + 1] = static_cast<std::uint8_t>(row);
  };
  place(kPlayer, 3, 0);             // row 0: only its lower 16 rows show
  place(kGreyEnemy1, 7, 4);
  // Column 40 in row 3 would be position 40 + 32 * 3 = 136, which is also cell (8, 4). If the
  // column were not checked, the sprite could turn up there, and the sweep in the first test would
  // find it.
  place(kGreenEnemy, 40, 3);  // outside the map
  place(kTrinket1, 5, 5);
  place(kItem1, 5, 5);            // shares the trinket's cell, drawn over it
  r[kItem1 + kItemTypeByte] = 2;
  place(kItem2, 9, 9);
  r[kItem2 + kItemTypeByte] = 6;              // never drawn
  place(kItem3, 12, 2);
  r[kItem3 + kItemTypeByte] = 12;             // beyond the selector's range
  // The sum is cut to a byte: 0xF0 + 34 = 274 is stored as 18, and the others become 22, 26 and
  // 30. Being non-zero and different, they reveal both a cleared byte and one copied from another
  // item.
  for (int item : {kItem1, kItem2, kItem3, kItem4}) r[item + kItemExtraByte] = static_cast<std::uint8_t>(0xF0 + item);
  return r;
}

class ObjectsTest : public EditorTest {
 protected:
  // The window exists once the base SetUp() has run; opening the image then shows level 0 with the
  // sample objects, the state the tests start from.
  void SetUp() override {
    EditorTest::SetUp();
    openImage(ObjectImage(SampleRecord()));
  }
  const Surface& canvas() const { return form->session.canvases().PicEditing; }
  const Surface& strip() const { return form->session.canvases().PicSprites; }
  // Whether the w x h block at canvas (x, y) shows rows from `row` of sprite s.
  bool showsSprite(int x, int y, int w, int h, int s, int row = 0) const {
    // Slot s of the strip starts at x = 16 * s. Sprite 19 from row 8, for example, is compared
    // with the strip from (304, 8).
    return blockEquals(canvas(), x, y, w, h, strip(), 16 * s, row);
  }
  // The fixed width of 32 makes this valid for horizontal levels only, which is what ObjectImage()
  // gives level 0. An object over any part of the cell makes it false.
  bool cellIsMap(int c, int r) const { return cellShowsTile(c, r, form->session.level().LevelTiles[c + 32 * r]); }
  QPointF cellCentre(int c, int r) const { return {16.0 * c + 8, 16.0 * r + 8}; }
};

TEST_F(ObjectsTest, ObjectsAreDrawnInListOrderOverTheMap) {
  EXPECT_TRUE(showsSprite(48, 0, 16, 16, 19, 8)) << "the player in row 0 from y = -8";
  // Cell (7, 4) starts at y = 64; a 24-row character is drawn 8 rows higher, from y = 56, so that
  // its feet end with the cell.
  EXPECT_TRUE(showsSprite(112, 56, 16, 24, 32)) << "a character covers half the cell above";
  EXPECT_TRUE(showsSprite(80, 80, 16, 16, 72)) << "the item drawn over the trinket";
  EXPECT_TRUE(cellIsMap(9, 9)) << "type 6 is not drawn";
  EXPECT_TRUE(cellIsMap(12, 2)) << "a type beyond the table is not drawn";
  // Sweeps the cells no object should touch, which also catches the green enemy if its column 40
  // wrapped into the map. Cell (7, 3) is left out because the character reaches into it.
  for (int p = 0; p < kLevelTileCount; ++p) {
    const int c = p % 32, r = p / 32;
    const bool covered = (c == 3 && r == 0) || (c == 7 && (r == 3 || r == 4)) || (c == 5 && r == 5);
    if (!covered) {
      EXPECT_TRUE(cellIsMap(c, r)) << c << "," << r;
    }
  }
  // The character's upper half takes only the lower 8 rows of the cell above.
  EXPECT_TRUE(blockEquals(canvas(), 112, 48, 16, 8, form->session.canvases().PicTiles, 16 * form->session.level().LevelTiles[7 + 32 * 3], 0));
}

TEST_F(ObjectsTest, ChoosingAnObjectShowsItsNameAndPreview) {
  // k is the position in the object list, sprite the strip slot the preview must match, and
  // itemSelector whether the type scroll bar is visible.
  struct Case {
    int k;
    const char* name;
    int sprite;
    bool itemSelector;
  };
  // Items 2 and 3 have types 6 and 12, for which no picture is drawn, so their preview falls back
  // to slot 0. Item 4 was never placed, yet its type 0 still gives slot 76.
  const Case cases[] = {{0, "Player", 19, false},     {5, "Enemy 5", 56, false},
                        {6, "Enemy 6", 80, false},     {7, "Enemy 7", 46, false},
                        {15, "Trinket 8", 66, false},     {16, "Misc. Item 1", 72, true},
                        {17, "Misc. Item 2", 0, true},    {18, "Misc. Item 3", 0, true},
                        {19, "Misc. Item 4", 76, true}};
  for (const Case& c : cases) {
    form->VScroll1->setValue(c.k);
    EXPECT_EQ(form->Label1->text(), c.name);
    EXPECT_EQ(form->PicSprite->size(), QSize(16, 24));
    EXPECT_TRUE(blockEquals(form->session.canvases().PicSprite, 0, 0, 16, 24, strip(), 16 * c.sprite, 0))
        << c.name;
    EXPECT_EQ(form->VScroll2->isVisible(), c.itemSelector) << c.name;
  }
  // Coming back from another item must reload the selector from the record: type 2 for the first
  // item.
  form->VScroll1->setValue(16);
  EXPECT_EQ(form->VScroll2->value(), 2);
  // The list runs from 0 to 19, so these are the first positions outside it at either end.
  EXPECT_EQ(form->SpriteDescription(20), "...");
  EXPECT_EQ(form->SpriteDescription(-1), "...");
}

TEST_F(ObjectsTest, PickFromTheListThenPlaceWithALeftPress) {
  form->VScroll1->setValue(16);
  click(form->PicSprite, Qt::LeftButton, {4, 4});
  EXPECT_EQ(form->Label1->text(), "Click to place sprite: 34");
  EXPECT_TRUE(form->session.level().PlacingObject);
  EXPECT_EQ(form->session.level().PickedOffset, 34);
  EXPECT_TRUE(cellIsMap(5, 5)) << "the picked item vanishes (with the trinket under it)";
  EXPECT_TRUE(cellIsMap(5, 4)) << "and the cell above is repainted too";

  // Tile 0x99 differs from what the cells used below hold, 0x4A at (10, 2) and 0x4B at (11, 2), so
  // a stray paint would change the copy taken here.
  const LevelTileBuffer tiles = form->session.level().LevelTiles;
  form->session.chooseTile(0x99);
  // The press stores the new cell and ends the pick at once; the picture follows only with the
  // redraw on release.
  press(form->PicEditing, Qt::LeftButton, cellCentre(10, 2));
  EXPECT_EQ(form->session.level().LevelObjects[kItem1], 10);
  EXPECT_EQ(form->session.level().LevelObjects[kItem1 + 1], 2);
  EXPECT_FALSE(form->session.level().PlacingObject);
  EXPECT_EQ(form->session.level().PickedOffset, 0);
  move(form->PicEditing, cellCentre(11, 2));
  EXPECT_EQ(form->session.level().LevelTiles, tiles) << "the placement paints no tile, nor does the drag after it";
  release(form->PicEditing, Qt::LeftButton, cellCentre(11, 2));
  EXPECT_TRUE(showsSprite(160, 32, 16, 16, 72)) << "the release draws it in its new cell";
  EXPECT_EQ(form->Label1->text(), "Click to place sprite: 34");
}

TEST_F(ObjectsTest, RightPressPicksTheFirstObjectOfTheCellInListOrder) {
  // Both the trinket and the first item are in this cell. The search goes by list order, not by
  // what is drawn on top, so the hidden trinket is picked.
  click(form->PicEditing, Qt::RightButton, cellCentre(5, 5));
  EXPECT_EQ(form->session.level().PickedOffset, kTrinket1) << "the trinket comes before the item";
  EXPECT_EQ(form->Label1->text(), "Click to place sprite: 18");
  EXPECT_TRUE(cellIsMap(5, 5));
  click(form->PicEditing, Qt::LeftButton, cellCentre(6, 6));
  EXPECT_EQ(form->session.level().LevelObjects[kTrinket1], 6);
  EXPECT_EQ(form->session.level().LevelObjects[kTrinket1 + 1], 6);

  // Only the object's own cell counts, not the half a character draws above.
  click(form->PicEditing, Qt::RightButton, cellCentre(7, 3));
  // Position 7 + 32 * 3 = 103 holds tile 103, so the text reads "Tile : 67".
  EXPECT_EQ(form->Label1->text(), "Tile : " + QString::number(form->session.level().LevelTiles[7 + 32 * 3], 16).toUpper());
  EXPECT_FALSE(form->session.level().PlacingObject);
}

TEST_F(ObjectsTest, RightPressOnTheTopLeftCellPicksTheFirstAbsentObject) {
  // Absent objects are stored at (0, 0), so a press there matches them. Player, grey and green
  // enemy have cells of their own, which leaves offset 8 as the first match.
  click(form->PicEditing, Qt::RightButton, cellCentre(0, 0));
  EXPECT_EQ(form->session.level().PickedOffset, 8) << "Orange Enemy, the first absent object";
  EXPECT_TRUE(form->session.level().PlacingObject);
}

TEST_F(ObjectsTest, RightPressOnAnEmptyCellKeepsAPendingPick) {
  click(form->PicEditing, Qt::RightButton, cellCentre(20, 10));
  EXPECT_EQ(form->Label1->text(), "Tile : " + QString::number(form->session.level().LevelTiles[20 + 32 * 10], 16).toUpper());
  EXPECT_FALSE(form->session.level().PlacingObject);

  click(form->PicEditing, Qt::RightButton, cellCentre(7, 4));
  ASSERT_EQ(form->session.level().PickedOffset, kGreyEnemy1);
  // With a pick pending, a press that finds no object leaves both the pick and its label as they
  // are, instead of showing the tile.
  click(form->PicEditing, Qt::RightButton, cellCentre(20, 10));
  EXPECT_EQ(form->session.level().PickedOffset, kGreyEnemy1);
  EXPECT_EQ(form->Label1->text(), "Click to place sprite: 4");
}

TEST_F(ObjectsTest, WithShowSpritesOffARightPressOnlyReadsTheTile) {
  // The box is clicked with the mouse because that also redraws the map; toggling by key does not.
  click(form->Check1, Qt::LeftButton, {5, 5});
  ASSERT_FALSE(form->Check1->isChecked());
  click(form->PicEditing, Qt::RightButton, cellCentre(7, 4));
  EXPECT_FALSE(form->session.level().PlacingObject);
  EXPECT_TRUE(form->Label1->text().startsWith("Tile : "));
}

TEST_F(ObjectsTest, PlacingInTheTopLeftCellMakesTheObjectAbsent) {
  form->VScroll1->setValue(1);
  click(form->PicSprite, Qt::LeftButton, {4, 4});
  // Storing (0, 0) is how an object is removed: it is no longer drawn, and the two cells the
  // character covered show the map again.
  click(form->PicEditing, Qt::LeftButton, cellCentre(0, 0));
  EXPECT_EQ(form->session.level().LevelObjects[kGreyEnemy1], 0);
  EXPECT_EQ(form->session.level().LevelObjects[kGreyEnemy1 + 1], 0);
  EXPECT_TRUE(cellIsMap(0, 0));
  EXPECT_TRUE(cellIsMap(7, 4));
  EXPECT_TRUE(cellIsMap(7, 3));
}

TEST_F(ObjectsTest, ChangingAnItemTypeUpdatesPreviewAndMap) {
  form->VScroll1->setValue(16);
  // Keys go to the focused widget, so the scroll bar needs the focus first.
  form->VScroll2->setFocus();
  key(Qt::Key_Down);  // type 2 -> 3
  EXPECT_EQ(form->session.level().LevelObjects[kItem1 + kItemTypeByte], 3);
  EXPECT_EQ(form->Label1->text(), "Misc. Item 1");
  // Type 2 uses slot 72 and type 3 slot 71; preview and map must both follow.
  EXPECT_TRUE(blockEquals(form->session.canvases().PicSprite, 0, 0, 16, 24, strip(), 16 * 71, 0));
  EXPECT_TRUE(showsSprite(80, 80, 16, 16, 71));

  form->VScroll1->setValue(17);  // type 6 at (9, 9): not drawn
  ASSERT_TRUE(cellIsMap(9, 9));
  form->VScroll2->setFocus();
  key(Qt::Key_Up);
  EXPECT_EQ(form->session.level().LevelObjects[kItem2 + kItemTypeByte], 5);
  EXPECT_TRUE(showsSprite(144, 144, 16, 16, 70));
  // Going from a drawn type to an undrawn one stores the type and changes the preview, but nothing
  // erases the old sprite from the map.
  key(Qt::Key_Down);
  EXPECT_EQ(form->session.level().LevelObjects[kItem2 + kItemTypeByte], 6);
  EXPECT_TRUE(showsSprite(144, 144, 16, 16, 70)) << "the old picture stays until the map is redrawn";
  EXPECT_TRUE(blockEquals(form->session.canvases().PicSprite, 0, 0, 16, 24, strip(), 0, 0));
}

TEST_F(ObjectsTest, AnItemTypeBeyondTheSelectorIsNeverRewrittenByShowingIt) {
  form->VScroll1->setValue(18);  // type 12
  EXPECT_EQ(form->session.level().LevelObjects[kItem3 + kItemTypeByte], 12);
  // The selector ends at 9 and shows type 12 as 9. That is display only; the record must keep its
  // 12.
  EXPECT_EQ(form->VScroll2->value(), 9);
  EXPECT_EQ(form->Label1->text(), "Misc. Item 3");
  EXPECT_TRUE(blockEquals(form->session.canvases().PicSprite, 0, 0, 16, 24, strip(), 0, 0));
  // Leaving and returning moves the selector by program, from 9 to 6 and back. Those changes must
  // not be stored as if the user had made them.
  form->VScroll1->setValue(17);
  form->VScroll1->setValue(18);
  EXPECT_EQ(form->session.level().LevelObjects[kItem3 + kItemTypeByte], 12);

  form->VScroll2->setFocus();
  key(Qt::Key_Up);  // a move by the user stores the new type
  // The step starts from the 9 on display, not from the stored 12, hence 8.
  EXPECT_EQ(form->session.level().LevelObjects[kItem3 + kItemTypeByte], 8);
}

TEST_F(ObjectsTest, ShowSpritesOffErasesAndOnDrawsAgain) {
  click(form->Check1, Qt::LeftButton, {5, 5});
  ASSERT_FALSE(form->Check1->isChecked());
  for (int p = 0; p < kLevelTileCount; ++p) EXPECT_TRUE(cellIsMap(p % 32, p / 32)) << p;
  click(form->Check1, Qt::LeftButton, {5, 5});
  ASSERT_TRUE(form->Check1->isChecked());
  EXPECT_TRUE(showsSprite(112, 56, 16, 24, 32));
}

TEST_F(ObjectsTest, AKeyboardToggleLeavesTheCanvasAlone) {
  form->Check1->setFocus();
  // The space bar changes the check state without the mouse release that redraws the map, so state
  // and picture disagree until the next redraw.
  key(Qt::Key_Space);
  ASSERT_FALSE(form->Check1->isChecked());
  EXPECT_TRUE(showsSprite(112, 56, 16, 24, 32)) << "still drawn until the next redraw";
  click(form->PicEditing, Qt::LeftButton, cellCentre(20, 10));  // a stroke ends with a redraw
  EXPECT_TRUE(cellIsMap(7, 4));
}

TEST_F(ObjectsTest, NoPathTouchesTheItemsFourthBytes) {
  const LevelObjectBuffer original = form->session.level().LevelObjects;
  for (int k : {16, 17, 18, 19}) {
    form->VScroll1->setValue(k);
    // The remainder keeps the type within the selector's 0 to 9: item 1 goes from 2 to 3, and item
    // 3, shown as 9, goes to 0.
    form->VScroll2->setValue((form->VScroll2->value() + 1) % 10);
    click(form->PicSprite, Qt::LeftButton, {3, 3});
    click(form->PicEditing, Qt::LeftButton, cellCentre(k, 7));
    // Picks the same item up again from the map, so placing is tried after a pick from the list
    // and after one by right press.
    click(form->PicEditing, Qt::RightButton, cellCentre(k, 7));
    click(form->PicEditing, Qt::LeftButton, cellCentre(k, 8));
  }
  click(form->Check1, Qt::LeftButton, {5, 5});
  // The fourth byte is 3 past the item's start: 34 + 3 = 37, then one every 4 bytes.
  for (int fourth : {37, 41, 45, 49}) EXPECT_EQ(form->session.level().LevelObjects[fourth], original[fourth]);
}

TEST_F(ObjectsTest, APickStaysPendingAcrossALevelLoad) {
  form->VScroll1->setValue(0);
  click(form->PicSprite, Qt::LeftButton, {3, 3});
  form->HScroll1->setValue(1);  // loads level 1
  // The pick is kept as an offset into the record, not tied to a level, so the next placement
  // writes into whichever record is loaded.
  ASSERT_TRUE(form->session.level().PlacingObject);
  click(form->PicEditing, Qt::LeftButton, cellCentre(4, 4));
  EXPECT_EQ(form->session.level().LevelObjects[kPlayer], 4) << "written into the record loaded now";
  EXPECT_EQ(form->session.level().LevelObjects[kPlayer + 1], 4);
}

// Opens no image, so these tests see the window as it is before any level is loaded.
class ObjectsAtStartUp : public EditorTest {};

TEST_F(ObjectsAtStartUp, ItemTypeSelectorStoresNothingOffAnItem) {
  // The selector is visible here although the list stands on no item, so a user can move it; the
  // move must not reach the record.
  ASSERT_TRUE(form->VScroll2->isVisible());
  form->VScroll2->setFocus();
  key(Qt::Key_Down);
  EXPECT_EQ(form->VScroll2->value(), 1);
  EXPECT_EQ(form->session.level().LevelObjects, LevelObjectBuffer{});
  EXPECT_EQ(form->Label1->text(), "Label1");
}

TEST_F(ObjectsAtStartUp, PicksBeforeTheFirstLevelDrawNothing) {
  click(form->PicSprite, Qt::LeftButton, {3, 3});
  EXPECT_EQ(form->Label1->text(), "Click to place sprite: 2");
  click(form->Check1, Qt::LeftButton, {5, 5});  // erase, with no rows yet
  EXPECT_EQ(form->session.canvases().PicEditing.pixel(0, 0), 0xFF8080u);
  // This point lies just past a 512 by 240 map in both directions, so it covers the canvas beyond
  // the area a horizontal level would fill.
  EXPECT_EQ(form->session.canvases().PicEditing.pixel(512, 240), 0xFF8080u);
}

}  // namespace
}  // namespace trinket
