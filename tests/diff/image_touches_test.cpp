// What a patch's byte ranges write, in the game's terms: the levels' cells
// and record fields, the regions outside them, and the bounds between them.
#include <gtest/gtest.h>

#include "diff/image_diff.h"
#include "rom/object_table.h"

namespace trinket {
namespace {

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(LevelTouches, RangesAcrossEveryBoundOfTheLayout) {
  const Ranges ranges = {
      {TileMapOffset(31) + 470, TileMapOffset(32) + 5},       // end of level 32's map, the gap, level 33's first cells
      {ObjectRecordOffset(63) + 0, ObjectRecordOffset(63) + 4},  // orientation, tune, Player
      {ObjectRecordOffset(63) + 36, ObjectRecordOffset(63) + 38},  // Misc. Item 1's type and extra, Misc. Item 2
      {kStartLevelOffset, kStartLevelOffset + 1},
      {kSpriteTableOffset, kSpriteTableOffset + 3},
      {kMetatileTableOffset - 1, kMetatileTableOffset + 1},  // the last byte before the metatiles counts as the sprite table
      {kSpritePatternBase, kSpritePatternBase + 32},
      {kImageSize - 2, kImageSize + 1000},  // the last graphics bytes and what lies past the image
      {0, 5},                               // the header
  };
  const ImageTouches t = TouchesOf(ranges);
  ASSERT_EQ(t.levels.size(), 3u);
  EXPECT_EQ(t.levels[0].level, 31);
  EXPECT_EQ(t.levels[0].cells, 10);
  EXPECT_EQ(t.levels[0].recordBytes, 0);
  EXPECT_EQ(t.levels[1].level, 32);
  EXPECT_EQ(t.levels[1].cells, 5);
  EXPECT_EQ(t.levels[2].level, 63);
  EXPECT_EQ(t.levels[2].cells, 0);
  EXPECT_EQ(t.levels[2].recordBytes, 6);
  EXPECT_EQ(t.levels[2].fields,
            (std::vector<std::string>{"orientation", "tune", "Player", "Misc. Item 1"}));

  std::vector<std::pair<std::string, std::uint64_t>> regions;
  for (const RegionTouch& r : t.regions) regions.emplace_back(r.region, r.bytes);
  EXPECT_EQ(regions, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {"starting level", 1},
                         {"graphics", 32 + 2},
                         {"metatiles", 1},
                         {"sprite table", 3 + 1},
                         {"other", kTileMapGapSize + 1000 + 5},
                     }));
}

TEST(LevelTouches, NothingWrittenTouchesNothing) {
  const ImageTouches t = TouchesOf({{10, 10}});
  EXPECT_TRUE(t.levels.empty());
  EXPECT_TRUE(t.regions.empty());
  EXPECT_TRUE(TouchesOf({}).levels.empty());
}

}  // namespace
}  // namespace trinket
