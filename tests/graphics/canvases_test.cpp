// The canvases before anything is loaded, and the tile strip's start-up
// picture.
#include "graphics/canvases.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

#include "graphics_test_support.h"

namespace trinket {
namespace {

// Checks a freshly constructed Canvases object: the plain canvases by a table of size and back
// colour, the tile strip by the properties of its sample tiles. The strip's drawing function is
// then run on a surface of another size to show that it adapts to what it is given.
struct StartCase {
  const char* name;
  // A pointer to member, so a row can name a canvas before any Canvases object exists; the test
  // applies it to its own.
  const Surface Canvases::*canvas;
  int width;
  int height;
  Rgb back;
};

class CanvasAtStart : public ::testing::TestWithParam<StartCase> {};

// Before anything is loaded every canvas but the tile strip shows nothing
// but its back colour.
TEST_P(CanvasAtStart, ShowsOnlyItsBackColourAtItsSize) {
  const Canvases canvases;
  const StartCase& c = GetParam();
  const Surface& s = canvases.*(c.canvas);
  // The scan below uses these sizes, so a wrong one ends the test first.
  ASSERT_EQ(s.width(), c.width);
  ASSERT_EQ(s.height(), c.height);
  EXPECT_EQ(test::CountOther(s, 0, 0, c.width, c.height, c.back), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Canvases, CanvasAtStart,
    ::testing::Values(StartCase{"PicEditing", &Canvases::PicEditing, 513, 241, 0xFF8080},
                      StartCase{"PicTile", &Canvases::PicTile, 17, 17, 0x8080FF},
                      StartCase{"PicTileBox", &Canvases::PicTileBox, 289, 289, 0x8080FF},
                      StartCase{"PicSprite", &Canvases::PicSprite, 17, 17, 0xFF8080},
                      StartCase{"PicSprites", &Canvases::PicSprites, 16, 16, 0xFFC0C0}),
    [](const auto& info) { return std::string(info.param.name); });

// Grey means three equal channels. The shifts bind tighter than &, so each side is one channel
// byte.
bool IsGrey(Rgb c) { return (c >> 16 & 0xFF) == (c >> 8 & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF); }

TEST(StartupTiles, TenColouredSampleTilesThenWhite) {
  const Canvases c;
  const Surface& strip = c.PicTiles;
  ASSERT_EQ(strip.width(), 256);
  ASSERT_EQ(strip.height(), 16);
  std::vector<std::vector<Rgb>> tiles;
  for (int t = 0; t < 10; ++t) {
    SCOPED_TRACE("sample tile " + std::to_string(t));
    std::vector<Rgb> pixels;
    std::set<Rgb> colours;
    bool coloured = false;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const Rgb p = strip.pixel(16 * t + x, y);
        pixels.push_back(p);
        colours.insert(p);
        coloured = coloured || !IsGrey(p);
      }
    }
    EXPECT_GE(colours.size(), 3u) << "a sample tile has texture";
    EXPECT_TRUE(coloured) << "a sample tile is in colour";
    // Compares with every earlier tile, so all 45 pairs are covered.
    for (const auto& earlier : tiles) EXPECT_NE(pixels, earlier) << "sample tiles differ";
    tiles.push_back(pixels);
  }
  // The samples end at 10 x 16 = 160, which leaves 96 of the 256 columns.
  EXPECT_EQ(test::CountOther(strip, 160, 0, 96, 16, kWhite), 0);
}

TEST(StartupTiles, FillsAnyStripItIsGiven) {
  // Filled with a colour other than white, so any pixel left undrawn outside the samples is
  // counted below.
  Surface wide(200, 20, 0x123456);
  DrawStartupTiles(wide);
  const Canvases c;
  EXPECT_TRUE(test::SameRect(wide, 0, 0, c.PicTiles, 0, 0, 160, 16));
  // Right of the samples, and below them, everything is white.
  EXPECT_EQ(test::CountOther(wide, 160, 0, 40, 20, kWhite), 0);
  EXPECT_EQ(test::CountOther(wide, 0, 16, 200, 4, kWhite), 0);
}

}  // namespace
}  // namespace trinket
