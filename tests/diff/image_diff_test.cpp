// Two images compared by region: runs of differing bytes become ranges, each
// region keeps its first ranges and counts all of them, the level slots are
// left to the level comparison, and the regions come in their fixed order.
#include <gtest/gtest.h>

#include "diff/image_diff.h"
#include "rom/rom_layout.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::TempFile;

// What one entry of the result must hold. rangeCount and byteCount cover the whole region, so
// rangeCount may exceed listed.size() once maxRanges is reached.
struct Region {
  std::string name;
  std::size_t rangeCount;
  RomOffset byteCount;
  std::vector<std::pair<RomOffset, RomOffset>> listed;  // (first, count)
};

// The offsets in changed must be distinct: each is flipped in turn, so one given twice would end
// up equal to A again.
struct Case {
  const char* what;
  std::vector<RomOffset> changed;  // bytes of B that differ from A
  std::size_t maxRanges;
  std::vector<Region> regions;
  std::size_t levels;
};

TEST(ImageDiff, RunsBecomeRangesCountedByRegionInTheRegionsOrder) {
  const RomOffset g = kSpritePatternBase + 0x40;
  const RomOffset other = 4;  // in the header
  // In the third case the header bytes 4, 5, 7 and 8 differ and the limit is 1: 4 and 5 join into
  // the listed range {4, 2}, while 7 and 8 only add to the totals, giving 2 ranges and 4 bytes.
  const Case cases[] = {
      {"one run and one byte", {g, g + 1, g + 10}, 100, {{"graphics", 2, 3, {{g, 2}, {g + 10, 1}}}}, 0},
      {"ranges past the limit are counted, not listed", {other, other + 2, other + 4}, 1,
       {{"other", 3, 3, {{other, 1}}}}, 0},
      {"a listed run still grows past the limit", {other, other + 1, other + 3, other + 4}, 1,
       {{"other", 2, 4, {{other, 2}}}}, 0},
      {"the starting level first, other last, whatever the offsets", {kStartLevelOffset, other, g, kMetatileTableOffset},
       100,
       {{"starting level", 1, 1, {{kStartLevelOffset, 1}}},
        {"graphics", 1, 1, {{g, 1}}},
        {"metatiles", 1, 1, {{kMetatileTableOffset, 1}}},
        {"other", 1, 1, {{other, 1}}}},
       0},
      {"a level slot's bytes are the level's", {TileMapOffset(3) + 5, ObjectRecordOffset(60) + 2}, 100, {}, 2},
  };
  const Bytes a = test::ImageBuilder(kImageSize, 5).bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = a;
    // XOR with a nonzero constant changes the byte whatever A holds there, so no case depends on
    // the image's contents.
    for (const RomOffset o : c.changed) b[o] ^= 0x5A;
    TempFile fileA(a), fileB(b);
    RomImage romA, romB;
    ASSERT_TRUE(romA.OpenRomImage(fileA.path(), OpenMode::ReadOnly).ok());
    ASSERT_TRUE(romB.OpenRomImage(fileB.path(), OpenMode::ReadOnly).ok());
    const ImageDiff diff = CompareImages(romA, romB, c.maxRanges);
    // Only the number of levels is checked here; the last case touches slot 3's map and slot 60's
    // record, hence 2.
    EXPECT_EQ(diff.levels.size(), c.levels);
    // Fatal on a mismatch, since the loop below indexes diff.regions by the expected count.
    ASSERT_EQ(diff.regions.size(), c.regions.size());
    for (std::size_t i = 0; i < c.regions.size(); ++i) {
      const RegionChanges& got = diff.regions[i];
      const Region& want = c.regions[i];
      EXPECT_EQ(got.region, want.name);
      EXPECT_EQ(got.rangeCount, want.rangeCount) << want.name;
      EXPECT_EQ(got.byteCount, want.byteCount) << want.name;
      ASSERT_EQ(got.ranges.size(), want.listed.size()) << want.name;
      for (std::size_t r = 0; r < want.listed.size(); ++r) {
        EXPECT_EQ(got.ranges[r].first, want.listed[r].first);
        EXPECT_EQ(got.ranges[r].count, want.listed[r].second);
        // before and after are compared with the bytes at the range's first offset, even when the
        // range is longer.
        EXPECT_EQ(got.ranges[r].before, a[want.listed[r].first]);
        EXPECT_EQ(got.ranges[r].after, b[want.listed[r].first]);
      }
    }
  }
}

}  // namespace
}  // namespace trinket
