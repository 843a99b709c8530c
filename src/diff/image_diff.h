// Comparing two images of the game, region by region: the levels, as level
// changes, and the bytes outside them by the region they belong to; and
// what writing byte ranges into an image touches, in the same terms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "level/level_diff.h"
#include "rom/level_records.h"
#include "rom/rom_image.h"

namespace trinket {

// How many regions diff names outside the levels.
inline constexpr std::size_t kRegionCount = 5;
// Their names, in the order every listing gives them.
inline constexpr std::array<const char*, kRegionCount> kRegionNames = {"starting level", "graphics", "metatiles",
                                                                      "sprite table", "other"};
inline constexpr const char* kStartingLevelRegion = kRegionNames[0];

// A run of differing bytes outside the level slots.
struct ByteRange {
  RomOffset first;
  RomOffset count;
  std::uint8_t before;  // the first byte's values
  std::uint8_t after;
};

struct RegionChanges {
  std::string region;  // one of kRegionNames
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

// Differing bytes gathered into regions as CompareImages lists them: added
// in increasing offset order, each region keeps its first `maxRanges` ranges
// and counts the rest.
class RegionGatherer {
 public:
  explicit RegionGatherer(std::size_t maxRanges) : maxRanges_(maxRanges) {}
  void add(const char* region, RomOffset offset, std::uint8_t before, std::uint8_t after);
  // The regions with a change, in the regions' order.
  std::vector<RegionChanges> regions() const;

 private:
  struct Gathered {
    RegionChanges changes;
    RomOffset end = 0;  // one past the last byte added
    bool open = false;
  };
  std::size_t maxRanges_;
  std::array<Gathered, kRegionCount> regions_{};
};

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
