// Rectangles and blocks of cells, their clipboard text, and the plans of a
// paste, a fill and a replacement.
#include "session/cell_block.h"

#include <algorithm>
#include <array>

namespace trinket {

namespace {

// Converts an already checked cell position for indexing. A negative position would wrap to a huge
// index, so callers clip to the map or test bounds first.
std::size_t Index(int position) { return static_cast<std::size_t>(position); }

// Whether a plan of `area` may run: a map laid out and a rectangle on it.
bool OnMap(int rowWidth) { return rowWidth > 0 && MapRowsFor(rowWidth) > 0; }

// Callers may pass a null `why` when they don't want the reason. A successful parse never comes
// here, so the caller's string then keeps its earlier contents.
void Refuse(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
}

}  // namespace

// Both corners belong to the rectangle, hence the + 1: corners (5, 2) and (3, 2) give column 3,
// row 2, width 3, height 1.
CellRect CellRect::Spanning(int c1, int r1, int c2, int r2) {
  return {std::min(c1, c2), std::min(r1, r2), std::abs(c2 - c1) + 1, std::abs(r2 - r1) + 1};
}

// A width of 0 or less, or one above 480, leaves no rows and gives the empty rectangle. Clipping
// against it is then empty too, so the loops of the copy and the plans don't run on a map not yet
// laid out.
CellRect WholeMap(int rowWidth) {
  if (!OnMap(rowWidth)) return {};
  return {0, 0, rowWidth, MapRowsFor(rowWidth)};
}

// Intersects the two rectangles by their edges, right and bottom being exclusive. On a 32-wide map
// {-2, 13, 5, 4} has edges 0, 13, 3 and 15 after the cut, which gives {0, 13, 3, 2}.
CellRect ClipToMap(CellRect rect, int rowWidth) {
  const CellRect map = WholeMap(rowWidth);
  const int left = std::max(rect.column, map.column);
  const int top = std::max(rect.row, map.row);
  const int right = std::min(rect.column + rect.width, map.column + map.width);
  const int bottom = std::min(rect.row + rect.height, map.row + map.height);
  // Rectangles that miss each other would give negative sizes, and two negatives multiply to a
  // positive cell count in PlanPaste. All such cases become the zero rectangle.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// The block takes the size of the clipped rectangle, not of the one asked for, and doesn't record
// where it was cut.
CellBlock CopyCells(const LevelTileBuffer& tiles, int rowWidth, CellRect rect) {
  const CellRect r = ClipToMap(rect, rowWidth);
  CellBlock block;
  if (r.empty()) return block;
  block.width = r.width;
  block.height = r.height;
  block.tiles.reserve(static_cast<std::size_t>(r.width * r.height));
  for (int y = r.row; y < r.row + r.height; ++y) {
    for (int x = r.column; x < r.column + r.width; ++x) block.tiles.push_back(tiles[Index(x + y * rowWidth)]);
  }
  return block;
}

std::string CellBlockText(const CellBlock& block) {
  std::string text;
  for (int r = 0; r < block.height; ++r) {
    for (int c = 0; c < block.width; ++c) {
      if (c > 0) text += ',';
      text += std::to_string(block.at(c, r));
    }
    text += '\n';
  }
  return text;
}

std::optional<CellBlock> ParseCellBlockText(std::string_view text, std::string* why) {
  if (text.size() > kMaxBlockTextBytes) {
    Refuse(why, "the text is longer than any block of a map");
    return std::nullopt;
  }
  CellBlock block;
  std::size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(at, end - at);
    // When the last line has no newline this lands one past the end of the text. That ends the
    // loop, and is why the blank-line test below caps `at` before calling substr.
    at = end + 1;
    ++line;
    // The order matters: the CR hides trailing blanks, and those hide the comma. Just one comma is
    // dropped, so "1,2,," still ends in a separator and is refused for its missing number.
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!row.empty() && blank(row.back())) row.remove_suffix(1);
    // A row may end in a comma, as Tiled's CSV rows do.
    if (!row.empty() && row.back() == ',') row.remove_suffix(1);
    if (row.empty()) {
      // Blank lines only at the end.
      if (text.substr(std::min(at, text.size())).find_first_not_of(" \t\r\n") != std::string_view::npos) {
        Refuse(why, "line " + std::to_string(line) + " is empty");
        return std::nullopt;
      }
      // Only blanks remain. If no row came before, the block is still empty and the check after
      // the loop refuses it.
      break;
    }
    int columns = 0;
    std::size_t i = 0;
    while (true) {
      while (i < row.size() && blank(row[i])) ++i;
      int value = 0;
      int digits = 0;
      while (i < row.size() && row[i] >= '0' && row[i] <= '9') {
        value = value * 10 + (row[i] - '0');
        ++i;
        // Tested after each digit, so `value` is at most 255 before the next multiplication and
        // can't overflow, however long the number. Leading zeros count as digits: "007" is 7,
        // "0007" is refused.
        if (++digits > 3 || value > 255) {
          Refuse(why, "line " + std::to_string(line) + " holds a number that is no tile (0 to 255)");
          return std::nullopt;
        }
      }
      if (digits == 0) {
        Refuse(why, "line " + std::to_string(line) + " holds something other than tile numbers");
        return std::nullopt;
      }
      while (i < row.size() && blank(row[i])) ++i;
      if (++columns > kMaxBlockColumns) {
        Refuse(why, "line " + std::to_string(line) + " is wider than a map (" + std::to_string(kMaxBlockColumns) +
                        " cells)");
        return std::nullopt;
      }
      block.tiles.push_back(static_cast<std::uint8_t>(value));
      if (i == row.size()) break;
      if (row[i] != ',') {
        Refuse(why, "line " + std::to_string(line) + " holds something other than tile numbers");
        return std::nullopt;
      }
      ++i;
    }
    // The first row sets the width that later rows must match, which keeps `tiles` at exactly
    // width * height entries, as CellBlock::at needs.
    if (block.height == 0) {
      block.width = columns;
    } else if (columns != block.width) {
      Refuse(why, "line " + std::to_string(line) + " has " + std::to_string(columns) + " cells, line 1 has " +
                      std::to_string(block.width));
      return std::nullopt;
    }
    // Columns and rows are limited separately, so a 32 x 30 block passes although no map has that
    // shape; PlanPaste clips it.
    if (++block.height > kMaxBlockRows) {
      Refuse(why, "more rows than a map has (" + std::to_string(kMaxBlockRows) + ")");
      return std::nullopt;
    }
  }
  if (block.empty()) {
    Refuse(why, "there are no tile numbers");
    return std::nullopt;
  }
  return block;
}

