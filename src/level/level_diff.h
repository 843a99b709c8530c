// What differs between two versions of a level, and between two images:
// cells, record bytes by their meaning, and the other regions of the image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rom/level_records.h"
#include "rom/rom_image.h"

namespace trinket {

struct CellChange {
  int cell;    // 0..479
  int column;  // in the first version's orientation
  int row;
  std::uint8_t before;
  std::uint8_t after;
};

enum class RecordField { Orientation, Tune, Column, Row, ItemType, ItemExtra };
// "orientation", "tune", "column", "row", "type", "extra".
const char* RecordFieldName(RecordField field);

struct RecordChange {
  int offset;  // in the record, 0..49
  RecordField field;
  int object;  // 0..19, or -1 for the orientation and tune bytes
  std::uint8_t before;
  std::uint8_t after;
};

struct LevelChanges {
  int level = 0;  // 0..63
  std::vector<CellChange> cells;
  std::vector<RecordChange> record;
  bool empty() const { return cells.empty() && record.empty(); }
};

// The changes from (tilesA, objectsA) to (tilesB, objectsB), cells in map
// order and record bytes in record order.
LevelChanges CompareLevels(int level, const LevelTileBuffer& tilesA,
                           const LevelObjectBuffer& objectsA, const LevelTileBuffer& tilesB,
                           const LevelObjectBuffer& objectsB);

// A run of differing bytes outside the level slots.
struct ByteRange {
  RomOffset first;
  RomOffset count;
  std::uint8_t before;  // the first byte's values
  std::uint8_t after;
};

struct RegionChanges {
  std::string region;  // "starting level", "graphics", "metatiles", "sprite table", "other"
  std::vector<ByteRange> ranges;  // the first ones, up to the limit asked for
  std::size_t rangeCount = 0;     // all of them
  RomOffset byteCount = 0;        // the bytes of all of them
};

struct ImageDiff {
  long long sizeA = 0;
  long long sizeB = 0;
  std::vector<LevelChanges> levels;    // the levels that differ, in order
  std::vector<RegionChanges> regions;  // the regions that differ, in the order above
  bool identical() const { return sizeA == sizeB && levels.empty() && regions.empty(); }
};

// Compares two open images. Levels are read as the editor reads them (bytes
// past a file's end are 0); the other bytes are compared, in blocks, where
// both files have them, and a difference in size is reported by the sizes
// alone. Each region keeps its first `maxRanges` ranges and counts the rest,
// so that two images differing everywhere cost no more than two alike.
ImageDiff CompareImages(const RomImage& a, const RomImage& b,
                        std::size_t maxRanges = static_cast<std::size_t>(-1));

// The region an offset outside the level slots belongs to. The sprite table
// runs from its start to `spriteTableEnd` (its records have varying length).
const char* RegionOf(RomOffset offset, RomOffset spriteTableEnd);

// Where the sprite table's reading ends in an image: past the last byte the
// 90 records are read from.
RomOffset SpriteTableEnd(const RomImage& rom);

// What writing some byte ranges changes in an image of the game, in the
// game's terms: the levels whose map cells or record bytes they write, and
// the regions above for the bytes outside the levels.
struct LevelTouch {
  int level = 0;  // 0..63
  int cells = 0;  // map cells written
  int recordBytes = 0;
  // The record's fields written, in record order: "orientation", "tune"
  // and the objects' names.
  std::vector<std::string> fields;
};
struct RegionTouch {
  std::string region;  // as RegionOf names it
  std::uint64_t bytes = 0;
};
struct ImageTouches {
  std::vector<LevelTouch> levels;    // in level order
  std::vector<RegionTouch> regions;  // in the regions' order
};

// The ranges are [begin, end) pairs of file offsets. With no image to read
// the sprite table's length from, everything from its start up to the
// metatile table counts as the sprite table.
ImageTouches TouchesOf(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges);

// How many regions diff names outside the levels.
inline constexpr std::size_t kRegionCount = 5;

// The same, one range at a time, for a listing that keeps only its first
// ranges: the ranges added must not overlap.
class TouchCounter {
 public:
  void add(std::uint64_t begin, std::uint64_t end);
  ImageTouches touches() const;

 private:
  struct Written {
    int cells = 0;
    std::array<bool, kLevelObjectBytes> record{};
  };
  std::array<Written, kLevelCount> levels_{};
  std::array<std::uint64_t, kRegionCount> regionBytes_{};  // in the regions' order
};

}  // namespace trinket
