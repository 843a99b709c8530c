// The level canvas: layout for both orientations, drawing, painting with the
// left button, the right-button read-out, and the tile palette.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "platform/shape.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::Tamper;
using test::ImageBuilder;

// Level 0 horizontal, level 1 vertical, level 2 with orientation byte 2; each
// cell's tile is its position mod 256, so every cell is told apart from its
// neighbours. No objects.
Bytes ViewImage() {
  ImageBuilder image(kImageSize, 21);
  for (int level = 0; level < 3; ++level) {
    LevelTileBuffer tiles;
    // Adding the level number shifts the pattern: cell 0 holds tile 0 in level 0 but tile 1 in
    // level 1. A canvas left over from another level therefore cannot pass for the right one.
    for (int p = 0; p < kLevelTileCount; ++p) tiles[p] = static_cast<std::uint8_t>((p + level) % 256);
    LevelObjectBuffer objects{};
    // Levels 0, 1 and 2 get orientation bytes 0, 1 and 2; the layout cases depend on this match.
    objects[kOrientationByte] = static_cast<std::uint8_t>(level);
    image.levelTiles(level, tiles).levelObjects(level, objects);
  }
  return image.bytes();
}

class LevelViewTest : public EditorTest {
 protected:
  // Opening the image shows level 0, so tests that never call showLevel() work on the horizontal
  // level.
  void SetUp() override {
    EditorTest::SetUp();
    openImage(ViewImage());
  }
  void showLevel(int level) {
    // A scroll bar signals only a changed value, so asking for the level already shown loads
    // nothing again. Pending events are then handled before the caller looks at geometry or
    // pixels.
    form->HScroll1->setValue(level);
    QApplication::processEvents();
  }
  // Whether every cell of the map shows its own tile from LevelTiles.
  bool mapShowsLevelTiles() const {
    // Positions are turned into cells with the current RowWidth, so this works for both
    // orientations: position 33 is cell (1, 1) at width 32 and cell (1, 2) at width 16.
    for (int p = 0; p < kLevelTileCount; ++p) {
      if (!cellShowsTile(p % form->session.level().RowWidth, p / form->session.level().RowWidth, form->session.level().LevelTiles[p])) return false;
    }
    return true;
  }
};

// Expected geometry for one level. Sizes and positions are in pixels; frame is the size of Shape1,
// which surrounds the canvas, and the points are the top left corners of the controls that move
// with the orientation.
struct LayoutCase {
  const char* name;
  int level;
  std::int16_t rowWidth;
  QSize canvas, frame;
  int check1Top;
  QPoint command1, command2, command3, hscroll1, vscroll1, vscroll2, picSprite, combo1, combo2;
};

class Layouts : public LevelViewTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layouts, LevelIsLaidOutForItsOrientation) {
  const LayoutCase& c = GetParam();
  showLevel(c.level);
  EXPECT_EQ(form->session.level().RowWidth, c.rowWidth);
  // The canvas sits 8 pixels inside the frame on each side, so the frame is 16 larger both ways:
  // 512 + 16 = 528 and 240 + 16 = 256.
  EXPECT_EQ(form->PicEditing->geometry(), QRect(QPoint(8, 8), c.canvas));
  // The surface drawn on is separate from the widget that shows it, so its size is checked as
  // well.
  EXPECT_EQ(form->session.canvases().PicEditing.width(), c.canvas.width());
  EXPECT_EQ(form->session.canvases().PicEditing.height(), c.canvas.height());
  EXPECT_EQ(form->Shape1->geometry(), QRect(QPoint(0, 0), c.frame));
  EXPECT_EQ(form->Check1->pos(), QPoint(0, c.check1Top));
  EXPECT_EQ(form->Command1->pos(), c.command1);
  EXPECT_EQ(form->Command2->pos(), c.command2);
  EXPECT_EQ(form->Command3->pos(), c.command3);
  EXPECT_EQ(form->HScroll1->pos(), c.hscroll1);
  EXPECT_EQ(form->VScroll1->pos(), c.vscroll1);
  EXPECT_EQ(form->VScroll2->pos(), c.vscroll2);
  EXPECT_EQ(form->PicSprite->pos(), c.picSprite);
  EXPECT_EQ(form->Combo1->pos(), c.combo1);
  EXPECT_EQ(form->Combo2->pos(), c.combo2);
  // What never moves.
  EXPECT_EQ(form->Check2->geometry(), QRect(8, 536, 113, 25));
  EXPECT_EQ(form->Label1->geometry(), QRect(8, 568, 569, 17));
  EXPECT_EQ(form->Shape2->geometry(), QRect(272, 256, 305, 305));
  EXPECT_EQ(form->PicTileBox->geometry(), QRect(280, 264, 289, 289));
  EXPECT_EQ(form->PicTile->geometry(), QRect(552, 240, 17, 17));
  EXPECT_EQ(form->client->size(), QSize(581, 588));
  EXPECT_TRUE(mapShowsLevelTiles());
  // Levels count from 0 inside the program and from 1 on the button.
  EXPECT_EQ(form->Command2->text(), QStringLiteral("Load Level %1").arg(c.level + 1));
}

