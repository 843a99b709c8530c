// The pattern encoder against real art encoded by a third-party tool, and
// against the editor's own decoder: encoding is the exact inverse of what
// the decoder draws.
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "graphics/pattern_decoder.h"
#include "graphics/pattern_encoder.h"
#include "graphics_test_support.h"

namespace trinket {
namespace {

using test::Bytes;

const std::string kDataDir = TRINKET_GRAPHICS_TEST_DATA;
constexpr int kSheetSize = 128;
constexpr int kSheetColumns = 16;

// Opens in binary mode so no byte is translated on the way in. A missing fixture only records a
// failure here and gives back no bytes; the size check in the test then stops it before anything
// is copied out of range.
Bytes ReadData(const std::string& name) {
  std::ifstream in(kDataDir + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One string per line without its newline. A newline at the end of the last row adds no extra
// empty row, so the count can be compared with the sheet height.
std::vector<std::string> ReadIndices(const std::string& name) {
  std::ifstream in(kDataDir + "/" + name);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// The parameter is a file stem: the sheet's pattern bytes and its pixel values are two fixtures
// that differ only in what follows the stem.
class ThirdPartySheet : public ::testing::TestWithParam<const char*> {};

TEST_P(ThirdPartySheet, EveryTileEncodesToTheThirdPartyBytesAndBack) {
  const std::string stem = GetParam();
  const Bytes chr = ReadData(stem + ".chr");
  const std::vector<std::string> rows = ReadIndices(stem + ".indices.txt");
  ASSERT_EQ(chr.size(), static_cast<std::size_t>(kPatternCount * kPatternBytes));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSheetSize));
  int wrong = 0;
  for (int t = 0; t < kPatternCount; ++t) {
    PatternPixels pixels{};
    for (int y = 0; y < kPatternSide; ++y) {
      // Tiles run left to right, sixteen to a row of the sheet. Tile 17 is at column 1 of the
      // second row, so its pixels are columns 8 to 15 of text rows 8 to 15.
      const std::string& row = rows[static_cast<std::size_t>(kPatternSide * (t / kSheetColumns) + y)];
      ASSERT_EQ(row.size(), static_cast<std::size_t>(kSheetSize));
      for (int x = 0; x < kPatternSide; ++x) {
        pixels[static_cast<std::size_t>(kPatternSide * y + x)] =
            static_cast<std::uint8_t>(row[static_cast<std::size_t>(kPatternSide * (t % kSheetColumns) + x)] - '0');
      }
    }
    PatternBytes expected{};
    std::copy_n(chr.begin() + kPatternBytes * t, kPatternBytes, expected.begin());
    // Each mismatch is counted, but only the first five are printed, since the count is tested
    // after it goes up. The two directions share the count, so one tile can add two.
    if (EncodePattern(pixels) != expected && ++wrong <= 5) ADD_FAILURE() << stem << " tile " << t << " encodes wrongly";
    if (PatternPixelsOf(expected) != pixels && ++wrong <= 5) ADD_FAILURE() << stem << " tile " << t << " reads wrongly";
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Sheets, ThirdPartySheet, ::testing::Values("bggfx", "spritegfx"));

// The pixel values the encoder works from are the greys the decoder draws,
// and encoding them gives back the very bytes, for patterns of every kind.
TEST(PatternEncoder, IsTheInverseOfTheDecoder) {
  std::mt19937 random(2024);
  std::vector<PatternBytes> patterns;
  // Flat planes give each of the four pixel values on its own. The pair 0x80 and 0x01 sets
  // opposite end bits, so swapping the planes or mirroring a row alone changes the picture.
  for (const auto& [p0, p1] : std::vector<std::pair<int, int>>{{0, 0}, {0xFF, 0}, {0, 0xFF}, {0xFF, 0xFF}, {0x80, 0x01}, {0x01, 0}}) {
    PatternBytes b{};
    for (int y = 0; y < 8; ++y) {
      b[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(p0);
      b[static_cast<std::size_t>(8 + y)] = static_cast<std::uint8_t>(p1);
    }
    patterns.push_back(b);
  }
  // Six fixed patterns and 250 random ones make 256, the most that the one-byte pattern number
  // used for drawing can tell apart.
  while (patterns.size() < 256) {
    PatternBytes b{};
    for (auto& byte : b) byte = static_cast<std::uint8_t>(random());
    patterns.push_back(b);
  }

  test::ImageBuilder image;
  for (std::size_t t = 0; t < patterns.size(); ++t) {
    image.backgroundPattern(static_cast<int>(t), Bytes(patterns[t].begin(), patterns[t].end()));
  }
  test::OpenImage open(image.bytes());
  Surface PicTile(17, 17, kTileBack);
  Surface PicSprite(17, 17, kSpriteBack);
  PatternDecoder decoder(open.rom, PicTile, PicSprite);
  for (std::size_t t = 0; t < patterns.size(); ++t) {
    decoder.DrawBackgroundPattern(static_cast<std::uint8_t>(t), 0, 0);
    const PatternPixels pixels = PatternPixelsOf(patterns[t]);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Ties the pixel values to what the decoder drew before they are encoded. Without it, a
        // reader and an encoder sharing the same mistake would still agree with each other.
        ASSERT_EQ(PicTile.pixel(x, y), GreyOf(pixels[static_cast<std::size_t>(8 * y + x)]))
            << "pattern " << t << " pixel " << x << "," << y;
      }
    }
    ASSERT_EQ(EncodePattern(pixels), patterns[t]) << "pattern " << t;
  }
}

}  // namespace
}  // namespace trinket
