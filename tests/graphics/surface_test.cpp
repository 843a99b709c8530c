// The back-buffer surface: clipped opaque copies (also within one surface),
// resizing that keeps the overlap, clearing, and the damage a view repaints.
#include "graphics/surface.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "graphics_test_support.h"

namespace trinket {
namespace {

constexpr Rgb kBack = 0x102030;

// Every pixel a different colour that tells where it came from.
Rgb At(int x, int y) { return 0x800000u | static_cast<Rgb>(y << 8 | x); }

Surface Numbered(int w, int h) {
  Surface s(w, h, 0x445566);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s.setPixel(x, y, At(x, y));
  }
  return s;
}

struct CopyCase {
  const char* name;
  int srcX, srcY, w, h, dstX, dstY;
};

class CopyRect : public ::testing::TestWithParam<CopyCase> {};

// Pixel by pixel: a destination point takes the source point that the copy
// maps onto it when that point lies in the rectangle and in the source.
TEST_P(CopyRect, CopiesExactlyWhatLiesInsideBothSurfaces) {
  const CopyCase& c = GetParam();
  const Surface src = Numbered(6, 5);
  Surface dst(7, 6, kBack);
  dst.copyRect(src, c.srcX, c.srcY, c.w, c.h, c.dstX, c.dstY);
  for (int y = 0; y < dst.height(); ++y) {
    for (int x = 0; x < dst.width(); ++x) {
      const int sx = x - c.dstX + c.srcX;
      const int sy = y - c.dstY + c.srcY;
      const bool copied = x >= c.dstX && x < c.dstX + c.w && y >= c.dstY && y < c.dstY + c.h &&
                          sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
      ASSERT_EQ(dst.pixel(x, y), copied ? At(sx, sy) : kBack) << "at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clipping, CopyRect,
    ::testing::Values(CopyCase{"Inside", 1, 1, 3, 2, 2, 3}, CopyCase{"Whole", 0, 0, 6, 5, 0, 0},
                      CopyCase{"PastRightAndBottom", 2, 2, 10, 10, 4, 3},
                      CopyCase{"DestinationLeftAndAbove", 0, 0, 5, 4, -2, -3},
                      CopyCase{"SourceLeftAndAbove", -2, -1, 5, 4, 1, 1},
                      CopyCase{"BothNegative", -1, -2, 6, 6, -2, -1},
                      CopyCase{"EntirelyOutside", 0, 0, 3, 3, 7, 0},
                      CopyCase{"ZeroWidth", 0, 0, 0, 4, 0, 0},
                      CopyCase{"NegativeSize", 0, 0, -3, -3, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyRect, WithinOneSurfaceReadsEveryPixelBeforeOverwritingIt) {
  for (auto [dx, dy] : {std::pair{1, 1}, std::pair{-1, -1}, std::pair{2, 0}, std::pair{0, -2},
                        std::pair{-2, 1}}) {
    SCOPED_TRACE("shift " + std::to_string(dx) + "," + std::to_string(dy));
    Surface s = Numbered(8, 7);
    s.copyRect(s, 2, 2, 4, 3, 2 + dx, 2 + dy);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool moved = x >= 2 + dx && x < 6 + dx && y >= 2 + dy && y < 5 + dy;
        ASSERT_EQ(s.pixel(x, y), moved ? At(x - dx, y - dy) : At(x, y)) << "at " << x << "," << y;
      }
    }
  }
}

TEST(Resize, KeepsTheOverlapAndGivesNewAreaTheBackColour) {
  Surface s = Numbered(4, 3);
  s.resize(6, 2);
  ASSERT_EQ(s.width(), 6);
  ASSERT_EQ(s.height(), 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(s.pixel(x, y), x < 4 ? At(x, y) : 0x445566u);
  }
  s.resize(-5, 3);
  EXPECT_EQ(s.width(), 0);
  EXPECT_EQ(s.height(), 3);
  s.setPixel(0, 0, kWhite);  // nothing to set, nothing to break
  EXPECT_EQ(s.pixel(0, 0), 0x445566u);
}

// A surface resized within the pixels it already holds reuses them: each
// step of a walk through narrower, wider, taller, shorter and empty shapes
// (the level canvas's two layouts among them) keeps exactly its overlap with
// the shape before, whichever way its rows move; the last steps outgrow the
// pixels held and take new ones.
TEST(Resize, InPlaceKeepsTheOverlapOfEveryShape) {
  const std::pair<int, int> walk[] = {{4, 12}, {12, 4}, {3, 3}, {7, 5}, {8, 6}, {0, 2}, {5, 5},
                                      {1, 9}, {9, 1}, {6, 8}, {16, 2}, {2, 16}, {6, 8}, {10, 10}, {3, 40}};
  Surface s = Numbered(8, 6);
  std::vector<Rgb> expect;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) expect.push_back(At(x, y));
  }
  int w = 8;
  int h = 6;
  for (const auto& [nw, nh] : walk) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " to " + std::to_string(nw) + " x " +
                 std::to_string(nh));
    std::vector<Rgb> next(static_cast<std::size_t>(nw * nh), 0x445566u);
    for (int y = 0; y < std::min(h, nh); ++y) {
      for (int x = 0; x < std::min(w, nw); ++x) {
        next[static_cast<std::size_t>(y * nw + x)] = expect[static_cast<std::size_t>(y * w + x)];
      }
    }
    s.resize(nw, nh);
    ASSERT_EQ(s.width(), nw);
    ASSERT_EQ(s.height(), nh);
    for (int y = 0; y < nh; ++y) {
      for (int x = 0; x < nw; ++x) {
        ASSERT_EQ(s.pixel(x, y), next[static_cast<std::size_t>(y * nw + x)]) << "at " << x << "," << y;
      }
    }
    expect = std::move(next);
    w = nw;
    h = nh;
  }
}

