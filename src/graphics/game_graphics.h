// The bytes the game's art is made of: the 512 patterns, the metatile table
// and the sprite definition table, read from the image as whole tables, and
// the plan that writes an edited copy of them back, byte by byte, changing
// only what differs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/result.h"
#include "graphics/pattern_encoder.h"
#include "rom/rom_image.h"
#include "rom/rom_layout.h"

namespace trinket {

// The pattern data in its own order: sprite patterns 0..255, then background
// patterns 0..255. Sheet pattern n lies at 0x10010 + 16 n.
inline constexpr int kSheetPatternCount = 2 * kPatternCount;
constexpr RomOffset SheetPatternOffset(int n) {
  return kSpritePatternBase + static_cast<RomOffset>(kPatternBytes * n);
}
constexpr bool IsBackgroundSheetPattern(int n) { return n >= kPatternCount; }
static_assert(SheetPatternOffset(kPatternCount) == kBackgroundPatternBase);

using PatternSheet = std::array<PatternBytes, kSheetPatternCount>;

// A metatile entry: the background patterns of its top-left, top-right,
// bottom-left and bottom-right quadrants.
using Metatile = std::array<std::uint8_t, kMetatileBytes>;
using MetatileTable = std::array<Metatile, kMetatileCount>;

struct SpritePair {
  std::uint8_t pattern = 0;
  std::uint8_t attributes = 0;
  bool operator==(const SpritePair&) const = default;
};

// The bits of a sprite pair's attribute byte, as the console reads them.
inline constexpr std::uint8_t kAttributeFlipVertical = 0x80;
inline constexpr std::uint8_t kAttributeFlipHorizontal = 0x40;
inline constexpr std::uint8_t kAttributeBehindBackground = 0x20;
inline constexpr std::uint8_t kAttributeUnusedBits = 0x1C;  // bits 2..4
inline constexpr int kAttributeUnusedShift = 2;
inline constexpr std::uint8_t kAttributePalette = 0x03;

// One record of the sprite definition table: its size byte (width in cells
// in the high four bits, height in the low four) and its width x height
// pairs. The records lie back to back, so a record's place depends on the
// size bytes of all before it.
struct SpriteRecord {
  RomOffset offset = 0;  // of the size byte
  std::uint8_t size = 0;
  std::vector<SpritePair> pairs;

  int width() const { return size >> 4; }
  int height() const { return size & 0x0F; }
  static int PairCount(std::uint8_t size) { return static_cast<int>((SpriteRecordLength(size) - 1) / 2); }
  // One past its last byte: where the next record starts.
  RomOffset end() const { return offset + 1 + 2 * static_cast<RomOffset>(pairs.size()); }
  bool operator==(const SpriteRecord&) const = default;
};
using SpriteTable = std::vector<SpriteRecord>;

struct GameGraphics {
  PatternSheet patterns{};
  MetatileTable metatiles{};
  SpriteTable sprites;  // kSpriteCount records
};

// Reads all three tables with the image's single-byte reads. Bytes past the
// end of a short file read as 0, as everywhere.
GameGraphics ReadGameGraphics(const RomImage& rom);

// An edited copy of some of the tables. Sprite records keep the image's
// layout: only their pairs may differ.
struct GraphicsEdit {
  std::optional<PatternSheet> patterns;
  std::optional<MetatileTable> metatiles;
  std::optional<SpriteTable> sprites;
};

struct ByteWrite {
  RomOffset offset = 0;
  std::uint8_t value = 0;
  std::uint8_t was = 0;  // what the image holds there now
  bool operator==(const ByteWrite&) const = default;
};

struct GraphicsPlan {
  std::vector<ByteWrite> writes;  // the bytes that differ, in increasing order of offset
  // What the writes change, by index, ascending: sheet patterns (0..511),
  // map tiles, sprite records.
  std::vector<int> patterns;
  std::vector<int> metatiles;
  std::vector<int> sprites;
};

// The bytes to write so that the image holds `edit`. Refused, with nothing
// to write, when two tables of the edit give one byte different values (in
// an image whose sprite records run into the metatile table or the pattern
// data), when a record's size byte or number of pairs differs from the
// image's, or when a byte that changes lies at or past `fileSize` (a write
// there would make the file longer).
Result<GraphicsPlan> PlanGraphicsWrites(const GameGraphics& current, const GraphicsEdit& edit, long long fileSize);

// The graphics bytes written then synced, or where and why not.
using GraphicsWriteResult = WriteResult;

// Writes the plan's bytes one at a time with WriteRomByte, in order, then
// syncs the file (when anything was written). Stops at the first failure.
GraphicsWriteResult WriteGraphicsBytes(RomImage& rom, const std::vector<ByteWrite>& writes);

// "sprite pattern 0x1F", "background pattern 0x00" for sheet pattern n.
std::string SheetPatternName(int n);
std::string HexByte(unsigned value);  // "0x1F"

}  // namespace trinket
