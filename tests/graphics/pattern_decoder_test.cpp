// The pattern decoder: greys and bit order, mirroring, attributes that draw
// nothing, cell placement, the bytes it reads and where the entry points aim.
#include "graphics/pattern_decoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "graphics_test_support.h"

namespace trinket {
namespace {

using test::Bytes;
using test::DescribeCell;
using test::ImageBuilder;
using test::OpenImage;
using test::PatternRows;

// What a canvas held before the pattern was drawn.
constexpr Rgb kEarlier = 0x123456;
// One rather than zero, so the offset passed to the decoder depends on the pattern index.
constexpr int kPatternUnderTest = 1;

// The four greys a pattern is shown in, darkest first, as a user sees them.
constexpr Rgb kShownGreys[4] = {0x000000, 0x666666, 0xAAAAAA, 0xFFFFFF};

// Turns a pixel into the text the expected grids use: 0 to 3 for a shown grey, a dot where the
// canvas still holds kEarlier, and a question mark for a stray colour, which no expected row
// contains.
char Digit(Rgb c) {
  for (int v = 0; v < 4; ++v) {
    if (c == kShownGreys[v]) return static_cast<char>('0' + v);
  }
  return c == kEarlier ? '.' : '?';
}

std::vector<std::string> Rows(const Surface& s) {
  std::vector<std::string> rows;
  for (int y = 0; y < s.height(); ++y) {
    std::string row;
    for (int x = 0; x < s.width(); ++x) row += Digit(s.pixel(x, y));
    rows.push_back(row);
  }
  return rows;
}

// Decodes `pattern` into cell (0, 0) of an 8 x 8 canvas that held kEarlier.
std::vector<std::string> Decode(const Bytes& pattern, std::uint8_t attributes) {
  // Each call writes and opens its own image, so no case depends on what another one decoded.
  ImageBuilder image;
  image.spritePattern(kPatternUnderTest, pattern);
  OpenImage open(image.bytes());
  // The constructor wants two canvases, but GetTile draws on the one it is handed, so a single
  // pixel serves for both here.
  Surface scratch(1, 1, kBlack);
  PatternDecoder decoder(open.rom, scratch, scratch);
  Surface canvas(8, 8, kEarlier);
  // GetTile has no address parameter: it decodes from PatternPos, which must therefore be set
  // before the call.
  decoder.PatternPos = SpritePatternOffset(kPatternUnderTest);
  decoder.GetTile(0, 0, canvas, attributes);
  return Rows(canvas);
}

std::vector<std::string> EightTimes(const std::string& row) { return std::vector<std::string>(8, row); }

// The grey of a column is its bit in p0 plus twice its bit in p1, bit 7 being the leftmost column.
// For A5 and 0F the bits are 10100101 and 00001111, which gives 1010 and then 2323; attribute 40
// reverses that to 32320101.
struct RowCase {
  std::uint8_t p0;
  std::uint8_t p1;
  std::uint8_t attributes;
  const char* row;  // the grey of each column, 0..3
};

class PatternRowTable : public ::testing::TestWithParam<RowCase> {};

TEST_P(PatternRowTable, DrawsEveryRowInTheRampsGreys) {
  const RowCase& c = GetParam();
  EXPECT_EQ(Decode(PatternRows(c.p0, c.p1), c.attributes), EightTimes(c.row));
}

INSTANTIATE_TEST_SUITE_P(
    BitsAndPlanes, PatternRowTable,
    ::testing::Values(
        // Zero is black, not transparent: the earlier content is gone.
        RowCase{0x00, 0x00, 0x00, "00000000"}, RowCase{0xFF, 0x00, 0x00, "11111111"},
        RowCase{0x00, 0xFF, 0x00, "22222222"}, RowCase{0xFF, 0xFF, 0x00, "33333333"},
        RowCase{0x80, 0x01, 0x00, "10000002"}, RowCase{0x80, 0x01, 0x40, "20000001"},
        // A short digit text must not shift the row to the left.
        RowCase{0x01, 0x00, 0x00, "00000001"}, RowCase{0x00, 0x02, 0x00, "00000020"},
        RowCase{0x03, 0x01, 0x00, "00000013"}, RowCase{0xA5, 0x0F, 0x00, "10102323"},
        RowCase{0xA5, 0x0F, 0x40, "32320101"}, RowCase{0x5A, 0xC3, 0x00, "23011032"}));

// Plane 0 lights a diagonal in 66 66 66, plane 1 the other diagonal in
// AA AA AA, so rows, planes and columns all show where they went.
Bytes Diagonals() {
  Bytes b(kPatternBytes);
  for (int y = 0; y < 8; ++y) {
    // Plane 0 fills bytes 0 to 7 and plane 1 bytes 8 to 15, one byte per row. Row 3 gets 10 and
    // 08, so column 3 shows grey 1 and column 4 grey 2: 00012000.
    b[y] = static_cast<std::uint8_t>(0x80 >> y);
    b[8 + y] = static_cast<std::uint8_t>(0x01 << y);
  }
  return b;
}

const std::vector<std::string> kDiagonalsPlain = {"10000002", "01000020", "00100200", "00012000",
                                                  "00021000", "00200100", "02000010", "20000001"};
// Mirrored left to right; rows keep their order.
const std::vector<std::string> kDiagonalsMirrored = {"20000001", "02000010", "00200100",
                                                     "00021000", "00012000", "00100200",
                                                     "01000020", "10000002"};
// Dots stand for kEarlier, so a cell that is not drawn must keep its old pixels; one painted black
// would read as zeros and fail.
const std::vector<std::string> kUntouched = EightTimes("........");

TEST(GetTile, ReadsPlaneZeroThenPlaneOneRowByRow) {
  EXPECT_EQ(Decode(Diagonals(), 0x00), kDiagonalsPlain);
}

enum class Drawing { Plain, Mirrored, Nothing };

struct AttributeCase {
  std::uint8_t attributes;
  Drawing drawing;
};

// GoogleTest calls this to describe a failing case. The cast matters because a std::uint8_t would
// be streamed as a character, not a number.
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << "attribute " << int(c.attributes); }

class AttributeTable : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeTable, HighFourBitsChooseHowTheCellIsDrawn) {
  const auto rows = Decode(Diagonals(), GetParam().attributes);
  switch (GetParam().drawing) {
    case Drawing::Plain: EXPECT_EQ(rows, kDiagonalsPlain); break;
    case Drawing::Mirrored: EXPECT_EQ(rows, kDiagonalsMirrored); break;
    case Drawing::Nothing: EXPECT_EQ(rows, kUntouched); break;
  }
}