// Both shapes hold 480 cells: 32 by 15 gives 512 x 240 pixels, 16 by 30 gives 256 x 480. The third
// case repeats the vertical numbers because an orientation byte of 2 is laid out just like 1. The
// function at the end uses the case name as the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Orientations, Layouts,
    ::testing::Values(
        LayoutCase{"Horizontal", 0, 32, {512, 240}, {528, 256}, 256, {0, 288}, {0, 328},
                   {0, 368}, {0, 408}, {232, 264}, {248, 264}, {208, 336}, {8, 440}, {8, 464}},
        LayoutCase{"Vertical", 1, 16, {256, 480}, {272, 496}, 496, {288, 0}, {288, 40},
                   {288, 80}, {288, 120}, {520, 0}, {536, 0}, {500, 48}, {296, 160}, {296, 184}},
        LayoutCase{"OrientationTwoIsVertical", 2, 16, {256, 480}, {272, 496}, 496, {288, 0},
                   {288, 40}, {288, 80}, {288, 120}, {520, 0}, {536, 0}, {500, 48}, {296, 160},
                   {296, 184}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelViewTest, SwitchingOrientationCoversTheWholeCanvas) {
  // Level 0 is showing at the start, so each step really changes the level and causes a load. The
  // sequence covers both directions of the switch.
  for (int level : {1, 0, 1}) {
    // Scribble over the canvas so that anything not redrawn shows.
    Tamper(form->session.canvases().PicEditing).clear();
    showLevel(level);
    EXPECT_TRUE(mapShowsLevelTiles()) << "level " << level;
  }
}

TEST_F(LevelViewTest, PositionThirtyTwoDependsOnTheRowWidth) {
  showLevel(0);
  // 32 / 32 = 1 puts the position in the second row, while 32 / 16 = 2 puts it in the third; the
  // column is 0 both times.
  EXPECT_TRUE(cellShowsTile(0, 1, form->session.level().LevelTiles[32]));
  showLevel(1);
  EXPECT_TRUE(cellShowsTile(0, 2, form->session.level().LevelTiles[32]));
}

TEST_F(LevelViewTest, ADragPaintsTheCellsItsMovesLandOnButNotTheCellsJumpedOver) {
  showLevel(0);
  form->session.chooseTile(0x3D);
  const LevelTileBuffer before = form->session.level().LevelTiles;
  // (53, 117) is cell (3, 7), since 53 / 16 and 117 / 16 round down to 3 and 7. None of the cells
  // painted here held 0x3D before.
  press(form->PicEditing, Qt::LeftButton, {3 * 16 + 5, 7 * 16 + 5});
  EXPECT_EQ(form->session.level().LevelTiles[3 + 32 * 7], 0x3D) << "the press paints at once";
  EXPECT_TRUE(cellShowsTile(3, 7, 0x3D));
  EXPECT_EQ(form->Label1->text(), "3 x 7");
  // One move event three cells further on: the two cells between were never
  // under the pointer as far as the window knows, and stay as they were.
  move(form->PicEditing, {6 * 16 + 1, 7 * 16 + 1});
  // Goes down two rows at once, so cell (6, 8) is jumped over just as columns 4 and 5 were.
  move(form->PicEditing, {6 * 16 + 2, 9 * 16 + 1});
  EXPECT_EQ(form->Label1->text(), "6 x 9");
  release(form->PicEditing, Qt::LeftButton, {6 * 16 + 2, 9 * 16 + 1});
  move(form->PicEditing, {7 * 16 + 1, 9 * 16 + 1});
  EXPECT_EQ(form->Label1->text(), "6 x 9") << "after the release moves paint nothing";

  // Comparing the whole array, and not just the painted cells, also catches a write anywhere else.
  LevelTileBuffer expected = before;
  for (int p : {3 + 32 * 7, 6 + 32 * 7, 6 + 32 * 9}) expected[p] = 0x3D;
  EXPECT_EQ(form->session.level().LevelTiles, expected);
  for (int c : {4, 5}) EXPECT_TRUE(cellShowsTile(c, 7, before[c + 32 * 7])) << "column " << c;
  EXPECT_TRUE(cellShowsTile(6, 8, before[6 + 32 * 8]));
  EXPECT_TRUE(cellShowsTile(6, 9, 0x3D));
}

TEST_F(LevelViewTest, DragOutsideTheCanvasPaintsNothingAndResumesOnReturn) {
  showLevel(0);
  form->session.chooseTile(0xAA);
  const LevelTileBuffer before = form->session.level().LevelTiles;
  // Starts in cell 31, the last of the first row, where a column one too high would spill into the
  // next row.
  press(form->PicEditing, Qt::LeftButton, {31 * 16 + 8, 8});
  // Past the right edge (would be column 32 = next row's first cell if the
  // position were not checked), above, left of and below the canvas.
  for (QPointF outside : {QPointF(512.5, 8), QPointF(600, 20), QPointF(100, -0.5),
                          QPointF(-0.25, 20), QPointF(-20, 20), QPointF(100, 240), QPointF(520, 239)}) {
    // The button is still held, so these moves belong to the drag. Rounding matters for -0.5 and
    // -0.25: they must become -1 and not 0, or the edge cells would be painted.
    move(form->PicEditing, outside);
  }
  LevelTileBuffer expected = before;
  expected[31] = 0xAA;
  EXPECT_EQ(form->session.level().LevelTiles, expected);
  EXPECT_EQ(form->Label1->text(), "31 x 0");
  // y = 16 * 14 + 15.5 = 239.5 is still in row 14, the last one, so the cell is (2, 14).
  move(form->PicEditing, {16 * 2 + 1, 16 * 14 + 15.5});
  EXPECT_EQ(form->session.level().LevelTiles[2 + 32 * 14], 0xAA) << "painting goes on back inside";
  release(form->PicEditing, Qt::LeftButton, {33, 239});
}

TEST_F(LevelViewTest, FractionalPositionsFloorToTheirCell) {
  showLevel(0);
  form->session.chooseTile(0x11);
  struct Case {
    QPointF at;
    int cell;  // -1: none
  };
  // The values lie just inside and outside the edges: 511.9 / 16 gives column 31 and 239.9 / 16
  // row 14, which is position 31 + 32 * 14 = 479, the last cell.
  const Case cases[] = {{{0, 0}, 0},        {{15.99, 15.99}, 0}, {{16, 0}, 1},
                        {{-0.01, 5}, -1},   {{5, -0.01}, -1},    {{511.9, 239.9}, 479},
                        {{512, 0}, -1},     {{0, 240}, -1}};
  for (const Case& c : cases) {
    const LevelTileBuffer before = form->session.level().LevelTiles;
    // With the map zeroed, a cell holding 0x11 can only come from this press. The saved tiles go
    // back before the next case.
    for (int p = 0; p < kLevelTileCount; ++p) Tamper(form->session.level().LevelTiles)[p] = 0;
    press(form->PicEditing, Qt::LeftButton, c.at);
    release(form->PicEditing, Qt::LeftButton, c.at);
    for (int p = 0; p < kLevelTileCount; ++p) {
      EXPECT_EQ(form->session.level().LevelTiles[p], p == c.cell ? 0x11 : 0)
          << "press at " << c.at.x() << "," << c.at.y() << " cell " << p;
    }
    Tamper(form->session.level().LevelTiles) = before;
  }
}

TEST_F(LevelViewTest, RightPressReadsTheTileAndStopsPainting) {
  showLevel(0);
  form->Check1->setChecked(false);  // no object picking: cell 0 holds every absent object
  // These three values fix the number format: upper-case hex without leading zeros, so 0 reads "0"
  // and not "00".
  Tamper(form->session.level().LevelTiles)[61] = 0x3D;
  Tamper(form->session.level().LevelTiles)[0] = 0;
  Tamper(form->session.level().LevelTiles)[1] = 0xFF;
  struct Case {
    int p;
    const char* text;
  };
  for (const Case& c : {Case{61, "Tile : 3D"}, Case{0, "Tile : 0"}, Case{1, "Tile : FF"}}) {
    // Position 61 is column 29, row 1, so the press lands at (467, 19), 3 pixels into the cell.
    click(form->PicEditing, Qt::RightButton, {16.0 * (c.p % 32) + 3, 16.0 * (c.p / 32) + 3});
    EXPECT_EQ(form->Label1->text(), c.text);
  }

  form->session.chooseTile(0x77);
  press(form->PicEditing, Qt::LeftButton, {8, 40});
  // Any right press during a stroke ends it, even though the left button stays down; the next move
  // crosses cell (2, 2) and must leave it alone.
  press(form->PicEditing, Qt::RightButton, {24, 40});
  EXPECT_FALSE(form->session.level().Painting);
  move(form->PicEditing, {40, 40});
  EXPECT_NE(form->session.level().LevelTiles[2 + 32 * 2], 0x77) << "left still held, but painting has stopped";
  release(form->PicEditing, Qt::RightButton, {40, 40});
  release(form->PicEditing, Qt::LeftButton, {40, 40});
}

TEST_F(LevelViewTest, MiddlePressDoesNothingButItsReleaseEndsPainting) {
  showLevel(0);
  form->session.chooseTile(0x55);
  const QString status = form->Label1->text();
  click(form->PicEditing, Qt::MiddleButton, {8, 8});
  EXPECT_NE(form->session.level().LevelTiles[0], 0x55);
  EXPECT_EQ(form->Label1->text(), status);

  press(form->PicEditing, Qt::LeftButton, {8, 8});
  // The middle press itself has no effect, but the release handler ends painting whichever button
  // came up, so the move to cell 1 paints nothing.
  press(form->PicEditing, Qt::MiddleButton, {8, 8});
  release(form->PicEditing, Qt::MiddleButton, {8, 8});
  move(form->PicEditing, {24, 8});
  EXPECT_NE(form->session.level().LevelTiles[1], 0x55);
  release(form->PicEditing, Qt::LeftButton, {24, 8});
}

TEST_F(LevelViewTest, PalettePressSelectsTheCellIncludingItsGap) {
  struct Case {
    QPointF at;
    int tile;  // -1: nothing selected
  };
  // Palette cells are 18 pixels apart, a 16-pixel tile and a 2-pixel gap that belongs to the tile
  // before it. Thus 17.9 is still tile 0, (18, 18) is 1 + 16 * 1 = 17, and the grid ends at 16 *
  // 18 = 288.
  const Case cases[] = {{{0, 0}, 0},          {{16.5, 3}, 0},   {{17.9, 17.9}, 0},
                        {{18, 18}, 17},       {{287, 287}, 255}, {{288, 5}, -1},
                        {{5, 288}, -1},       {{288.5, 288.5}, -1}};
  for (const Case& c : cases) {
    // 99 is not the result of any case, so finding it afterwards proves that the press selected
    // nothing.
    form->session.chooseTile(99);
    click(form->PicTileBox, Qt::LeftButton, c.at);
    const int expected = c.tile < 0 ? 99 : c.tile;
    EXPECT_EQ(form->session.level().SelectedTile, expected) << c.at.x() << "," << c.at.y();
    if (c.tile >= 0) {
      EXPECT_TRUE(blockEquals(form->session.canvases().PicTile, 0, 0, 16, 16, form->session.canvases().PicTiles,
                              16 * c.tile, 0));
      // The preview is 17 pixels wide and high but a tile only 16, so the last column and row keep
      // the background colour.
      EXPECT_EQ(form->session.canvases().PicTile.pixel(16, 16), 0x8080FFu) << "the preview's edge stays";
    }
  }
  click(form->PicTileBox, Qt::RightButton, {18 * 3 + 2, 2});
  EXPECT_EQ(form->session.level().SelectedTile, 3) << "any button selects";
}

TEST_F(LevelViewTest, PaletteHoverShowsIndexAndDescription) {
  // With a level loaded each tile also says how many cells of the level use
  // it: level 1 holds tiles 0 to 223 twice and the rest once.
  struct Case {
    QPointF at;
    const char* text;
  };
  // The number is column + 16 * row in hex, without the range check a press has. At (288, 288)
  // that is 16 + 16 * 16 = 272, or 110; numbers past 255 get neither description nor count. The
  // counts follow from 480 cells holding 256 tiles: the first 224 tiles occur twice.
  const Case cases[] = {
      {{18 * 13 + 1, 18 * 3 + 1}, "3D  Floor, used 2 times in this level"},
      {{18 * 7 + 5, 2}, "7  used 2 times in this level"},
      {{0, 0}, "0  Wall, used 2 times in this level"},
      {{18 * 2, 18 * 5 + 17}, "52  Door: Down 3 blocks, Right 1, used 2 times in this level"},
      {{18 * 4 + 1, 18 * 2 + 1}, "24  Pipe: Elbow, used 2 times in this level"},
      {{18 * 15 + 1, 18 * 15 + 1}, "FF  used once in this level"},
      {{5, 288}, "100  "},   // the last pixel row is past the grid
      {{288, 288}, "110  "},
      {{288, 0}, "10  used 2 times in this level"},  // the last column reaches into the next row
  };
  for (const Case& c : cases) {
    move(form->PicTileBox, c.at);
    EXPECT_EQ(form->Label1->text(), c.text) << c.at.x() << "," << c.at.y();
  }
}

TEST_F(LevelViewTest, PaletteHoverDuringADragOutsideShowsNegativeNumbers) {
  // The held button keeps the moves coming to the palette once the pointer is outside it.
  press(form->PicTileBox, Qt::LeftButton, {5, 5});
  move(form->PicTileBox, {-3, 5});
  EXPECT_EQ(form->Label1->text(), "-1  ");
  // Row and column round down here too: -40 / 18 gives row -3, so the number is -3 * 16 = -48,
  // shown as -30. Rounding towards zero would give -20.
  move(form->PicTileBox, {5, -40});
  EXPECT_EQ(form->Label1->text(), "-30  ");
  release(form->PicTileBox, Qt::LeftButton, {5, -40});
}

// No image is opened, so the canvas still has its starting colour and no tile is loaded.
class BeforeFirstLevel : public EditorTest {};

TEST_F(BeforeFirstLevel, CanvasPressesChangeNothing) {
  // A tile other than 0 is chosen so that a paint would show up in the tiles, which are all zero
  // here.
  form->session.chooseTile(5);
  click(form->PicEditing, Qt::LeftButton, {8, 8});
  click(form->PicEditing, Qt::RightButton, {40, 40});  // no object there: no pick either
  form->RenderTile(0);
  EXPECT_EQ(form->Label1->text(), "Label1");
  EXPECT_EQ(form->session.level().LevelTiles, LevelTileBuffer{});
  // Pixel (8, 8) is in cell 0, which both the left press and RenderTile(0) aimed at.
  EXPECT_EQ(form->session.canvases().PicEditing.pixel(8, 8), 0xFF8080u);
}

TEST_F(LevelViewTest, RenderTileRedrawsOneWholeCellAndLeavesEveryOtherPixel) {
  showLevel(0);
  Surface& canvas = Tamper(form->session.canvases().PicEditing);
  // Each case: the position asked for, and the cell redrawn (-1: none).
  struct Case {
    int pstn;
    int cell;
  };
  // Negative positions end up at cell 0, while those from 480 on draw nothing. Position 33 is cell
  // (1, 1), which tests row and column together.
  for (const Case& c : {Case{-16, 0}, Case{-1, 0}, Case{0, 0}, Case{33, 33}, Case{479, 479},
                        Case{480, -1}, Case{1000, -1}}) {
    // After clearing, the canvas is plain background, so any pixel drawn outside the expected cell
    // shows in the full comparison below.
    canvas.clear();
    form->RenderTile(c.pstn);
    Surface expected(canvas.width(), canvas.height(), canvas.backColor());
    if (c.cell >= 0) {
      // Builds the expected cell straight from the tile strip, where tile t starts at x = 16 * t,
      // without going through RenderTile().
      BitBlt(expected, 16 * (c.cell % 32), 16 * (c.cell / 32), 16, 16, form->session.canvases().PicTiles,
             16 * form->session.level().LevelTiles[c.cell], 0);
    }
    EXPECT_TRUE(blockEquals(canvas, 0, 0, canvas.width(), canvas.height(), expected, 0, 0))
        << "RenderTile(" << c.pstn << ")";
  }
}

}  // namespace
}  // namespace trinket
