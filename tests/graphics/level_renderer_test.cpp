// The level renderer: which pixels of the strips land where on the map.
// Every pixel of the test strips names its own source (strip, slot, x, y),
// so each canvas pixel says where it was copied from.
#include "graphics/level_renderer.h"

#include <gtest/gtest.h>

#include "graphics/canvases.h"
#include "rom/object_table.h"

namespace trinket {
namespace {

struct Source {
  bool sprite;
  int slot, x, y;
  bool operator==(const Source&) const = default;
};

Rgb Encode(bool sprite, int slot, int x, int y) {
  return (sprite ? 1u << 17 : 0u) | static_cast<Rgb>(slot) << 9 | static_cast<Rgb>(y) << 4 |
         static_cast<Rgb>(x);
}
Source Decode(Rgb c) {
  return {(c >> 17 & 1) != 0, static_cast<int>(c >> 9 & 0xFF), static_cast<int>(c & 0xF),
          static_cast<int>(c >> 4 & 0x1F)};
}

Surface Strip(bool sprite) {
  const int height = sprite ? kSpriteStripHeight : kTileSize;
  Surface s(kStripWidth, height, kWhite);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < kStripWidth; ++x) s.setPixel(x, y, Encode(sprite, x / 16, x % 16, y));
  }
  return s;
}

class Renderer : public ::testing::Test {
 protected:
  Surface tiles = Strip(false);
  Surface sprites = Strip(true);
  LevelTileBuffer map{};
  LevelObjectBuffer record{};

  Renderer() {
    for (int p = 0; p < kLevelTileCount; ++p) map[p] = static_cast<std::uint8_t>(p * 7);
  }
  void put(int object, int column, int row) {
    record[kObjectTable[object].offset] = static_cast<std::uint8_t>(column);
    record[kObjectTable[object].offset + 1] = static_cast<std::uint8_t>(row);
  }
  Source at(const Surface& s, int x, int y) const { return Decode(s.pixel(x, y)); }
  // Whether the 16 x 16 cell shows its own map tile throughout.
  bool cellIsMap(const Surface& s, int column, int row, int rowWidth) const {
    const int tile = map[column + row * rowWidth];
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (at(s, 16 * column + x, 16 * row + y) != Source{false, tile, x, y}) return false;
      }
    }
    return true;
  }
};

TEST_F(Renderer, TheMapFillsThePictureInBothOrientations) {
  struct Case {
    std::uint8_t orientation;
    int width, height, rowWidth;
  };
  for (const Case c : {Case{0, 512, 240, 32}, Case{1, 256, 480, 16}, Case{2, 256, 480, 16},
                       Case{255, 256, 480, 16}}) {
    record[kOrientationByte] = c.orientation;
    const Surface picture = RenderLevelPicture(map, record, tiles, sprites, false);
    ASSERT_EQ(picture.width(), c.width);
    ASSERT_EQ(picture.height(), c.height);
    for (int p = 0; p < kLevelTileCount; ++p) {
      ASSERT_TRUE(cellIsMap(picture, p % c.rowWidth, p / c.rowWidth, c.rowWidth)) << p;
    }
  }
}

TEST_F(Renderer, ObjectsFollowTheirGroupsRulesInListOrder) {
  put(0, 3, 0);      // the player in row 0: only its lower 16 rows show
  put(1, 7, 4);      // a character covers the lower half of the cell above
  put(2, 40, 3);     // outside the map: not seen
  put(8, 5, 5);      // a collectible...
  put(16, 5, 5);     // ...with an item of type 2 drawn over it
  record[ItemTypeOffset(16)] = 2;
  put(17, 9, 9);
  record[ItemTypeOffset(17)] = 6;  // never drawn
  put(18, 12, 2);
  record[ItemTypeOffset(18)] = 200;  // beyond the table: not drawn
  put(9, 0, 0);      // absent
  const Surface picture = RenderLevelPicture(map, record, tiles, sprites, true);

  EXPECT_EQ(at(picture, 48, 0), (Source{true, 19, 0, 8}));
  EXPECT_EQ(at(picture, 63, 15), (Source{true, 19, 15, 23}));
  EXPECT_EQ(at(picture, 112, 56), (Source{true, 32, 0, 0})) << "8 pixels into the cell above";
  EXPECT_EQ(at(picture, 127, 79), (Source{true, 32, 15, 23}));
  EXPECT_EQ(at(picture, 112, 55), (Source{false, map[7 + 32 * 3], 0, 7}));
  EXPECT_EQ(at(picture, 80, 80), (Source{true, ItemSprite[2], 0, 0})) << "the later object on top";
  EXPECT_EQ(at(picture, 95, 95), (Source{true, ItemSprite[2], 15, 15})) << "items use the top 16 rows";
  EXPECT_TRUE(cellIsMap(picture, 9, 9, 32));
  EXPECT_TRUE(cellIsMap(picture, 12, 2, 32));
  EXPECT_TRUE(cellIsMap(picture, 0, 0, 32));
  int objectCells = 0;
  for (int p = 0; p < kLevelTileCount; ++p) objectCells += !cellIsMap(picture, p % 32, p / 32, 32);
  EXPECT_EQ(objectCells, 4) << "the player's cell, the enemy's two, the item's";
}

TEST_F(Renderer, EraseRepaintsTheCellsUnderObjectsFromTheMap) {
  put(0, 3, 0);
  put(1, 7, 4);
  put(16, 31, 14);
  record[ItemTypeOffset(16)] = 7;
  Surface canvas = RenderLevelPicture(map, record, tiles, sprites, true);
  Surface scribbled = canvas;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) scribbled.setPixel(x, y, kBlack);
  }
  EraseLevelObjects(scribbled, map, record, 32, tiles);
  // Each character's cell and the one above; collectibles and items their
  // own cell, whatever their type; absent objects stand at cell 0.
  for (const auto& [c, r] : {std::pair{3, 0}, {7, 4}, {7, 3}, {31, 14}, {0, 0}}) {
    EXPECT_TRUE(cellIsMap(scribbled, c, r, 32)) << c << "," << r;
  }
  EXPECT_EQ(scribbled.pixel(16 * 20, 16 * 10), kBlack) << "nothing else is repainted";
}

TEST(RendererCells, OneCellRepaintsOnlyWhereItBelongs) {
  Surface tiles = Strip(false);
  LevelTileBuffer map{};
  map[0] = 5;
  map[479] = 9;
  Surface canvas(512, 240, kBlack);
  DrawMapCell(canvas, map, 0, tiles, 0);
  EXPECT_EQ(canvas.pixel(0, 0), kBlack) << "no row width, nothing drawn";
  DrawMapCell(canvas, map, 32, tiles, -16);
  EXPECT_EQ(Decode(canvas.pixel(15, 15)), (Source{false, 5, 15, 15})) << "below 0 is cell 0";
  DrawMapCell(canvas, map, 32, tiles, 480);
  EXPECT_EQ(canvas.pixel(496, 224), kBlack) << "past the last cell nothing";
  DrawMapCell(canvas, map, 32, tiles, 479);
  EXPECT_EQ(Decode(canvas.pixel(496, 224)), (Source{false, 9, 0, 0}));
}

}  // namespace
}  // namespace trinket
