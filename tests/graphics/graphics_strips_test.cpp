// The tile strip, the tile palette and the sprite strip as a load leaves
// them, the progress texts, and every byte offset a load reads.
#include "graphics/graphics_strips.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "graphics_test_support.h"

namespace trinket {
namespace {

using test::Bytes;
using test::CountOther;
using test::DescribeCell;
using test::ImageBuilder;
using test::OpenImage;

// An image opened for real, the canvases at their start-up state and the
// strip builders over them, noting every progress text.
struct Loaded {
  explicit Loaded(const Bytes& bytes, FileIo& io = FileIo::system()) : open(bytes, io) {}

  OpenImage open;
  Canvases canvases;
  std::vector<std::string> texts;
  // Appended to each noted text, to show the state at that moment.
  std::function<std::string()> snapshot;
  GraphicsStrips strips{open.rom, canvases, [this](const std::string& text) {
                          texts.push_back(snapshot ? text + " | " + snapshot() : text);
                        }};
};

// What DescribeCell says for a plain id pattern v.
std::string Id(int v) {
  char text[4];
  std::snprintf(text, sizeof text, "p%02X", v & 0xFF);
  return text;
}

std::uint8_t Reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<std::uint8_t>(((b >> i) & 1) << (7 - i));
  return r;
}

// ---------------------------------------------------------------- tiles

// Tile i is made of id patterns i, i ^ 0x55, i ^ 0xAA and 255 - i.
Bytes TileImage() {
  ImageBuilder image;
  IdPatterns(image);
  for (int i = 0; i < kMetatileCount; ++i) {
    image.metatile(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i ^ 0x55),
                   static_cast<std::uint8_t>(i ^ 0xAA), static_cast<std::uint8_t>(255 - i));
  }
  return image.bytes();
}

std::vector<std::string> TileQuadrants(const Surface& s, int x0, int y0) {
  return {DescribeCell(s, x0, y0), DescribeCell(s, x0 + 8, y0), DescribeCell(s, x0, y0 + 8),
          DescribeCell(s, x0 + 8, y0 + 8)};
}

std::vector<std::string> ExpectedTile(int i) {
  return {Id(i), Id(i ^ 0x55), Id(i ^ 0xAA), Id(255 - i)};
}

TEST(LoadTileGraphics, PutsTileIInTheStripAndThePalette) {
  Loaded l(TileImage());
  l.strips.LoadTileGraphics();
  const Canvases& c = l.canvases;

  ASSERT_EQ(c.PicTiles.width(), 4096);
  ASSERT_EQ(c.PicTiles.height(), 16);
  for (int i = 0; i < kMetatileCount; ++i) {
    SCOPED_TRACE("tile " + std::to_string(i));
    EXPECT_EQ(TileQuadrants(c.PicTiles, 16 * i, 0), ExpectedTile(i));
    EXPECT_TRUE(test::SameRect(c.PicTileBox, 18 * (i % 16), 18 * (i / 16), c.PicTiles, 16 * i, 0,
                               16, 16));
  }
  EXPECT_EQ(TileQuadrants(c.PicTileBox, 18, 18), ExpectedTile(17));
  EXPECT_EQ(TileQuadrants(c.PicTileBox, 270, 270), ExpectedTile(255));
}

TEST(LoadTileGraphics, PaletteGapsKeepTheBackColour) {
  Loaded l(TileImage());
  l.strips.LoadTileGraphics();
  const Surface& box = l.canvases.PicTileBox;
  ASSERT_EQ(box.width(), 289);
  ASSERT_EQ(box.height(), 289);
  for (int y = 0; y < box.height(); ++y) {
    for (int x = 0; x < box.width(); ++x) {
      const bool gap = x >= 288 || y >= 288 || x % 18 >= 16 || y % 18 >= 16;
      // Id patterns draw only black and 66 66 66.
      if (gap) {
        ASSERT_EQ(box.pixel(x, y), kTileBack) << "at " << x << "," << y;
      } else {
        ASSERT_NE(box.pixel(x, y), kTileBack) << "at " << x << "," << y;
      }
    }
  }
}

