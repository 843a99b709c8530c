// Game images for tests, built in memory: seeded filler everywhere, chosen
// bytes at chosen offsets, written to a temporary file that is removed again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "rom/level_records.h"
#include "rom/rom_layout.h"

namespace trinket::test {

using Bytes = std::vector<std::uint8_t>;

class ImageBuilder {
 public:
  // An image of `size` bytes of deterministic pseudo-random filler after the
  // iNES signature.
  explicit ImageBuilder(std::size_t size = kImageSize, std::uint32_t seed = 1);

  ImageBuilder& set(RomOffset offset, std::uint8_t value);
  ImageBuilder& set(RomOffset offset, std::initializer_list<std::uint8_t> values);
  ImageBuilder& set(RomOffset offset, const Bytes& values);
  ImageBuilder& fill(RomOffset offset, std::size_t count, std::uint8_t value);

  // The layout's records, by index.
  ImageBuilder& levelTiles(int level, const LevelTileBuffer& tiles);
  ImageBuilder& levelObjects(int level, const LevelObjectBuffer& objects);
  ImageBuilder& metatile(int index, std::uint8_t topLeft, std::uint8_t topRight,
                         std::uint8_t bottomLeft, std::uint8_t bottomRight);
  ImageBuilder& backgroundPattern(int pattern, const Bytes& sixteenBytes);
  ImageBuilder& spritePattern(int pattern, const Bytes& sixteenBytes);
  ImageBuilder& startLevel(std::uint8_t level);
  // Every sprite of the table 2 x 3 cells (size byte 0x23), sprite s drawn
  // from patterns 6s to 6s + 5, so that each slot of the sprite strip shows
  // a picture of its own.
  ImageBuilder& distinctSprites();
  // Levels 0 to count - 1 with maps of their own (cell i of level L holds
  // (i + shift * L) % tiles), slot 1 (level 2) vertical with tune byte 2, the others
  // horizontal with tune byte 0, and the player at column 3, row 2 in each.
  ImageBuilder& distinctLevels(int count, int shift, int tiles);

  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

// A 16-byte pattern whose every row has the plane bytes p0 (low bit) and p1.
Bytes PatternRows(std::uint8_t p0, std::uint8_t p1);

// A file in a fresh temporary directory, removed with it.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents, const std::string& name = "image.nes");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& directory() const { return dir_; }
  Bytes read() const;
  void write(const Bytes& contents) const;

 private:
  std::string dir_;
  std::string path_;
};

Bytes ReadWholeFile(const std::string& path);

// A level's slot: its 480 tile bytes and its 50 record bytes.
inline constexpr int kSlotBytes = kLevelTileCount + kLevelObjectBytes;  // 530

// File offset of byte i (0..529) of level `level`'s slot, in the order a save
// writes them: the tile bytes, then the record bytes.
RomOffset SlotOffset(int level, int i);
// The offsets of all of level `level`'s slot.
std::set<RomOffset> SlotOffsets(int level);

// A level as it lies in a file: 0 for bytes past its end.
struct LevelBytes {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  std::uint8_t at(int i) const {
    return i < kLevelTileCount ? tiles[i] : objects[i - kLevelTileCount];
  }
  bool operator==(const LevelBytes&) const = default;
};
LevelBytes LevelIn(const Bytes& file, int level);

// Offsets where two images differ (they must be the same size to compare
// byte for byte; extra bytes of the longer one count as differences).
std::vector<RomOffset> Differences(const Bytes& before, const Bytes& after);

}  // namespace trinket::test
