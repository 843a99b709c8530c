// In-memory image builder and temporary files for tests.
#include "support/test_image.h"

#include "rom/object_table.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace trinket::test {

ImageBuilder::ImageBuilder(std::size_t size, std::uint32_t seed) : bytes_(size) {
  // xorshift32: cheap, deterministic and never stuck at zero.
  std::uint32_t x = seed == 0 ? 0x9E3779B9u : seed;
  for (auto& b : bytes_) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the top one of the new state. Seed 1 first steps to 0x00042021 and so yields
    // 0x00.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  // The iNES signature, as every image of the game starts: the editor asks
  // before it opens a file without it, and the tool writes into none.
  static constexpr std::uint8_t kSignature[] = {'N', 'E', 'S', 0x1A};
  // Laid over the finished filler, so the bytes from offset 4 on depend on the seed alone. An
  // image shorter than the signature gets as much of it as fits.
  for (std::size_t i = 0; i < sizeof kSignature && i < bytes_.size(); ++i) bytes_[i] = kSignature[i];
}

// The other setters all end here, so this one bounds check covers them too.
ImageBuilder& ImageBuilder::set(RomOffset offset, std::uint8_t value) {
  if (offset >= bytes_.size()) throw std::out_of_range("ImageBuilder::set past the image");
  bytes_[offset] = value;
  return *this;
}

// Bytes go in one at a time, so a run that crosses the image's end throws only after the part that
// fits has been written.
ImageBuilder& ImageBuilder::set(RomOffset offset, std::initializer_list<std::uint8_t> values) {
  for (std::uint8_t v : values) set(offset++, v);
  return *this;
}

ImageBuilder& ImageBuilder::set(RomOffset offset, const Bytes& values) {
  for (std::uint8_t v : values) set(offset++, v);
  return *this;
}

ImageBuilder& ImageBuilder::fill(RomOffset offset, std::size_t count, std::uint8_t value) {
  for (std::size_t i = 0; i < count; ++i) set(offset + static_cast<RomOffset>(i), value);
  return *this;
}

ImageBuilder& ImageBuilder::levelTiles(int level, const LevelTileBuffer& tiles) {
  return set(TileMapOffset(level), Bytes(tiles.begin(), tiles.end()));
}

ImageBuilder& ImageBuilder::levelObjects(int level, const LevelObjectBuffer& objects) {
  return set(ObjectRecordOffset(level), Bytes(objects.begin(), objects.end()));
}

ImageBuilder& ImageBuilder::metatile(int index, std::uint8_t topLeft, std::uint8_t topRight,
                                     std::uint8_t bottomLeft, std::uint8_t bottomRight) {
  return set(MetatileOffset(index), {topLeft, topRight, bottomLeft, bottomRight});
}

ImageBuilder& ImageBuilder::backgroundPattern(int pattern, const Bytes& sixteenBytes) {
  // A shorter pattern would leave filler in its tail, and a longer one would run on past its own
  // 16 bytes.
  if (sixteenBytes.size() != kPatternBytes) throw std::invalid_argument("a pattern is 16 bytes");
  return set(BackgroundPatternOffset(pattern), sixteenBytes);
}

ImageBuilder& ImageBuilder::spritePattern(int pattern, const Bytes& sixteenBytes) {
  if (sixteenBytes.size() != kPatternBytes) throw std::invalid_argument("a pattern is 16 bytes");
  return set(SpritePatternOffset(pattern), sixteenBytes);
}

ImageBuilder& ImageBuilder::startLevel(std::uint8_t level) { return set(kStartLevelOffset, level); }

// Records lie back to back, 13 bytes each: the size byte, then six pairs of pattern number and
// zero. Sprite 2 thus names patterns 12 to 17.
ImageBuilder& ImageBuilder::distinctSprites() {
  RomOffset p = kSpriteTableOffset;
  for (int s = 0; s < kSpriteCount; ++s) {
    set(p++, 0x23);
    for (int j = 0; j < 6; ++j) {
      set(p++, static_cast<std::uint8_t>(s * 6 + j));
      set(p++, 0x00);
    }
  }
  return *this;
}