// A zero-size sprite leaves its scratch canvas 0 pixels wide or high, and the
// next one grows it again.
TEST(Resize, ToAndFromAnEmptyImage) {
  for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    Surface s = Numbered(4, 4);
    s.resize(w, h);
    EXPECT_EQ(s.width(), w);
    EXPECT_EQ(s.height(), h);
    s.resize(5, 2);
    EXPECT_EQ(test::CountOther(s, 0, 0, 5, 2, 0x445566), 0);
    s.resize(0, 7);
    s.copyRect(Numbered(3, 3), 0, 0, 3, 3, 0, 0);
    EXPECT_TRUE(s.takeDamage().empty());
  }
}

TEST(Surface, OutsidePointsAreIgnoredAndReadAsTheBackColour) {
  Surface s(3, 3, kBack);
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{3, 0}, std::pair{0, 3}}) {
    s.setPixel(x, y, kWhite);
    EXPECT_EQ(s.pixel(x, y), kBack);
  }
  EXPECT_EQ(test::CountOther(s, 0, 0, 3, 3, kBack), 0);
}

TEST(Surface, ClearReturnsEveryPixelToTheBackColour) {
  Surface s = Numbered(5, 4);
  s.clear();
  EXPECT_EQ(test::CountOther(s, 0, 0, 5, 4, 0x445566), 0);
}

TEST(Surface, DamageIsTheBoundOfWhatChangedSinceItWasTaken) {
  Surface s(20, 20, kBack);
  s.takeDamage();
  s.setPixel(3, 4, kWhite);
  s.setPixel(30, 4, kWhite);  // outside: no damage
  EXPECT_EQ(s.takeDamage(), (Rect{3, 4, 1, 1}));
  EXPECT_TRUE(s.takeDamage().empty());

  const Surface src = Numbered(6, 5);
  s.copyRect(src, 0, 0, 6, 5, 17, -2);  // clipped to 3 x 3 at (17, 0)
  s.setPixel(2, 9, kWhite);
  EXPECT_EQ(s.takeDamage(), (Rect{2, 0, 18, 10}));
}

}  // namespace
}  // namespace trinket
