// Where the game keeps its data inside the iNES image: every fixed offset the
// editor reads or writes, the two rules that place a level's tile map and
// object record, the shape of a map for each orientation, and the length of
// a sprite record.
#pragma once

#include <array>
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

// Cell i of a level's map, row by row (32 or 16 cells to a row).
using LevelTileBuffer = std::array<std::uint8_t, kLevelTileCount>;
// A level's object record, addressed by byte offset.
using LevelObjectBuffer = std::array<std::uint8_t, kLevelObjectBytes>;

// The map of a horizontal level is 32 x 15 cells, that of a vertical one
// 16 x 30: the same 480 bytes read into rows of another width.
inline constexpr int kHorizontalRowWidth = 32;
inline constexpr int kVerticalRowWidth = 16;

// An orientation byte of 0 is horizontal, every other value vertical.
constexpr bool IsVertical(std::uint8_t orientation) { return orientation != 0; }
// Cells to a map row for an orientation byte.
constexpr int RowWidthFor(std::uint8_t orientation) {
  return IsVertical(orientation) ? kVerticalRowWidth : kHorizontalRowWidth;
}
constexpr int MapRowsFor(int rowWidth) { return rowWidth > 0 ? kLevelTileCount / rowWidth : 0; }

// A map cell, and the tile drawn in it, is 16 x 16 pixels. The palette shows
// the 256 tiles 16 to a row at a pitch of 18 pixels, with 2-pixel gaps.
inline constexpr int kTileSize = 16;
inline constexpr int kPalettePitch = 18;
inline constexpr int kPaletteColumns = 16;
inline constexpr int kPaletteRows = 16;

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

// The sprite definition table: 90 records back to back. A record is a size
// byte (width in 8-pixel cells in the high nibble, height in the low one)
// and two bytes for each of its cells. Six pairs are drawn whatever the
// size, so thirteen bytes are read from the start of every record, reaching
// into the next one when the record is shorter.
inline constexpr RomOffset kSpriteTableOffset = 0xDC19;
inline constexpr int kSpriteCount = 90;
inline constexpr int kSpritePairsDrawn = 6;
inline constexpr int kSpriteRecordBytesRead = 1 + 2 * kSpritePairsDrawn;

// The width and height, in 8-pixel cells, that a sprite record's size byte
// gives, and the length of that record.
constexpr int SpriteWidthCells(std::uint8_t size) { return size >> 4; }
constexpr int SpriteHeightCells(std::uint8_t size) { return size & 0x0F; }
constexpr RomOffset SpriteRecordLength(std::uint8_t size) {
  return 1 + 2 * static_cast<RomOffset>(SpriteWidthCells(size) * SpriteHeightCells(size));
}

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
static_assert(kPaletteColumns * kPaletteRows == kMetatileCount);
static_assert(MapRowsFor(kHorizontalRowWidth) == 15 && MapRowsFor(kVerticalRowWidth) == 30);
static_assert(SpriteRecordLength(0x23) == 13 && SpriteRecordLength(0) == 1);

}  // namespace trinket
