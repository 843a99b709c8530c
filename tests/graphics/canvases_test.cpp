// The canvases before anything is loaded, and the tile strip's start-up
// picture.
#include "graphics/canvases.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

#include "graphics_test_support.h"

namespace trinket {
namespace {

struct StartCase {
  const char* name;
  const Surface Canvases::*canvas;
  int width;
  int height;
  Rgb back;
};

class CanvasAtStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(CanvasAtStart, HasItsSizeAndBackColour) {
  const Canvases canvases;
  const Surface& s = canvases.*(GetParam().canvas);
  EXPECT_EQ(s.width(), GetParam().width);
  EXPECT_EQ(s.height(), GetParam().height);
  EXPECT_EQ(s.backColor(), GetParam().back);
}

INSTANTIATE_TEST_SUITE_P(
    Canvases, CanvasAtStart,
    ::testing::Values(StartCase{"PicEditing", &Canvases::PicEditing, 513, 241, 0xFF8080},
                      StartCase{"PicTile", &Canvases::PicTile, 17, 17, 0x8080FF},
                      StartCase{"PicTiles", &Canvases::PicTiles, 256, 16, 0xFFFFFF},
                      StartCase{"PicTileBox", &Canvases::PicTileBox, 289, 289, 0x8080FF},
                      StartCase{"PicSprite", &Canvases::PicSprite, 17, 17, 0xFF8080},
                      StartCase{"PicSprites", &Canvases::PicSprites, 16, 16, 0xFFC0C0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanvasAtStart, OnlyTheTileStripIsDrawnOn) {
  const Canvases c;
  EXPECT_EQ(test::CountOther(c.PicEditing, 0, 0, 513, 241, 0xFF8080), 0);
  EXPECT_EQ(test::CountOther(c.PicTile, 0, 0, 17, 17, 0x8080FF), 0);
  EXPECT_EQ(test::CountOther(c.PicTileBox, 0, 0, 289, 289, 0x8080FF), 0);
  EXPECT_EQ(test::CountOther(c.PicSprite, 0, 0, 17, 17, 0xFF8080), 0);
  EXPECT_EQ(test::CountOther(c.PicSprites, 0, 0, 16, 16, 0xFFC0C0), 0);
}

bool IsGrey(Rgb c) { return (c >> 16 & 0xFF) == (c >> 8 & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF); }

TEST(StartupTiles, TenColouredSampleTilesThenWhite) {
  const Canvases c;
  const Surface& strip = c.PicTiles;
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
    for (const auto& earlier : tiles) EXPECT_NE(pixels, earlier) << "sample tiles differ";
    tiles.push_back(pixels);
  }
  EXPECT_EQ(test::CountOther(strip, 160, 0, 96, 16, kWhite), 0);
}

TEST(StartupTiles, FillsAnyStripItIsGiven) {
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
