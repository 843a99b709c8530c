// What reaches the screen: the window's own pixels, read back from the
// platform, against the canvases' surfaces after drawing. Only what a picture
// box repaints gets there, so these fail when a repaint goes missing.
#include <QApplication>
#include <QScrollBar>

#include "gui_support/editor_fixture.h"
#include "rom/object_table.h"
#include "sample_image.h"

namespace trinket {
namespace {

using test::EditorTest;

class ScreenTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    openImage(sample::MakeSampleImage());
  }
};

TEST_F(ScreenTest, OpeningShowsTheLevelThePaletteAndThePreviews) {
  for (PictureBox* box : {form->PicEditing, form->PicTileBox, form->PicTile, form->PicSprite}) {
    EXPECT_EQ(screenDifferences(box), 0) << box->metaObject()->className() << " at "
                                         << box->x() << "," << box->y();
  }
}

TEST_F(ScreenTest, ChoosingATileAndAnObjectShowsThemInThePreviews) {
  pickTile(0x3D);
  EXPECT_EQ(screenDifferences(form->PicTile), 0);
  for (int object : {kFirstCollectible, kFirstItem + 1}) {
    form->VScroll1->setValue(object);
    EXPECT_EQ(screenDifferences(form->PicSprite), 0) << "object " << object;
  }
}

TEST_F(ScreenTest, ALevelOfTheOtherOrientationReplacesTheWholeCanvas) {
  const int first = form->session.level().RowWidth;
  int level = 1;
  while (level < kLevelCount) {
    form->HScroll1->setValue(level);
    if (form->session.level().RowWidth != first) break;
    ++level;
  }
  ASSERT_LT(level, kLevelCount) << "the sample has levels of both orientations";
  EXPECT_EQ(screenDifferences(form->PicEditing), 0);
}

TEST_F(ScreenTest, PaintingACellRepaintsThatCellAndNothingElse) {
  // A cell no object stands on (nor a character's upper half).
  int column = 1;
  const int row = 3;
  auto covered = [&](int c) {
    for (const ObjectEntry& o : kObjectTable) {
      const int oc = form->session.level().LevelObjects[o.offset];
      const int orow = form->session.level().LevelObjects[o.offset + 1];
      if (oc == c && (orow == row || orow == row + 1)) return true;
    }
    return false;
  };
  while (covered(column)) ++column;
  const int tile = (form->session.level().LevelTiles[column + form->session.level().RowWidth * row] + 1) % 256;
  pickTile(tile);
  // The canvas takes the focus now, so that pressing it does not repaint it
  // all for the focus change.
  form->PicEditing->setFocus();
  ASSERT_EQ(screenDifferences(form->PicEditing), 0);

  // A pixel changed behind the box's back (its damage taken and dropped):
  // only a repaint of the whole canvas would bring it to the screen.
  Surface& canvas = test::Tamper(form->session.canvases().PicEditing);
  const Rgb hidden = canvas.pixel(400, 200) ^ 0xFFFFFF;
  canvas.setPixel(400, 200, hidden);
  (void)canvas.takeDamage();

  // The press paints the cell; the release would redraw every object.
  press(form->PicEditing, Qt::LeftButton, {16.0 * column + 8, 16.0 * row + 8});
  ASSERT_TRUE(cellShowsTile(column, row, tile));
  EXPECT_EQ(screenDifferences(form->PicEditing, 1), 1) << "only the hidden pixel differs";
  const QImage shown = onScreen(form->PicEditing);
  EXPECT_NE(shown.pixel(400, 200) & 0xFFFFFFu, hidden);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int px = 16 * column + x;
      const int py = 16 * row + y;
      ASSERT_EQ(shown.pixel(px, py) & 0xFFFFFFu, canvas.pixel(px, py)) << x << "," << y;
    }
  }
  release(form->PicEditing, Qt::LeftButton, {16.0 * column + 8, 16.0 * row + 8});
}

TEST_F(ScreenTest, ADragShowsEveryCellPaintedOnTheWay) {
  pickTile(0x11);
  press(form->PicEditing, Qt::LeftButton, {8, 8});
  for (int c = 1; c < 6; ++c) move(form->PicEditing, {16.0 * c + 8, 8});
  EXPECT_EQ(screenDifferences(form->PicEditing), 0) << "while the button is still held";
  release(form->PicEditing, Qt::LeftButton, {88, 8});
  EXPECT_EQ(screenDifferences(form->PicEditing), 0);
}

}  // namespace
}  // namespace trinket
