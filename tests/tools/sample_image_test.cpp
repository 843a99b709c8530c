// The sample image: a whole, well-formed game image whose tiles show their
// own numbers, whose sprite table fits, and whose levels hold their objects.
#include "sample_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "level/level_check.h"
#include "rom/object_table.h"
#include "rom/rom_layout.h"

namespace trinket {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The default-seed image is built on the first call and then shared. Tests get it by const
// reference, so one test cannot change what another reads.
const Bytes& Sample() {
  static const Bytes image = sample::MakeSampleImage();
  return image;
}

// One pixel value (0..3) of the 16-byte pattern at `pattern`.
int PatternPixel(const Bytes& image, RomOffset pattern, int x, int y) {
  // Bit 7 is the leftmost pixel, hence the shift by 7 - x. The two bit planes lie eight bytes
  // apart: if row y is 0x80 in the first and 0xC0 in the second, x = 0 gives 1 + 2 = 3 and x = 1
  // gives 0 + 2 = 2.
  int low = (image[pattern + y] >> (7 - x)) & 1;
  int high = (image[pattern + 8 + y] >> (7 - x)) & 1;
  return low + 2 * high;
}

using TileImage = std::array<std::array<int, 16>, 16>;  // [y][x]

// Map tile `tile` composed from its metatile entry: TL, TR, BL, BR.
TileImage ComposeTile(const Bytes& image, int tile) {
  TileImage pixels{};
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    // The entry's four bytes are pattern numbers. quadrant / 2 picks the upper or lower half and
    // quadrant % 2 the left or right, so quadrant 2 fills rows 8..15 and columns 0..7.
    RomOffset pattern = BackgroundPatternOffset(image[MetatileOffset(tile) + quadrant]);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        pixels[8 * (quadrant / 2) + y][8 * (quadrant % 2) + x] = PatternPixel(image, pattern, x, y);
      }
    }
  }
  return pixels;
}

// A composed sprite, made to be compared. The defaulted equality takes in the size as well as the
// pixels, so the same pixel list in another shape counts as a different picture.
struct SpriteImage {
  int width = 0;
  int height = 0;
  std::vector<int> pixels;  // row by row; -1 where no pair draws
  bool operator==(const SpriteImage&) const = default;
};

// The sprite whose record starts at `record`, composed as the editor does:
// six pairs read, pair j in cell (j mod 2, j div 2), clipped to its size.
SpriteImage ComposeSprite(const Bytes& image, RomOffset record) {
  SpriteImage sprite;
  // The size byte holds the width in its high nibble and the height in its low one, both in
  // 8-pixel cells: 0x23 is 16 x 24 pixels.
  sprite.width = 8 * (image[record] >> 4);
  sprite.height = 8 * (image[record] & 0x0F);
  sprite.pixels.assign(static_cast<std::size_t>(sprite.width * sprite.height), -1);
  // Six pairs are read whatever the size. For a 0x22 record, pairs 4 and 5 are already bytes
  // beyond its end. They land at rows 16 and up, where the bounds test below drops them.
  for (int j = 0; j < 6; ++j) {
    RomOffset pattern = SpritePatternOffset(image[record + 1 + 2 * j]);
    // Mode 0 draws the pattern as stored and 4 mirrors it left to right. A pair with another mode
    // is skipped, so its cell keeps the -1 that the distinctness test looks for.
    int mode = image[record + 2 + 2 * j] >> 4;
    if (mode != 0 && mode != 4) continue;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        int px = 8 * (j % 2) + (mode == 4 ? 7 - x : x);
        int py = 8 * (j / 2) + y;
        if (px < sprite.width && py < sprite.height) {
          sprite.pixels[static_cast<std::size_t>(py * sprite.width + px)] =
              PatternPixel(image, pattern, x, y);
        }
      }
    }
  }
  return sprite;
}

// Start offsets of the 90 sprite definition records.
std::vector<RomOffset> SpriteRecords(const Bytes& image) {
  // Records vary in length and follow one another directly, so a record is found by walking over
  // those before it. A record takes one size byte plus two bytes per cell: 0x23 gives 1 + 2 * 2 *
  // 3 = 13. The result has one entry more than there are sprites.
  std::vector<RomOffset> records;
  RomOffset at = kSpriteTableOffset;
  for (int i = 0; i < kSpriteCount; ++i) {
    records.push_back(at);
    at += 1 + 2 * (image[at] >> 4) * (image[at] & 0x0F);
  }
  records.push_back(at);  // one past the last
  return records;
}

