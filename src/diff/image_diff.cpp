// Comparing images by region, and what byte ranges touch.
#include "diff/image_diff.h"

#include <algorithm>
#include <string_view>

#include "rom/object_table.h"
#include "rom/rom_layout.h"

namespace trinket {

namespace {

// Sorts the bytes of a game image into level slots and named regions, for two uses: CompareImages
// lists where two images differ, TouchCounter what written ranges would hit. Both ask InLevelSlot
// first and pass the remaining offsets to RegionOf, which does not test for levels itself.
// RegionIndex turns the region names back into array positions, so results come out in the order
// of kRegionNames. RegionGatherer joins neighbouring bytes into runs and needs them in increasing
// offset order.
constexpr const char* kGraphicsRegion = kRegionNames[1];
constexpr const char* kMetatilesRegion = kRegionNames[2];
constexpr const char* kSpriteTableRegion = kRegionNames[3];
constexpr const char* kOtherRegion = kRegionNames[4];

// RegionOf gives the names themselves: their addresses are compared first.
std::size_t RegionIndex(const char* region) {
  for (std::size_t i = 0; i < kRegionNames.size(); ++i) {
    if (kRegionNames[i] == region) return i;
  }
  // An equal text at another address is still found here; an unknown name gives
  // kRegionNames.size(), which the callers must test before indexing.
  return static_cast<std::size_t>(std::find(kRegionNames.begin(), kRegionNames.end(), std::string_view(region)) -
                                  kRegionNames.begin());
}

// The two runs of tile maps and the table of records.
bool InLevelSlot(RomOffset offset) {
  const bool firstRun = offset >= TileMapOffset(0) && offset < kTileMapGapStart;
  const bool secondRun = offset >= kTileMapGapEnd &&
                         offset < TileMapOffset(kLevelCount - 1) + kLevelTileCount;
  const bool records = offset >= ObjectRecordOffset(0) && offset < ObjectRecordOffset(kLevelCount);
  return firstRun || secondRun || records;
}

}  // namespace

void RegionGatherer::add(const char* region, RomOffset offset, std::uint8_t before, std::uint8_t after) {
  const std::size_t r = RegionIndex(region);
  if (r >= regions_.size()) return;
  Gathered& g = regions_[r];
  RegionChanges& changes = g.changes;
  ++changes.byteCount;
  if (g.open && g.end == offset) {
    g.end = offset + 1;
    // Past the limit a run is counted but not stored, so the last stored range may be an older
    // one. With a limit of 1 and bytes at 10, 11, 20 and 21, the range at 10 keeps its count of 2,
    // while rangeCount is 2 and byteCount 4.
    if (!changes.ranges.empty() && changes.ranges.back().first + changes.ranges.back().count == offset) {
      ++changes.ranges.back().count;
    }
    return;
  }
  g.end = offset + 1;
  // Without this flag a first byte at offset 0 would match the initial end of 0 and pass for a
  // continuation, leaving its range uncounted.
  g.open = true;
  ++changes.rangeCount;
  if (changes.ranges.size() < maxRanges_) changes.ranges.push_back({offset, 1, before, after});
}

std::vector<RegionChanges> RegionGatherer::regions() const {
  std::vector<RegionChanges> regions;
  for (std::size_t r = 0; r < regions_.size(); ++r) {
    if (regions_[r].changes.rangeCount == 0) continue;
    regions.push_back(regions_[r].changes);
    // The gathered changes carry no name of their own; the copy gets it from its position.
    regions.back().region = kRegionNames[r];
  }
  return regions;
}

RomOffset SpriteTableEnd(const RomImage& rom) {
  RomOffset p = kSpriteTableOffset;
  RomOffset end = p;
  for (int i = 0; i < kSpriteCount; ++i) {
    // The read has a fixed length, whatever the record's own, so it can reach beyond a short
    // record; the furthest end is kept.
    end = std::max(end, p + kSpriteRecordBytesRead);
    const std::uint8_t size = rom.ReadRomByte(p);
    p += SpriteRecordLength(size);
  }
  return std::max(end, p);
}

const char* RegionOf(RomOffset offset, RomOffset spriteTableEnd) {
  if (offset == kStartLevelOffset) return kStartingLevelRegion;
  if (offset >= kMetatileTableOffset && offset < MetatileOffset(kMetatileCount)) return kMetatilesRegion;
  if (offset >= kSpritePatternBase && offset < BackgroundPatternOffset(kPatternCount)) return kGraphicsRegion;
  if (offset >= kSpriteTableOffset && offset < spriteTableEnd) return kSpriteTableRegion;
  return kOtherRegion;
}

void TouchCounter::add(std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return;
  auto countRegion = [&](const char* region, std::uint64_t n) {
    if (const std::size_t i = RegionIndex(region); i < regionBytes_.size()) regionBytes_[i] += n;
  };
  // Past the game's image every byte is "other": count those at once, as a
  // patch may write megabytes there.
  const std::uint64_t inImage = std::min<std::uint64_t>(end, kImageSize);
  // A range from kImageSize - 2 to kImageSize + 10 adds 10 bytes here and leaves 2 to the loop,
  // which does not run at all for a range starting past the image.
  if (end > std::max<std::uint64_t>(begin, kImageSize)) {
    countRegion(kOtherRegion, end - std::max<std::uint64_t>(begin, kImageSize));
  }
  for (std::uint64_t o = begin; o < inImage; ++o) {
    const auto offset = static_cast<RomOffset>(o);
    if (!InLevelSlot(offset)) {
      countRegion(RegionOf(offset, kMetatileTableOffset), 1);
    } else if (offset >= ObjectRecordOffset(0)) {
      const RomOffset at = offset - ObjectRecordOffset(0);
      levels_[at / kLevelObjectBytes].record[at % kLevelObjectBytes] = true;
    } else {
      // Taking out the gap joins the two runs, so that one division gives the level on either side
      // of it.
      const RomOffset at = offset - TileMapOffset(0) - (offset >= kTileMapGapEnd ? kTileMapGapSize : 0);
      ++levels_[at / kLevelTileCount].cells;
    }
  }
}

ImageTouches TouchCounter::touches() const {
  ImageTouches touches;
  for (int l = 0; l < kLevelCount; ++l) {
    const Written& w = levels_[static_cast<std::size_t>(l)];
    LevelTouch t;
    t.level = l;
    t.cells = w.cells;
    for (int i = 0; i < kLevelObjectBytes; ++i) {
      if (!w.record[static_cast<std::size_t>(i)]) continue;
      ++t.recordBytes;
      const RecordChange field = FieldOf(i);
      const std::string name = field.object >= 0 ? kObjectTable[field.object].name : RecordFieldName(field.field);
      // Bytes of one field follow each other, so a look at the last name is enough: two written
      // bytes of one object give its name once and a recordBytes of 2.
      if (t.fields.empty() || t.fields.back() != name) t.fields.push_back(name);
    }
    if (t.cells > 0 || t.recordBytes > 0) touches.levels.push_back(std::move(t));
  }
  for (std::size_t i = 0; i < kRegionNames.size(); ++i) {
    if (regionBytes_[i] > 0) touches.regions.push_back({kRegionNames[i], regionBytes_[i]});
  }
  return touches;
}

ImageTouches TouchesOf(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
  TouchCounter counter;
  for (const auto& [begin, end] : ranges) counter.add(begin, end);
  return counter.touches();
}

ImageDiff CompareImages(const RomImage& a, const RomImage& b, std::size_t maxRanges) {
  ImageDiff diff;
  diff.sizeA = a.fileSize();
  diff.sizeB = b.fileSize();

  for (int level = 0; level < kLevelCount; ++level) {
    LevelTileBuffer tilesA{}, tilesB{};
    LevelObjectBuffer objectsA{}, objectsB{};
    LoadLevel(a, level, tilesA, objectsA);
    LoadLevel(b, level, tilesB, objectsB);
    LevelChanges changes = CompareLevels(level, tilesA, objectsA, tilesB, objectsB);
    if (!changes.empty()) diff.levels.push_back(std::move(changes));
  }

  // The sprite table is as long as either image's records make it.
  const RomOffset spriteEnd = std::max(SpriteTableEnd(a), SpriteTableEnd(b));
  RegionGatherer regions(maxRanges);
  // A negative size counts as 0, and then no bytes are compared outside the levels.
  const long long common = std::max(0LL, std::min(diff.sizeA, diff.sizeB));
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::vector<std::uint8_t> blockA(kBlock), blockB(kBlock);
  for (RomOffset start = 0; start < static_cast<RomOffset>(common); start += kBlock) {
    // The last block is cut to what remains: 100000 common bytes are read as 65536 and then 34464.
    const std::size_t want = static_cast<std::size_t>(std::min<RomOffset>(kBlock, static_cast<RomOffset>(common) - start));
    const std::size_t gotA = a.ReadRomBlock(start, blockA.data(), want);
    const std::size_t gotB = b.ReadRomBlock(start, blockB.data(), want);
    // A file that shrank meanwhile, or a read error, ends the comparison.
    const std::size_t got = std::min(gotA, gotB);
    for (std::size_t i = 0; i < got; ++i) {
      if (blockA[i] == blockB[i]) continue;
      const RomOffset offset = start + i;
      // The levels' bytes are compared level by level above.
      if (InLevelSlot(offset)) continue;
      regions.add(RegionOf(offset, spriteEnd), offset, blockA[i], blockB[i]);
    }
    if (got < want) break;
  }
  diff.regions = regions.regions();
  return diff;
}

}  // namespace trinket
