// Where the game keeps its data inside the iNES image: every fixed offset the
// editor reads or writes, and the two rules that place a level's tile map and
// object record.
#pragma once

#include <cstdint>

namespace trinket {

using RomOffset = std::uint32_t;

// The iNES image: a 16-byte header, 64 KiB of program data, then 8 KiB of
// pattern data.
inline constexpr RomOffset kHeaderSize = 0x10;
inline constexpr RomOffset kProgramSize = 0x10000;
inline constexpr RomOffset kPatternDataSize = 0x2000;
inline constexpr RomOffset kImageSize = kHeaderSize + kProgramSize + kPatternDataSize;  // 73,744

inline constexpr int kLevelCount = 64;
inline constexpr int kLevelTileCount = 480;
inline constexpr int kLevelObjectBytes = 50;

// Tile maps: levels 0..31 back to back from 0x10, levels 32..63 from 0x4010.
// The 1024 bytes between the two runs belong to something else and are never
// touched.
inline constexpr RomOffset kTileMapBase = 0x10;
inline constexpr int kLevelsInFirstRun = 32;
inline constexpr RomOffset kTileMapGapStart = 0x3C10;
inline constexpr RomOffset kTileMapGapSize = 1024;
inline constexpr RomOffset kTileMapGapEnd = kTileMapGapStart + kTileMapGapSize;  // first byte after

inline constexpr RomOffset kObjectRecordBase = 0xB390;
inline constexpr RomOffset kStartLevelOffset = 0x8E71;

inline constexpr RomOffset kSpriteTableOffset = 0xDC19;
inline constexpr int kSpriteCount = 90;

inline constexpr RomOffset kMetatileTableOffset = 0xE7AA;
inline constexpr int kMetatileCount = 256;
inline constexpr int kMetatileBytes = 4;

inline constexpr RomOffset kSpritePatternBase = 0x10010;
inline constexpr RomOffset kBackgroundPatternBase = 0x11010;
inline constexpr int kPatternCount = 256;
inline constexpr int kPatternBytes = 16;

constexpr bool IsLevelIndex(int level) { return level >= 0 && level < kLevelCount; }

// First byte of level `level`'s tile map.
constexpr RomOffset TileMapOffset(int level) {
  return kTileMapBase + static_cast<RomOffset>(kLevelTileCount * level) +
         (level >= kLevelsInFirstRun ? kTileMapGapSize : 0);
}

// First byte of level `level`'s object record.
constexpr RomOffset ObjectRecordOffset(int level) {
  return kObjectRecordBase + static_cast<RomOffset>(kLevelObjectBytes * level);
}

constexpr RomOffset MetatileOffset(int index) {
  return kMetatileTableOffset + static_cast<RomOffset>(kMetatileBytes * index);
}
constexpr RomOffset BackgroundPatternOffset(int pattern) {
  return kBackgroundPatternBase + static_cast<RomOffset>(kPatternBytes * pattern);
}
constexpr RomOffset SpritePatternOffset(int pattern) {
  return kSpritePatternBase + static_cast<RomOffset>(kPatternBytes * pattern);
}

static_assert(kImageSize == 73744);
static_assert(TileMapOffset(31) + kLevelTileCount == kTileMapGapStart);
static_assert(TileMapOffset(32) == kTileMapGapEnd);
static_assert(TileMapOffset(63) + kLevelTileCount == 0x7C10);
static_assert(ObjectRecordOffset(63) + kLevelObjectBytes == 0xC010);
static_assert(MetatileOffset(255) + kMetatileBytes == 0xEBAA);

}  // namespace trinket