// The sprites the objects are drawn with, from the object table.
std::vector<int> CharacterSprites() {
  // The set drops repeats, since several objects may share a sprite. Without that, the
  // distinctness test would report a shared sprite as repeating another.
  std::set<int> sprites;
  for (const ObjectEntry& o : kObjectTable) {
    if (o.group == ObjectGroup::Character) sprites.insert(o.sprite);
  }
  return {sprites.begin(), sprites.end()};
}
constexpr int kCollectibleSprite = kObjectTable[kFirstCollectible].sprite;
// Item types from kFirstHiddenItemType on are left out, so the size and picture checks below do
// not cover their sprites.
const std::vector<int> kItemSprites(ItemSprite.begin(), ItemSprite.begin() + kFirstHiddenItemType);

TEST(SampleImage, IsAWholeImageWithAnInesHeader) {
  const Bytes& image = Sample();
  // This one is an ASSERT because the reads below use fixed offsets, which a short image might not
  // reach.
  ASSERT_EQ(image.size(), kImageSize);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "NES\x1A");
  EXPECT_EQ(image[4], 4) << "16 KiB program banks";
  EXPECT_EQ(image[5], 1) << "8 KiB pattern banks";
  // The mapper number is split over two header bytes: its low nibble is the high nibble of byte 6,
  // its high nibble that of byte 7. 0x10 and 0x00 together give 1.
  EXPECT_EQ((image[6] >> 4) | (image[7] & 0xF0), 1)
      << "mapper 1, which the sample's program banks its level data with";
  EXPECT_EQ(image[kStartLevelOffset], 0);
}

TEST(SampleImage, IsTheSameForTheSameSeed) {
  // Sample() is kept from an earlier build, so this compares two separate runs of the generator
  // and would show state carried over between them.
  EXPECT_EQ(sample::MakeSampleImage(), Sample());
  sample::SampleOptions other{.seed = 12345};
  Bytes a = sample::MakeSampleImage(other);
  EXPECT_EQ(a, sample::MakeSampleImage(other));

  // Another seed gives other levels over the same graphics.
  const Bytes& b = Sample();
  // Only level 0's map is compared, which is enough to show that the seed reaches the levels.
  EXPECT_FALSE(std::equal(a.begin() + TileMapOffset(0), a.begin() + TileMapOffset(0) + kLevelTileCount,
                          b.begin() + TileMapOffset(0)));
  EXPECT_TRUE(std::equal(a.begin() + kMetatileTableOffset, a.begin() + MetatileOffset(kMetatileCount),
                         b.begin() + kMetatileTableOffset));
  EXPECT_TRUE(std::equal(a.begin() + kSpritePatternBase, a.end(), b.begin() + kSpritePatternBase));
  // This compares where the records start, not their pairs: it shows that the size bytes lay the
  // table out alike under both seeds.
  EXPECT_EQ(SpriteRecords(a), SpriteRecords(b));
}

TEST(SampleImageSprites, RecordsFitTheEditorAndEndBeforeTheMetatileTable) {
  const Bytes& image = Sample();
  std::vector<RomOffset> records = SpriteRecords(image);
  for (int i = 0; i < kSpriteCount; ++i) {
    RomOffset at = records[static_cast<std::size_t>(i)];
    int width = image[at] >> 4;
    int height = image[at] & 0x0F;
    EXPECT_EQ(width, 2) << "sprite " << i;
    // Two cells across and at most three down make six pairs at most, the number ComposeSprite
    // reads. A larger sprite would have cells left undrawn.
    EXPECT_TRUE(height >= 1 && height <= 3) << "sprite " << i;
    // The editor reads twelve bytes after every size byte.
    EXPECT_LE(at + 13, kMetatileTableOffset) << "sprite " << i;
    // The modes are checked for the record's own pairs only. Whatever the fixed twelve-byte read
    // picks up after them is clipped when drawn.
    for (int j = 0; j < width * height; ++j) {
      int mode = image[at + 2 + 2 * j] >> 4;
      EXPECT_TRUE(mode == 0 || mode == 4) << "sprite " << i << " pair " << j;
    }
  }
  EXPECT_LE(records.back(), kMetatileTableOffset);

  for (int s : CharacterSprites())
    EXPECT_EQ(image[records[static_cast<std::size_t>(s)]], 0x23) << "sprite " << s;
  EXPECT_EQ(image[records[kCollectibleSprite]], 0x22);
  for (int s : kItemSprites) EXPECT_EQ(image[records[static_cast<std::size_t>(s)]], 0x22) << "sprite " << s;
}