TEST(LoadTileGraphics, LeavesTile255InPicTile) {
  Loaded l(TileImage());
  l.strips.LoadTileGraphics();
  const Surface& tile = l.canvases.PicTile;
  ASSERT_EQ(tile.width(), 17);
  ASSERT_EQ(tile.height(), 17);
  EXPECT_EQ(TileQuadrants(tile, 0, 0), ExpectedTile(255));
  // Its 17th column and row are never drawn on.
  EXPECT_EQ(CountOther(tile, 16, 0, 1, 17, kTileBack), 0);
  EXPECT_EQ(CountOther(tile, 0, 16, 17, 1, kTileBack), 0);
}

TEST(LoadTileGraphics, ReplacesTheStartUpPictureAndLoadsAgainIdentically) {
  Loaded l(TileImage());
  l.strips.LoadTileGraphics();
  const Surface strip = l.canvases.PicTiles;
  const Surface box = l.canvases.PicTileBox;
  EXPECT_EQ(TileQuadrants(strip, 0, 0), ExpectedTile(0));
  EXPECT_EQ(TileQuadrants(strip, 16 * 9, 0), ExpectedTile(9));

  l.strips.LoadTileGraphics();
  EXPECT_TRUE(test::SameRect(l.canvases.PicTiles, 0, 0, strip, 0, 0, 4096, 16));
  EXPECT_TRUE(test::SameRect(l.canvases.PicTileBox, 0, 0, box, 0, 0, 289, 289));
}

// ---------------------------------------------------------------- sprites

// The records given, then records of size 0 up to the table's 90, then the
// twelve bytes the last record reads beyond its size byte.
Bytes SpriteTable(const std::vector<Bytes>& records) {
  Bytes table;
  for (const Bytes& r : records) table.insert(table.end(), r.begin(), r.end());
  for (std::size_t i = records.size(); i < kSpriteCount; ++i) table.push_back(0x00);
  table.insert(table.end(), 12, 0x00);
  return table;
}

Bytes SpriteImage(const std::vector<Bytes>& records) {
  ImageBuilder image;
  IdPatterns(image);
  image.set(kSpriteTableOffset, SpriteTable(records));
  return image.bytes();
}

// Sprite i's slot as six cells, two to a row: (0,0) (1,0) (0,1) (1,1) (0,2) (1,2).
std::vector<std::string> Slot(const Surface& strip, int i) {
  std::vector<std::string> cells;
  for (int j = 0; j < 6; ++j) cells.push_back(DescribeCell(strip, 16 * i + 8 * (j % 2), 8 * (j / 2)));
  return cells;
}

const std::string kStrip = test::Hex(kStripBack);     // FF C0 C0: never drawn
const std::string kBlank = test::Hex(kSpriteBack);    // FF 80 80: PicSprite's back colour

// Follows the record under test: an 8 x 8 sprite of id pattern 07. Where it
// lands tells how long the record before it was.
const Bytes kMarker = {0x11, 0x07, 0x00};

struct SpriteCase {
  const char* name;
  Bytes record;
  std::vector<std::string> slot;
};

void PrintTo(const SpriteCase& c, std::ostream* os) { *os << c.name; }

class SpriteRecord : public ::testing::TestWithParam<SpriteCase> {};