// Covers all sixteen low halves for high halves 0 and 4, to show that the low four bits change
// nothing, then samples other high halves. 50 and C0 contain the bit 40 and still draw nothing, so
// mirroring needs the high half to be exactly 4.
std::vector<AttributeCase> AttributeCases() {
  std::vector<AttributeCase> cases;
  for (int a = 0x00; a <= 0x0F; ++a) cases.push_back({static_cast<std::uint8_t>(a), Drawing::Plain});
  for (int a = 0x40; a <= 0x4F; ++a) {
    cases.push_back({static_cast<std::uint8_t>(a), Drawing::Mirrored});
  }
  for (int a : {0x10, 0x20, 0x3F, 0x50, 0x80, 0xC0, 0xF8, 0xFF}) {
    cases.push_back({static_cast<std::uint8_t>(a), Drawing::Nothing});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Attributes, AttributeTable, ::testing::ValuesIn(AttributeCases()),
                         [](const auto& info) {
                           // A parameter name may hold only letters, digits and underscores and
                           // must be unique in its suite; two hex digits give each attribute its
                           // own, such as x4F.
                           char name[8];
                           std::snprintf(name, sizeof name, "x%02X", info.param.attributes);
                           return std::string(name);
                         });

// PosX and PosY count cells, while filled is in pixels. Cell (3, 3) starts at (24, 24), leaving 30
// - 24 = 6 columns and 28 - 24 = 4 rows. Column 4 starts at 32, beyond the right edge, so its
// rectangle is empty.
struct PlacementCase {
  std::uint8_t PosX;
  std::uint8_t PosY;
  Rect filled;  // on a 30 x 28 canvas
};

class CellPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(CellPlacement, FillsTheCellAtEightTimesItsColumnAndRow) {
  ImageBuilder image;
  // An all-zero pattern paints its whole cell black, so every pixel drawn stands out against
  // kEarlier.
  image.spritePattern(kPatternUnderTest, PatternRows(0, 0));
  OpenImage open(image.bytes());
  Surface scratch(1, 1, kBlack);
  PatternDecoder decoder(open.rom, scratch, scratch);
  Surface canvas(30, 28, kEarlier);
  decoder.PatternPos = SpritePatternOffset(kPatternUnderTest);
  decoder.GetTile(GetParam().PosX, GetParam().PosY, canvas, 0);

  const Rect& r = GetParam().filled;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      // The right and bottom edges are exclusive, so an empty rectangle contains no pixel and the
      // whole canvas must be unchanged.
      const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
      ASSERT_EQ(canvas.pixel(x, y), inside ? kBlack : kEarlier) << "at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, CellPlacement,
                         ::testing::Values(PlacementCase{0, 0, {0, 0, 8, 8}},
                                           PlacementCase{1, 2, {8, 16, 8, 8}},
                                           PlacementCase{3, 3, {24, 24, 6, 4}},  // clipped
                                           PlacementCase{4, 0, {}},
                                           PlacementCase{255, 255, {}}));

class GetTileReads : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(GetTileReads, SixteenSingleBytesInIncreasingOrderEvenWhenNothingIsDrawn) {
  // Declared before the image that reads through it, so it is destroyed after it.
  test::RecordingIo io;
  OpenImage open(ImageBuilder().bytes(), io);
  Surface canvas(8, 8, kEarlier);
  PatternDecoder decoder(open.rom, canvas, canvas);
  // Not a multiple of 16, so the reads must start at exactly this offset and not at a rounded one.
  decoder.PatternPos = 0x1234;
  decoder.GetTile(0, 0, canvas, GetParam());

  std::vector<RomOffset> expected;
  for (RomOffset i = 0; i < 16; ++i) expected.push_back(0x1234 + i);
  // The record is not cleared after opening, so this also requires that opening the image noted no
  // reads.
  EXPECT_EQ(io.offsets, expected);
  EXPECT_EQ(io.counts, std::vector<std::size_t>(16, 1));
  // Decoding leaves the position where the caller put it, not 16 bytes further on.
  EXPECT_EQ(decoder.PatternPos, 0x1234u);
}

INSTANTIATE_TEST_SUITE_P(Attributes, GetTileReads, ::testing::Values(0x00, 0x40, 0x80));

// Background pattern 0x21 and sprite pattern 0x21 differ, so a cell shows
// which area it was decoded from.
class EntryPoints : public ::testing::Test {
 protected:
  static Bytes Image() {
    ImageBuilder image;
    image.backgroundPattern(0x21, PatternRows(0x21, 0));
    // 84 is 21 with its bits reversed (10000100 and 00100001), so this pattern drawn mirrored is
    // described as p21.
    image.spritePattern(0x21, PatternRows(0x84, 0));
    return image.bytes();
  }

  // Members are initialised in the order they are declared, so the image and both canvases must
  // stay above the decoder built from them.
  OpenImage open_{Image()};
  Surface PicTile{17, 17, kTileBack};
  Surface PicSprite{24, 24, kSpriteBack};
  PatternDecoder decoder{open_.rom, PicTile, PicSprite};
};

TEST_F(EntryPoints, BackgroundPatternGoesPlainlyIntoPicTile) {
  decoder.DrawBackgroundPattern(0x21, 1, 1);
  // 16 * 0x21 is 0x210, so the position ends up at 0x11220.
  EXPECT_EQ(decoder.PatternPos, 0x11010u + 16 * 0x21);
  EXPECT_EQ(DescribeCell(PicTile, 8, 8), "p21");
  // Black and grey both differ from the back colour, so exactly 64 changed pixels means one full 8
  // x 8 cell and nothing outside it.
  EXPECT_EQ(test::CountOther(PicTile, 0, 0, 17, 17, kTileBack), 64);
  EXPECT_EQ(test::CountOther(PicSprite, 0, 0, 24, 24, kSpriteBack), 0);
}

struct SpriteCellCase {
  int n;
  int c;
  std::uint8_t attributes;
  int cellX;
  int cellY;
  const char* shows;
};

// EntryPoints is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SpriteEntryPoint : public EntryPoints, public ::testing::WithParamInterface<SpriteCellCase> {};

TEST_P(SpriteEntryPoint, GoesIntoCellNModCAndNDivCOfPicSprite) {
  const SpriteCellCase& c = GetParam();
  decoder.DrawSpritePattern(0x21, c.n, c.c, c.attributes);
  EXPECT_EQ(decoder.PatternPos, 0x10010u + 16 * 0x21);
  EXPECT_EQ(DescribeCell(PicSprite, 8 * c.cellX, 8 * c.cellY), c.shows);
  EXPECT_EQ(test::CountOther(PicSprite, 0, 0, 24, 24, kSpriteBack), 64);
  EXPECT_EQ(test::CountOther(PicTile, 0, 0, 17, 17, kTileBack), 0);
}

// With n = 5 and c = 2 the cell is 5 % 2 = 1 across and 5 / 2 = 2 down, at pixel (8, 16). With c =
// 0 taken as 1, n = 2 lands in column 0, row 2, without a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Cells, SpriteEntryPoint,
    ::testing::Values(SpriteCellCase{0, 2, 0x00, 0, 0, "p84"}, SpriteCellCase{5, 2, 0x00, 1, 2, "p84"},
                      SpriteCellCase{3, 2, 0x40, 1, 1, "p21"},  // 0x84 mirrored
                      SpriteCellCase{4, 3, 0x00, 1, 1, "p84"},
                      // No columns at all count as one.
                      SpriteCellCase{2, 0, 0x00, 0, 2, "p84"}));

}  // namespace
}  // namespace trinket