TEST(SampleImageSprites, ObjectSpritesAreDistinctPictures) {
  const Bytes& image = Sample();
  std::vector<RomOffset> records = SpriteRecords(image);
  // `seen` starts empty on each call, so a sprite is compared only with those in the same list.
  // Characters (0x23) and the small sprites (0x22) differ in size anyway, so they need no
  // comparison with each other.
  auto check = [&](const std::vector<int>& sprites) {
    std::vector<SpriteImage> seen;
    for (int s : sprites) {
      SpriteImage sprite = ComposeSprite(image, records[static_cast<std::size_t>(s)]);
      std::set<int> values(sprite.pixels.begin(), sprite.pixels.end());
      // A -1 left inside the sprite's size means that no pair drew there, for example because its
      // mode was neither 0 nor 4.
      EXPECT_EQ(values.count(-1), 0u) << "sprite " << s << " has undrawn cells";
      EXPECT_GE(values.size(), 2u) << "sprite " << s << " is a flat block";
      EXPECT_EQ(std::count(seen.begin(), seen.end(), sprite), 0) << "sprite " << s << " repeats another";
      seen.push_back(sprite);
    }
  };
  check(CharacterSprites());
  // This list keeps its repeats, unlike CharacterSprites(): two item types with the same sprite
  // number, or an item sharing the collectible's, would fail as a repeated picture.
  std::vector<int> small = kItemSprites;
  small.push_back(kCollectibleSprite);
  check(small);
}

// The levels hold for any seed, not just the default one.
class SampleImageLevels : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  // GoogleTest makes a new fixture for each test and seed, so the image is rebuilt each time and
  // GetParam() is already valid here.
  SampleImageLevels() : image(sample::MakeSampleImage({.seed = GetParam()})) {}
  const Bytes image;
};

// Besides the default, the seeds include both ends of the 32-bit range, 0 and 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(Seeds, SampleImageLevels,
                         ::testing::Values(sample::kDefaultSeed, 0u, 1u, 12345u, 0xFFFFFFFFu));