// The target corner may lie off the map, even at negative coordinates.
PastePlan PlanPaste(const LevelTileBuffer& tiles, int rowWidth, const CellBlock& block, int column, int row) {
  PastePlan plan;
  if (block.empty()) return plan;
  const CellRect target = ClipToMap({column, row, block.width, block.height}, rowWidth);
  plan.cellsOnMap = target.width * target.height;
  plan.clipped = plan.cellsOnMap < block.width * block.height;
  for (int y = target.row; y < target.row + target.height; ++y) {
    for (int x = target.column; x < target.column + target.width; ++x) {
      const int p = x + y * rowWidth;
      // Subtracting the unclipped corner keeps the block aligned: pasted at column -1, map column
      // 0 takes block column 1.
      const std::uint8_t after = block.at(x - column, y - row);
      // Cells that already hold the tile are left out, so `changes` can be empty while
      // `cellsOnMap` is not.
      if (tiles[Index(p)] != after) plan.changes.push_back({p, tiles[Index(p)], after});
    }
  }
  return plan;
}

std::vector<CellEdit> PlanFillRect(const LevelTileBuffer& tiles, int rowWidth, CellRect area, std::uint8_t tile) {
  std::vector<CellEdit> changes;
  const CellRect r = ClipToMap(area, rowWidth);
  for (int y = r.row; y < r.row + r.height; ++y) {
    for (int x = r.column; x < r.column + r.width; ++x) {
      const int p = x + y * rowWidth;
      if (tiles[Index(p)] != tile) changes.push_back({p, tiles[Index(p)], tile});
    }
  }
  return changes;
}

