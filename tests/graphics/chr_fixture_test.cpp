// Decoding real tile art: every pattern of a third-party .chr file must give
// exactly the palette indices of the sheet it was encoded from.
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/pattern_decoder.h"
#include "graphics_test_support.h"

namespace trinket {
namespace {

using test::Bytes;

// Decodes a whole sheet of patterns through PatternDecoder and compares each pixel with a text
// file of palette indices. The pattern bytes are placed in an otherwise built image, opened as a
// ROM, and drawn tile by tile onto one surface.
constexpr int kSheetSize = 128;          // pixels, 16 x 16 tiles of 8 x 8
constexpr int kSheetColumns = 16;
const std::string kDataDir = TRINKET_GRAPHICS_TEST_DATA;

Bytes ReadData(const std::string& name) {
  // Binary mode matters: text mode may translate line ends on some platforms and so alter pattern
  // bytes.
  std::ifstream in(kDataDir + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadIndices() {
  std::ifstream in(kDataDir + "/bggfx.indices.txt");
  EXPECT_TRUE(in) << "missing fixture bggfx.indices.txt";
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

TEST(ChrFixture, EveryBackgroundPatternDecodesToTheSheetsIndices) {
  const Bytes chr = ReadData("bggfx.chr");
  ASSERT_EQ(chr.size(), static_cast<std::size_t>(kPatternCount * kPatternBytes));
  const std::vector<std::string> indices = ReadIndices();
  ASSERT_EQ(indices.size(), static_cast<std::size_t>(kSheetSize));

  // The pattern data sits in the background pattern area of an image.
  test::ImageBuilder image;
  image.set(kBackgroundPatternBase, chr);
  test::OpenImage open(image.bytes());
  Surface PicTile(17, 17, kTileBack);
  Surface PicSprite(17, 17, kSpriteBack);
  PatternDecoder decoder(open.rom, PicTile, PicSprite);

  Surface sheet(kSheetSize, kSheetSize, 0x123456);
  for (int t = 0; t < kPatternCount; ++t) {
    // GetTile reads from PatternPos, so the position is set before each call. Tile 17 goes to
    // column 17 % 16 = 1, row 17 / 16 = 1.
    decoder.PatternPos = BackgroundPatternOffset(t);
    decoder.GetTile(static_cast<std::uint8_t>(t % kSheetColumns),
                    static_cast<std::uint8_t>(t / kSheetColumns), sheet, 0);
  }

  int wrong = 0;
  for (int y = 0; y < kSheetSize; ++y) {
    // Checked before the row is indexed, so a short line stops the test.
    ASSERT_EQ(indices[y].size(), static_cast<std::size_t>(kSheetSize)) << "row " << y;
    for (int x = 0; x < kSheetSize; ++x) {
      const Rgb expected = GreyOf(indices[y][x] - '0');
      // The count goes up for every mismatch, but only the first ten are reported. Pixel (10, 9)
      // is named as tile 1 x 16 + 1 = 17, pixel (2,1).
      if (sheet.pixel(x, y) != expected && ++wrong <= 10) {
        ADD_FAILURE() << "tile " << (y / 8) * kSheetColumns + x / 8 << " pixel (" << x % 8 << ","
                      << y % 8 << "): " << test::Hex(sheet.pixel(x, y)) << " instead of "
                      << test::Hex(expected);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace trinket