TEST_P(SampleImageLevels, ObjectsLieInsideTheirMaps) {
  // These gather values over all levels of one image. They are checked after the loop, because a
  // single level need not show every orientation, tune or item type.
  std::set<int> orientations, tunes, itemTypes, fourthBytes;
  int absent = 0;
  for (int level = 0; level < kLevelCount; ++level) {
    RomOffset record = ObjectRecordOffset(level);
    int orientation = image[record];
    // The map's width is derived from this byte, so another value would make the bounds below
    // meaningless. The ASSERT ends the test there.
    ASSERT_TRUE(orientation == 0 || orientation == 1) << "level " << level;
    orientations.insert(orientation);
    tunes.insert(image[record + 1]);
    EXPECT_LE(image[record + 1], 2) << "level " << level;
    const int columns = orientation == 0 ? 32 : 16;
    const int rows = kLevelTileCount / columns;

    int characters = 0;
    for (const ObjectEntry& entry : kObjectTable) {
      const int o = entry.offset;
      if (entry.group == ObjectGroup::Item) {
        // Item bytes are collected before the test for an absent object, so the type and fourth
        // byte of an item that is not placed count too.
        itemTypes.insert(image[record + o + kItemTypeByte]);
        fourthBytes.insert(image[record + o + kItemExtraByte]);
      }
      int column = image[record + o];
      int row = image[record + o + 1];
      // Column 0, row 0 marks an object the level does not have. Both must be zero: an object at
      // column 0, row 5 is present and goes through the bounds checks.
      if (column == 0 && row == 0) {
        ++absent;
        continue;
      }
      EXPECT_LT(column, columns) << "level " << level << " offset " << o;
      EXPECT_LT(row, rows) << "level " << level << " offset " << o;
      if (entry.group == ObjectGroup::Character) {
        ++characters;
        // A character reaches up from its cell, so row 0 would put its head above the map. Other
        // objects may have row 0 as far as this test goes.
        EXPECT_GE(row, 1) << "a character's head belongs on the map; level " << level;
      }
    }
    EXPECT_GE(characters, 1) << "level " << level;
  }
  EXPECT_EQ(orientations, (std::set<int>{0, 1}));
  EXPECT_EQ(tunes, (std::set<int>{0, 1, 2}));
  // Equality works both ways: each type from 0 to 9 must turn up in some level, and no other value
  // may.
  EXPECT_EQ(itemTypes, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_GT(absent, 0);
  EXPECT_GT(fourthBytes.size(), 16u);
}

// A newcomer's first `trinket-cli check` of the sample finds nothing: every
// level has its Player, no two objects share a cell, and every byte is one
// the editor offers.
TEST_P(SampleImageLevels, KeepTheGamesRules) {
  for (int level = 0; level < kLevelCount; ++level) {
    LevelObjectBuffer record{};
    std::copy_n(image.begin() + ObjectRecordOffset(level), record.size(), record.begin());
    // ADD_FAILURE does not end the test, so one run lists the findings of all levels.
    for (const LevelFinding& finding : CheckLevel(level, record)) ADD_FAILURE() << FindingText(finding);
  }
  EXPECT_FALSE(CheckStartingLevel(image[kStartLevelOffset]).has_value());
}

TEST_P(SampleImageLevels, MapsAreFramedInTheirOwnOrientation) {
  std::set<int> tiles;
  for (int level = 0; level < kLevelCount; ++level) {
    const int columns = image[ObjectRecordOffset(level)] == 0 ? 32 : 16;
    const int rows = kLevelTileCount / columns;
    // Maps are stored row by row at the level's own width: tile (3, 2) is byte 35 in a 16-column
    // map but byte 67 in a 32-column one. With the wrong width the wall checks would read inner
    // tiles.
    auto tile = [&](int c, int r) { return image[TileMapOffset(level) + r * columns + c]; };
    for (int c = 0; c < columns; ++c) EXPECT_EQ(tile(c, 0), 0x00) << "ceiling, level " << level;
    for (int r = 0; r < rows; ++r) {
      EXPECT_EQ(tile(0, r), 0x00) << "left wall, level " << level << " row " << r;
      EXPECT_EQ(tile(columns - 1, r), 0x00) << "right wall, level " << level << " row " << r;
    }
    // The whole map goes into one set shared by all levels, so a tile checked below needs to
    // appear in just one of them.
    for (int i = 0; i < kLevelTileCount; ++i) tiles.insert(image[TileMapOffset(level) + i]);
  }
  for (int described : {0x00, 0x01, 0x02, 0x0B, 0x0C, 0x0D, 0x0F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x3D,
                        0x50, 0x51, 0x52, 0x53}) {
    EXPECT_EQ(tiles.count(described), 1u) << "no level uses tile " << described;
  }
}

// A tile half as a mask of its ink over its background, the top-left pixel.
using Mask = std::array<std::array<bool, 8>, 16>;

Mask InkOfHalf(const TileImage& tile, int half, int tileIndex) {
  Mask mask{};
  // The half's top-left pixel is taken as background, so a digit must leave that corner free. If
  // ink touched it, ink and background would swap in the mask.
  const int background = tile[0][8 * half];
  std::set<int> ink;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      int v = tile[y][8 * half + x];
      mask[y][x] = v != background;
      if (v != background) ink.insert(v);
    }
  }
  // A blank half gives 0 inks here and a third colour gives 2. The mask itself drops the colours,
  // which lets the same digit be compared between tiles with different greys.
  EXPECT_EQ(ink.size(), 1u) << "tile " << tileIndex << " half " << half
                            << " is not one ink on one background";
  return mask;
}