std::vector<CellEdit> PlanBucketFill(const LevelTileBuffer& tiles, int rowWidth, int column, int row,
                                       std::uint8_t tile, bool everywhere, std::optional<CellRect> within) {
  std::vector<CellEdit> changes;
  const CellRect area = ClipToMap(within.value_or(WholeMap(rowWidth)), rowWidth);
  // Also guards the read below: a start outside the clipped area may be no valid position.
  if (area.empty() || !area.contains(column, row)) return changes;
  const std::uint8_t old = tiles[Index(column + row * rowWidth)];
  // Without this the plan would list cells whose before and after are the same.
  if (old == tile) return changes;
  if (everywhere) return PlanReplace(tiles, rowWidth, old, tile, area);

  // A scan of the region with an explicit stack: no recursion, each cell
  // visited once.
  std::array<bool, kLevelTileCount> seen{};
  // 480 entries suffice because `push` marks a cell as seen before stacking it, so none is stacked
  // twice. The highest position, 479, fits in 16 bits.
  std::array<std::int16_t, kLevelTileCount> stack{};
  std::size_t top = 0;
  const auto push = [&](int c, int r) {
    // Must come before the position is computed: column -1 of row 1 would otherwise become the
    // last cell of row 0, and the fill would leak round the map's edge.
    if (!area.contains(c, r)) return;
    const int p = c + r * rowWidth;
    if (seen[Index(p)] || tiles[Index(p)] != old) return;
    seen[Index(p)] = true;
    stack[top++] = static_cast<std::int16_t>(p);
  };
  push(column, row);
  while (top > 0) {
    const int p = stack[--top];
    const int c = p % rowWidth;
    const int r = p / rowWidth;
    push(c - 1, r);
    push(c + 1, r);
    push(c, r - 1);
    push(c, r + 1);
  }
  // Collects from `seen` rather than in stack order, so the changes come out by ascending
  // position, as in the other plans.
  for (int p = 0; p < kLevelTileCount; ++p) {
    if (seen[Index(p)]) changes.push_back({p, old, tile});
  }
  return changes;
}

std::vector<CellEdit> PlanReplace(const LevelTileBuffer& tiles, int rowWidth, std::uint8_t from, std::uint8_t to,
                                    std::optional<CellRect> within) {
  std::vector<CellEdit> changes;
  if (from == to) return changes;
  const CellRect r = ClipToMap(within.value_or(WholeMap(rowWidth)), rowWidth);
  for (int y = r.row; y < r.row + r.height; ++y) {
    for (int x = r.column; x < r.column + r.width; ++x) {
      const int p = x + y * rowWidth;
      if (tiles[Index(p)] == from) changes.push_back({p, from, to});
    }
  }
  return changes;
}

int CountTileUses(const LevelTileBuffer& tiles, std::uint8_t tile) {
  return static_cast<int>(std::count(tiles.begin(), tiles.end(), tile));
}

// At width 32, positions 100, 101 and 104 give row 3 with runs 4-5 and 8-8. Positions out of order
// split rows or runs, and a repeated one adds a second run for its column.
std::vector<RowRuns> RunsByRow(const std::vector<int>& positions, int rowWidth) {
  std::vector<RowRuns> rows;
  if (rowWidth <= 0) return rows;
  for (const int p : positions) {
    const int r = p / rowWidth;
    const int c = p % rowWidth;
    if (rows.empty() || rows.back().row != r) rows.push_back({r, {}});
    std::vector<ColumnRun>& runs = rows.back().runs;
    // A new row starts with no runs, so positions 31 and 32 of a 32-wide map, though consecutive,
    // never join.
    if (!runs.empty() && runs.back().last + 1 == c) {
      runs.back().last = c;
    } else {
      runs.push_back({c, c});
    }
  }
  return rows;
}

std::string RowRunsText(const RowRuns& runs) {
  // The singular needs one run of one column; two single columns, such as 4 and 7, read "columns
  // 4, 7".
  const bool one = runs.runs.size() == 1 && runs.runs[0].first == runs.runs[0].last;
  std::string text = "row " + std::to_string(runs.row) + (one ? ": column " : ": columns ");
  for (std::size_t i = 0; i < runs.runs.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(runs.runs[i].first);
    if (runs.runs[i].last != runs.runs[i].first) text += "-" + std::to_string(runs.runs[i].last);
  }
  return text;
}

}  // namespace trinket