ImageBuilder& ImageBuilder::distinctLevels(int count, int shift, int tiles) {
  const int player = kObjectTable[0].offset;
  for (int level = 0; level < count; ++level) {
    LevelTileBuffer map;
    for (int i = 0; i < kLevelTileCount; ++i) {
      // With shift 5 and 16 tiles, cell 10 of level 2 holds (10 + 10) % 16 = 4. Two levels get the
      // same map when shift times their distance is a multiple of `tiles`, so choose the two with
      // `count` in mind. `tiles` must not be zero.
      map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i + shift * level) % tiles);
    }
    // Zeroed first, so record bytes not set below are 0 and not the builder's filler.
    LevelObjectBuffer objects{};
    objects[kOrientationByte] = level == 1 ? 1 : 0;
    objects[kTuneByte] = level == 1 ? 2 : 0;
    objects[static_cast<std::size_t>(player)] = 3;
    objects[static_cast<std::size_t>(player + 1)] = 2;
    levelTiles(level, map).levelObjects(level, objects);
  }
  return *this;
}

// The first eight bytes are the low plane, the next eight the high one. A pixel is its p0 bit plus
// twice its p1 bit: 0xF0 and 0xCC give rows of 3 3 1 1 2 2 0 0.
Bytes PatternRows(std::uint8_t p0, std::uint8_t p1) {
  Bytes b(kPatternBytes);
  for (int i = 0; i < 8; ++i) {
    b[i] = p0;
    b[8 + i] = p1;
  }
  return b;
}

// A folder of its own for each file lets tests use the same plain name without clashing.
TempFile::TempFile(const Bytes& contents, const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / "trinket-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  path_ = (std::filesystem::path(dir_) / name).string();
  write(contents);
}

TempFile::~TempFile() {
  std::error_code ec;
  // A test may have made the file read-only; removal needs only the folder.
  std::filesystem::remove_all(dir_, ec);
}

Bytes TempFile::read() const { return ReadWholeFile(path_); }

void TempFile::write(const Bytes& contents) const {
  // Truncating drops the old contents, so a shorter image leaves no tail of a longer one.
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()),
            static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path_);
}

Bytes ReadWholeFile(const std::string& path) {
  // Opening at the end makes tellg give the file's size; the read then has to seek back to the
  // start.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A read that comes up short sets the fail state, so a partly filled buffer is never returned.
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// The two parts are looked up separately, so they need not adjoin in the file. Index 479 is the
// last tile byte, 480 the first record byte and 529 the last.
RomOffset SlotOffset(int level, int i) {
  return i < kLevelTileCount
             ? TileMapOffset(level) + static_cast<RomOffset>(i)
             : ObjectRecordOffset(level) + static_cast<RomOffset>(i - kLevelTileCount);
}

LevelBytes LevelIn(const Bytes& file, int level) {
  LevelBytes l;
  for (int i = 0; i < kSlotBytes; ++i) {
    const RomOffset at = SlotOffset(level, i);
    // The check is made for each byte, so a file that ends inside the slot still gives its leading
    // part. A missing byte and a stored 0 look the same in the result.
    const std::uint8_t b = at < file.size() ? file[at] : 0;
    if (i < kLevelTileCount) {
      l.tiles[i] = b;
    } else {
      l.objects[i - kLevelTileCount] = b;
    }
  }
  return l;
}

std::set<RomOffset> SlotOffsets(int level) {
  std::set<RomOffset> slot;
  for (int i = 0; i < kSlotBytes; ++i) slot.insert(SlotOffset(level, i));
  return slot;
}

std::vector<RomOffset> Differences(const Bytes& before, const Bytes& after) {
  std::vector<RomOffset> diff;
  const std::size_t n = std::max(before.size(), after.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The size tests come first, so neither image is indexed past its end. Sizes 3 and 5 with
    // equal first bytes give offsets 3 and 4, in ascending order.
    if (i >= before.size() || i >= after.size() || before[i] != after[i]) {
      diff.push_back(static_cast<RomOffset>(i));
    }
  }
  return diff;
}

}  // namespace trinket::test