TEST(SampleImageTiles, EveryTileShowsItsTwoHexDigits) {
  const Bytes& image = Sample();
  // The left half of tile 0xD0 and the right half of tile 0x0D must show the
  // same digit, and so on for every pair: one picture per digit.
  std::map<int, Mask> digits;
  for (int tile = 0; tile < kMetatileCount; ++tile) {
    TileImage pixels = ComposeTile(image, tile);
    for (int half = 0; half < 2; ++half) {
      // The left half shows the high digit and the right half the low one: tile 0x3D gives 3, then
      // 13.
      int digit = half == 0 ? tile >> 4 : tile & 0x0F;
      Mask mask = InkOfHalf(pixels, half, tile);
      // The first half that shows a digit sets its picture. emplace leaves a known entry alone and
      // returns it, and later halves are compared with that.
      auto [known, inserted] = digits.emplace(digit, mask);
      if (!inserted) {
        EXPECT_EQ(known->second, mask) << "digit " << digit << " in tile " << tile;
      }
    }
  }
  // Matching pictures per digit would also hold if all digits looked alike. Sixteen distinct masks
  // show that every digit occurs and that no two share a picture.
  std::set<Mask> distinct;
  for (const auto& [digit, mask] : digits) distinct.insert(mask);
  EXPECT_EQ(distinct.size(), 16u);
}

TEST(SampleImageTiles, FloorTileReadsThreeDInBlackOnLightGrey) {
  // clang-format off
  const char* expected[16] = {
      "................",
      ".#####...###....",
      ".#####...###....",
      "....#....#..#...",
      "....#....#..#...",
      "...#.....#...#..",
      "...#.....#...#..",
      "....#....#...#..",
      "....#....#...#..",
      ".....#...#...#..",
      ".....#...#...#..",
      ".#...#...#..#...",
      ".#...#...#..#...",
      "..###....###....",
      "..###....###....",
      "................",
  };
  // clang-format on
  TileImage floor = ComposeTile(Sample(), 0x3D);
  for (int y = 0; y < 16; ++y) {
    std::string row;
    for (int x = 0; x < 16; ++x) {
      int v = floor[y][x];
      // Pixel value 2 is the light grey ground and 0 the black ink. Any other value becomes '?',
      // which the expected rows do not contain, so a stray colour fails its row and shows where it
      // is.
      row += v == 2 ? '.' : v == 0 ? '#' : '?';
    }
    EXPECT_EQ(row, expected[y]) << "row " << y;
  }
}

TEST(SampleImageTiles, EachKindOfTileHasItsOwnGreys) {
  const Bytes& image = Sample();
  // Gives a tile's background, read from its top-left pixel, and its ink. A flat tile gives the
  // same value twice. With several inks the last one found would win, but the digit test above
  // requires a single ink per half.
  auto greys = [&](int tile) {
    TileImage pixels = ComposeTile(image, tile);
    int background = pixels[0][0];
    int ink = background;
    for (const auto& row : pixels) {
      for (int v : row) {
        if (v != background) ink = v;
      }
    }
    return std::pair{background, ink};
  };
  const std::vector<std::vector<int>> kinds = {
      {0x00},                                            // wall
      {0x01, 0x02},                                      // stairs
      {0x0B},                                            // space
      {0x0C, 0x0D, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25},  // pipes
      {0x0F, 0x3D},                                      // floors
      {0x50, 0x51, 0x52, 0x53},                          // doors
  };
  std::set<std::pair<int, int>> kindGreys;
  std::set<int> described;
  for (const auto& kind : kinds) {
    for (int tile : kind) {
      EXPECT_EQ(greys(tile), greys(kind.front())) << "tile " << tile;
      described.insert(tile);
    }
    kindGreys.insert(greys(kind.front()));
  }
  // The pairs are ordered, so dark on light and light on dark count as different kinds. If two
  // kinds shared a pair, the set would be smaller than the list.
  EXPECT_EQ(kindGreys.size(), kinds.size());
  for (int tile = 0; tile < kMetatileCount; ++tile) {
    if (described.count(tile) == 0) {
      // Tiles outside the list may share greys among themselves, but not with a listed kind, so
      // they cannot be mistaken for a wall, door or pipe.
      EXPECT_EQ(kindGreys.count(greys(tile)), 0u) << "tile " << tile;
    }
  }
  // `first` is the background, and a smaller pixel value is a darker grey.
  EXPECT_LT(greys(0x00).first, greys(0x3D).first) << "walls are darker than floors";
}

}  // namespace
}  // namespace trinket