TEST_P(SpriteRecord, FillsItsSlotAndTheNextRecordStartsRightBehindIt) {
  Loaded l(SpriteImage({GetParam().record, kMarker}));
  l.strips.LoadSpriteGraphics();
  const Surface& strip = l.canvases.PicSprites;
  ASSERT_EQ(strip.width(), 4096);
  ASSERT_EQ(strip.height(), 24);

  EXPECT_EQ(Slot(strip, 0), GetParam().slot);
  EXPECT_EQ(Slot(strip, 1), (std::vector<std::string>{"p07", kStrip, kStrip, kStrip, kStrip, kStrip}));
  EXPECT_EQ(CountOther(strip, 32, 0, 4096 - 32, 24, kStripBack), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SpriteRecord,
    ::testing::Values(
        SpriteCase{"Size23AllSixPairs",
                   {0x23, 0x11, 0x00, 0x22, 0x0F, 0x3C, 0x40, 0x47, 0x4F, 0x55, 0x00, 0x66, 0x00},
                   {"p11", "p22", Id(Reversed(0x3C)), Id(Reversed(0x47)), "p55", "p66"}},
        // Pairs 4 and 5 are read from the marker and fall below the canvas.
        SpriteCase{"Size22FourPairs",
                   {0x22, 0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00},
                   {"p11", "p22", "p33", "p44", kStrip, kStrip}},
        // Two cells to a row whatever the width: the bottom cell is the third
        // pair read, the marker's first two bytes (pattern 11, attribute 07).
        SpriteCase{"Size12", {0x12, 0x3C, 0x00, 0x22, 0x00}, {"p3C", kStrip, "p11", kStrip, kStrip, kStrip}},
        // An 8 x 48 canvas: only its top 24 rows reach the strip.
        SpriteCase{"Size16",
                   {0x16, 0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00, 0x55, 0x00, 0x66, 0x00},
                   {"p11", kStrip, "p33", kStrip, "p55", kStrip}},
        SpriteCase{"AttributeThatDrawsNothing", {0x21, 0x11, 0x80, 0x22, 0x00},
                   {kBlank, "p22", kStrip, kStrip, kStrip, kStrip}},
        SpriteCase{"AttributeMirrored", {0x11, 0x80, 0x47}, {"p01", kStrip, kStrip, kStrip, kStrip, kStrip}},
        SpriteCase{"ZeroSize", {0x00}, {kStrip, kStrip, kStrip, kStrip, kStrip, kStrip}},
        SpriteCase{"ZeroWidth", {0x02}, {kStrip, kStrip, kStrip, kStrip, kStrip, kStrip}},
        SpriteCase{"ZeroHeight", {0x20}, {kStrip, kStrip, kStrip, kStrip, kStrip, kStrip}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadSpriteGraphics, WideSpriteReachesIntoTheNextSlotWhichKeepsWhatItsRecordDoesNotCover) {
  // 3 x 3 cells, 19 bytes; its third column is in no pair and stays blank.
  const Bytes wide = {0x33, 0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00, 0x55,
                      0x00, 0x66, 0x00, 0x77, 0x00, 0x78, 0x00, 0x79, 0x00};
  Loaded l(SpriteImage({wide, kMarker}));
  l.strips.LoadSpriteGraphics();
  const Surface& strip = l.canvases.PicSprites;

  EXPECT_EQ(Slot(strip, 0), (std::vector<std::string>{"p11", "p22", "p33", "p44", "p55", "p66"}));
  EXPECT_EQ(Slot(strip, 1), (std::vector<std::string>{"p07", kStrip, kBlank, kStrip, kBlank, kStrip}));
  EXPECT_EQ(CountOther(strip, 32, 0, 4096 - 32, 24, kStripBack), 0);
}

TEST(LoadSpriteGraphics, FirstRecordIsComposedOverWhatPicSpriteHeldThenItIsCleared) {
  const Bytes hidden = {0x11, 0x05, 0x80};  // draws nothing
  Loaded l(SpriteImage({hidden, hidden}));
  constexpr Rgb kPreview = 0x123456;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) l.canvases.PicSprite.setPixel(x, y, kPreview);
  }
  l.strips.LoadSpriteGraphics();
  EXPECT_EQ(DescribeCell(l.canvases.PicSprites, 0, 0), test::Hex(kPreview));
  EXPECT_EQ(DescribeCell(l.canvases.PicSprites, 16, 0), kBlank);
}

TEST(LoadSpriteGraphics, LeavesPicSpriteBlankAndSizedForTheLastRecord) {
  std::vector<Bytes> records(kSpriteCount - 1, Bytes{0x00});
  records.push_back({0x21, 0x11, 0x00, 0x22, 0x00});
  Loaded l(SpriteImage(records));
  l.strips.LoadSpriteGraphics();
  const Surface& sprite = l.canvases.PicSprite;
  EXPECT_EQ(sprite.width(), 16);
  EXPECT_EQ(sprite.height(), 8);
  EXPECT_EQ(CountOther(sprite, 0, 0, 16, 8, kSpriteBack), 0);
  EXPECT_EQ(Slot(l.canvases.PicSprites, 89),
            (std::vector<std::string>{"p11", "p22", kStrip, kStrip, kStrip, kStrip}));
}

TEST(LoadSpriteGraphics, ASecondLoadKeepsWhatSlotsOfEmptyRecordsShowed) {
  test::TempFile first(SpriteImage({{0x11, 0x3C, 0x00}}));
  test::TempFile second(SpriteImage({{0x00}, {0x11, 0x5A, 0x00}}));
  RomImage rom;
  Canvases canvases;
  GraphicsStrips strips(rom, canvases, nullptr);

  ASSERT_TRUE(rom.OpenRomImage(first.path()).ok());
  strips.LoadSpriteGraphics();
  rom.CloseRomImage();
  ASSERT_TRUE(rom.OpenRomImage(second.path()).ok());
  strips.LoadSpriteGraphics();

  EXPECT_EQ(DescribeCell(canvases.PicSprites, 0, 0), "p3C");
  EXPECT_EQ(DescribeCell(canvases.PicSprites, 16, 0), "p5A");
}

TEST(LoadGraphics, ImageOfAllOnesRunsItsSpriteTablePastTheEndOfTheFile) {
  // Every record is 15 x 15 cells, 451 bytes long, with pairs that draw
  // nothing; record 39 starts past the end, reads zeros, and so does every
  // record after it.
  Loaded l(Bytes(kImageSize, 0xFF));
  l.strips.LoadTileGraphics();
  l.strips.LoadSpriteGraphics();

  EXPECT_EQ(CountOther(l.canvases.PicTiles, 0, 0, 4096, 16, kWhite), 0);
  const int reached = 16 * 38 + 120;
  EXPECT_EQ(CountOther(l.canvases.PicSprites, 0, 0, reached, 24, kSpriteBack), 0);
  EXPECT_EQ(CountOther(l.canvases.PicSprites, reached, 0, 4096 - reached, 24, kStripBack), 0);
  EXPECT_EQ(l.canvases.PicSprite.width(), 0);
  EXPECT_EQ(l.canvases.PicSprite.height(), 0);
}

TEST(LoadGraphics, ShortImageReadsZerosTilesTurnBlackAndNoSpriteIsCopied) {
  Loaded l(ImageBuilder(100).bytes());
  l.strips.LoadTileGraphics();
  l.strips.LoadSpriteGraphics();
  EXPECT_EQ(CountOther(l.canvases.PicTiles, 0, 0, 4096, 16, kBlack), 0);
  EXPECT_EQ(CountOther(l.canvases.PicSprites, 0, 0, 4096, 24, kStripBack), 0);
}

// ---------------------------------------------------------------- progress

TEST(LoadGraphics, ShowsTheProgressTextsInOrderAtTheirMoments) {
  Loaded l(TileImage());
  const Canvases& c = l.canvases;
  l.snapshot = [&c] {
    const bool palette = c.PicTileBox.pixel(270, 270) != kTileBack;
    const bool lastTile = DescribeCell(c.PicTiles, 16 * 255, 0) == "pFF";
    return "tiles " + std::to_string(c.PicTiles.width()) + (lastTile ? " done" : "") +
           ", palette " + (palette ? "painted" : "blank") + ", sprites " +
           std::to_string(c.PicSprites.width()) + "x" + std::to_string(c.PicSprites.height());
  };
  l.strips.LoadTileGraphics();
  l.strips.LoadSpriteGraphics();
  EXPECT_EQ(l.texts, (std::vector<std::string>{
                         "Loading Tiles From Rom... | tiles 4096, palette blank, sprites 16x16",
                         "Painting Tile Toolbox... | tiles 4096 done, palette blank, sprites 16x16",
                         "Load Graphics From Rom | tiles 4096 done, palette painted, sprites 16x16",
                         "Loading Sprites From Rom... | tiles 4096 done, palette painted, sprites 4096x24",
                         "Reload GFX From Rom | tiles 4096 done, palette painted, sprites 4096x24"}));
}

// ---------------------------------------------------------------- reads

std::vector<RomOffset> PatternReads(RomOffset base, std::uint8_t pattern) {
  std::vector<RomOffset> reads;
  for (int k = 0; k < kPatternBytes; ++k) reads.push_back(base + 16u * pattern + k);
  return reads;
}

void Append(std::vector<RomOffset>& to, const std::vector<RomOffset>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

TEST(LoadGraphics, ReadsEveryByteOnceByItselfInTheOrderOfTheAlgorithm) {
  // Records of these sizes, with the lengths they must have; the rest of the
  // table holds records of size 0 (1 byte).
  struct Record {
    std::uint8_t size;
    RomOffset length;
  };
  const std::vector<Record> sized = {{0x23, 13}, {0x12, 5}, {0x00, 1}, {0x33, 19},
                                     {0xF1, 31}, {0x01, 1}, {0x10, 1}, {0xFF, 451}};
  ImageBuilder image;  // filler everywhere: metatiles and pattern indices at random
  std::vector<Bytes> records;
  for (const Record& r : sized) {
    Bytes record(r.length, 0);
    record[0] = r.size;
    for (std::size_t k = 1; k < record.size(); ++k) record[k] = static_cast<std::uint8_t>(37 * k + r.size);
    records.push_back(record);
  }
  image.set(kSpriteTableOffset, SpriteTable(records));
  const Bytes& b = image.bytes();

  std::vector<RomOffset> tileReads;
  for (int i = 0; i < kMetatileCount; ++i) {
    for (RomOffset k = 0; k < 4; ++k) tileReads.push_back(0xE7AA + 4u * i + k);
    for (RomOffset k = 0; k < 4; ++k) Append(tileReads, PatternReads(0x11010, b[0xE7AA + 4u * i + k]));
  }
  std::vector<RomOffset> spriteReads;
  RomOffset start = 0xDC19;
  for (int i = 0; i < kSpriteCount; ++i) {
    for (RomOffset k = 0; k <= 12; ++k) spriteReads.push_back(start + k);
    for (RomOffset j = 0; j < 6; ++j) Append(spriteReads, PatternReads(0x10010, b[start + 1 + 2 * j]));
    start += i < static_cast<int>(sized.size()) ? sized[i].length : 1;
  }
  ASSERT_EQ(tileReads.size(), 17408u);
  ASSERT_EQ(spriteReads.size(), 90u * 13 + 90u * 6 * 16);
  ASSERT_EQ(spriteReads.size(), 9810u);

  test::RecordingIo io;
  Loaded l(b, io);
  l.strips.LoadTileGraphics();
  EXPECT_EQ(io.offsets, tileReads);
  io.offsets.clear();
  l.strips.LoadSpriteGraphics();
  EXPECT_EQ(io.offsets, spriteReads);
  EXPECT_TRUE(std::all_of(io.counts.begin(), io.counts.end(), [](std::size_t n) { return n == 1; }));
}

}  // namespace
}  // namespace trinket
