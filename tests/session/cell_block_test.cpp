// The tools' plain parts: the clipboard text of a block read and refused,
// rectangles cut to the map, and what a paste, a bucket fill and a
// replacement change.
#include "session/cell_block.h"

#include <gtest/gtest.h>

#include <string>

namespace trinket {
namespace {

// A map whose every cell holds `tile`, with the cells listed given `other`.
LevelTileBuffer MapOf(std::uint8_t tile, std::initializer_list<int> others = {}, std::uint8_t other = 9) {
  LevelTileBuffer tiles;
  tiles.fill(tile);
  for (int p : others) tiles[static_cast<std::size_t>(p)] = other;
  return tiles;
}

std::vector<int> Positions(const std::vector<CellEdit>& changes) {
  std::vector<int> p;
  for (const CellEdit& c : changes) p.push_back(c.position);
  return p;
}

TEST(CellBlockText, ReadsWhatATextEditorOrTiledMayHaveMadeOfIt) {
  struct Case {
    const char* text;
    int width, height;
    std::vector<std::uint8_t> tiles;
  };
  const Case cases[] = {
      {"1,2,3\n4,5,6\n", 3, 2, {1, 2, 3, 4, 5, 6}},
      {"1,2,3\r\n4,5,6", 3, 2, {1, 2, 3, 4, 5, 6}},           // CR LF, no last newline
      {" 1 , 2,\n 3,4,\n\n\n", 2, 2, {1, 2, 3, 4}},          // spaces, Tiled's row-end commas, blank end
      {"255\n", 1, 1, {255}},
      {"007,0\n", 2, 1, {7, 0}},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<CellBlock> block = ParseCellBlockText(c.text, &why);
    ASSERT_TRUE(block) << c.text << ": " << why;
    EXPECT_EQ(block->width, c.width) << c.text;
    EXPECT_EQ(block->height, c.height) << c.text;
    EXPECT_EQ(block->tiles, c.tiles) << c.text;
  }
}

TEST(CellBlockText, RefusesEverythingElseSayingWhy) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "no tile numbers"},
      {"hello world", "something other than tile numbers"},
      {"1,2\n3\n", "line 2 has 1 cells, line 1 has 2"},
      {"1,256\n", "no tile (0 to 255)"},
      {"1,0000\n", "no tile"},
      {"1,-2\n", "something other"},
      {"1,,2\n", "something other"},
      {"1\n\n2\n", "line 2 is empty"},
      {"0x10\n", "something other"},
      {std::string(40, '1'), "no tile"},  // one long number
      {[] { std::string s; for (int i = 0; i <= kMaxBlockColumns; ++i) s += "1,"; return s + "\n"; }(), "wider than a map"},
      {[] { std::string s; for (int i = 0; i <= kMaxBlockRows; ++i) s += "1\n"; return s; }(), "more rows than a map"},
      {std::string(kMaxBlockTextBytes + 1, ' '), "longer than any block"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseCellBlockText(c.text, &why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text.substr(0, 40) << " gave: " << why;
  }
}

TEST(CellBlockText, AWholeMapOfEitherOrientationGoesThereAndBack) {
  LevelTileBuffer tiles;
  for (int i = 0; i < kLevelTileCount; ++i) tiles[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
  for (const int width : {kHorizontalRowWidth, kVerticalRowWidth}) {
    const CellBlock block = CopyCells(tiles, width, WholeMap(width));
    ASSERT_EQ(block.width * block.height, kLevelTileCount);
    const std::optional<CellBlock> back = ParseCellBlockText(CellBlockText(block));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, block);
  }
  const CellBlock two = CopyCells(tiles, kHorizontalRowWidth, {30, 14, 5, 5});  // cut to the map
  EXPECT_EQ(CellBlockText(two), std::to_string(tiles[30 + 14 * 32]) + "," + std::to_string(tiles[31 + 14 * 32]) + "\n");
}

TEST(CellRects, SpanEitherWayAndAreCutToTheMap) {
  EXPECT_EQ(CellRect::Spanning(5, 7, 2, 3), (CellRect{2, 3, 4, 5}));
  EXPECT_EQ(ClipToMap({-3, -2, 5, 4}, 32), (CellRect{0, 0, 2, 2}));
  EXPECT_EQ(ClipToMap({14, 28, 5, 5}, 16), (CellRect{14, 28, 2, 2}));
  EXPECT_TRUE(ClipToMap({32, 0, 2, 2}, 32).empty());
  EXPECT_TRUE(ClipToMap({0, 0, 5, 5}, 0).empty()) << "no map before one is laid out";
}

TEST(PlanPaste, LeavesOutWhatFallsOffTheMapAndSaysSo) {
  const LevelTileBuffer tiles = MapOf(1);
  const CellBlock block{3, 2, {10, 11, 12, 13, 14, 15}};
  struct Case {
    int width, column, row;
    std::vector<int> positions;
    bool clipped;
  };
  const Case cases[] = {
      {32, 4, 2, {68, 69, 70, 100, 101, 102}, false},
      {32, 30, 0, {30, 31, 62, 63}, true},      // past the right edge: no wrap into the next row
      {32, -1, -1, {0, 1}, true},               // above and left of the map
      {32, 0, 14, {448, 449, 450}, true},       // past the bottom
      {16, 14, 29, {478, 479}, true},           // a vertical map's corner
      {16, 16, 0, {}, true},                    // nothing on the map
  };
  for (const Case& c : cases) {
    const PastePlan plan = PlanPaste(tiles, c.width, block, c.column, c.row);
    EXPECT_EQ(Positions(plan.changes), c.positions) << c.column << "," << c.row;
    EXPECT_EQ(plan.clipped, c.clipped) << c.column << "," << c.row;
  }
  const PastePlan corner = PlanPaste(tiles, 32, block, -1, -1);
  EXPECT_EQ(corner.changes[0], (CellEdit{0, 1, 14})) << "the block's own cell lands there";
  EXPECT_EQ(corner.changes[1], (CellEdit{1, 1, 15}));
  // Cells that already hold the block's tile change nothing.
  EXPECT_TRUE(PlanPaste(MapOf(10), 32, CellBlock{1, 1, {10}}, 3, 3).changes.empty());
}

TEST(PlanBucketFill, FillsTheFourConnectedRegionOnlyAndKeepsToTheRectangle) {
  // A horizontal map of 0s with a wall of 9s down column 5 (rows 0-14) and
  // a diagonal pair of 0s beyond it that touch only corner to corner.
  std::initializer_list<int> wall = {5, 37, 69, 101, 133, 165, 197, 229, 261, 293, 325, 357, 389, 421, 453};
  const LevelTileBuffer tiles = MapOf(0, wall);
  const std::vector<CellEdit> left = PlanBucketFill(tiles, 32, 0, 0, 3, false);
  EXPECT_EQ(left.size(), 5u * 15u) << "columns 0-4 only";
  for (const CellEdit& c : left) EXPECT_LT(c.position % 32, 5);

  const LevelTileBuffer diagonal = MapOf(9, {33, 66}, 0);  // (1,1) and (2,2)
  EXPECT_EQ(Positions(PlanBucketFill(diagonal, 32, 1, 1, 3, false)), std::vector<int>{33});
  EXPECT_EQ(Positions(PlanBucketFill(diagonal, 32, 1, 1, 3, true)), (std::vector<int>{33, 66}));

  // Inside a rectangle: only its cells, and a start outside it fills nothing.
  const CellRect box{1, 1, 2, 2};
  EXPECT_EQ(Positions(PlanBucketFill(tiles, 32, 1, 1, 3, false, box)), (std::vector<int>{33, 34, 65, 66}));
  EXPECT_EQ(Positions(PlanBucketFill(tiles, 32, 2, 1, 3, true, box)), (std::vector<int>{33, 34, 65, 66}));
  EXPECT_TRUE(PlanBucketFill(tiles, 32, 0, 0, 3, false, box).empty());
  // The tile the region already holds changes nothing; a cell off the map neither.
  EXPECT_TRUE(PlanBucketFill(tiles, 32, 0, 0, 0, false).empty());
  EXPECT_TRUE(PlanBucketFill(tiles, 32, 32, 0, 3, false).empty());
  EXPECT_TRUE(PlanBucketFill(tiles, 32, -1, 0, 3, false).empty());
  // The whole map of one tile: every cell, in a vertical map too.
  EXPECT_EQ(PlanBucketFill(MapOf(4), 16, 15, 29, 5, false).size(), static_cast<std::size_t>(kLevelTileCount));
}

TEST(PlanReplace, EveryUseInsideTheRectangleOrTheMap) {
  const LevelTileBuffer tiles = MapOf(1, {0, 40, 479}, 7);
  EXPECT_EQ(Positions(PlanReplace(tiles, 32, 7, 8)), (std::vector<int>{0, 40, 479}));
  EXPECT_EQ(Positions(PlanReplace(tiles, 16, 7, 8, CellRect{0, 0, 10, 10})), (std::vector<int>{0, 40}));
  EXPECT_TRUE(PlanReplace(tiles, 32, 7, 7).empty());
  EXPECT_EQ(CountTileUses(tiles, 7), 3);
  EXPECT_EQ(CountTileUses(tiles, 1), kLevelTileCount - 3);
}

TEST(RowRuns, CellsReadAsRunsOfColumnsRowByRow) {
  const std::vector<RowRuns> runs = RunsByRow({3 * 32 + 4, 3 * 32 + 5, 3 * 32 + 6, 3 * 32 + 7, 3 * 32 + 8, 3 * 32 + 9,
                                               3 * 32 + 12, 4 * 32 + 31, 5 * 32 + 0},
                                              32);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(RowRunsText(runs[0]), "row 3: columns 4-9, 12");
  EXPECT_EQ(RowRunsText(runs[1]), "row 4: column 31") << "the end of a row does not run into the next";
  EXPECT_EQ(RowRunsText(runs[2]), "row 5: column 0");
  EXPECT_EQ(RowRunsText(RunsByRow({16, 17}, 16)[0]), "row 1: columns 0-1");
}

}  // namespace
}  // namespace trinket
