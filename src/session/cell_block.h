// The editing tools' plain parts, with no session and no window: rectangles
// of cells, a block of tiles copied out of a map, its text as CSV rows of
// tile numbers (what goes on the clipboard), and what a paste, a fill or a
// replacement would change in a map. Each returns the cells it would change,
// before and after, and changes nothing itself: the session writes them and
// keeps them as one step of its history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom/level_records.h"

namespace trinket {

// A rectangle of map cells: its top-left column and row and its size.
struct CellRect {
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(int c, int r) const {
    return c >= column && c < column + width && r >= row && r < row + height;
  }
  bool operator==(const CellRect&) const = default;

  // The rectangle spanned by two corner cells, in either order.
  static CellRect Spanning(int c1, int r1, int c2, int r2);
};

// The whole map of a level laid out `rowWidth` cells to a row.
CellRect WholeMap(int rowWidth);
// `rect` cut to the map; empty when nothing of it lies on the map.
CellRect ClipToMap(CellRect rect, int rowWidth);

// A block of tiles, row after row.
struct CellBlock {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> tiles;

  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t at(int c, int r) const {
    return tiles[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)];
  }
  bool operator==(const CellBlock&) const = default;
};

// The largest block the clipboard text may describe: a whole map of either
// orientation fits (32 x 15 and 16 x 30).
inline constexpr int kMaxBlockColumns = 32;
inline constexpr int kMaxBlockRows = 30;
// Text longer than this is no block copied from a map (a whole map is under
// 2 KiB), and is refused before it is read.
inline constexpr std::size_t kMaxBlockTextBytes = 16 * 1024;

// The cells of `rect` (cut to the map) as a block.
CellBlock CopyCells(const LevelTileBuffer& tiles, int rowWidth, CellRect rect);

// The block as text: one line per row, tile numbers in decimal separated by
// commas, each line ending in a newline ("1,2,3\n4,5,6\n").
std::string CellBlockText(const CellBlock& block);
// A block back from such text. Spaces around the numbers, a comma at the end
// of a row (as Tiled's CSV has it), CR LF line ends and a missing last
// newline are taken; anything else (a word, a number above 255, rows of
// different lengths, a block larger than a map) is refused, with the reason
// in `why`.
std::optional<CellBlock> ParseCellBlockText(std::string_view text, std::string* why = nullptr);

// One cell an edit changes.
struct CellEdit {
  int position;
  std::uint8_t before;
  std::uint8_t after;
  bool operator==(const CellEdit&) const = default;
};

// What pasting `block` with its top-left cell at (column, row) would change;
// `clipped` tells that part of it lies off the map and is left out.
struct PastePlan {
  std::vector<CellEdit> changes;
  bool clipped = false;
  int cellsOnMap = 0;  // cells of the block that land on the map
};
PastePlan PlanPaste(const LevelTileBuffer& tiles, int rowWidth, const CellBlock& block, int column, int row);

// Every cell of `area` (cut to the map) given `tile`.
std::vector<CellEdit> PlanFillRect(const LevelTileBuffer& tiles, int rowWidth, CellRect area, std::uint8_t tile);

// A bucket fill from the cell at (column, row): the cells holding the same
// tile as it and reached from it through left, right, up and down
// neighbours holding that tile; with `everywhere`, every cell holding it.
// Only cells inside `within` (the whole map when none) take part.
std::vector<CellEdit> PlanBucketFill(const LevelTileBuffer& tiles, int rowWidth, int column, int row,
                                       std::uint8_t tile, bool everywhere,
                                       std::optional<CellRect> within = std::nullopt);

// Every cell holding `from`, inside `within` (the whole map when none), given `to`.
std::vector<CellEdit> PlanReplace(const LevelTileBuffer& tiles, int rowWidth, std::uint8_t from, std::uint8_t to,
                                    std::optional<CellRect> within = std::nullopt);

// How many cells of the map hold `tile`.
int CountTileUses(const LevelTileBuffer& tiles, std::uint8_t tile);

// The cells of one map row holding a tile, as runs of columns: row 3 with
// columns 4 to 9 and 12 is {3, {{4, 9}, {12, 12}}}.
struct ColumnRun {
  int first;
  int last;
  bool operator==(const ColumnRun&) const = default;
};
struct RowRuns {
  int row;
  std::vector<ColumnRun> runs;
  bool operator==(const RowRuns&) const = default;
};
// The cells at `positions` (ascending) of a map `rowWidth` wide, row by row.
std::vector<RowRuns> RunsByRow(const std::vector<int>& positions, int rowWidth);
// "row 3: columns 4-9, 12" (and "row 0: column 5" for one cell).
std::string RowRunsText(const RowRuns& runs);

}  // namespace trinket
