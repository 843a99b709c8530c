// The image an input of the fuzz targets describes: one of a few base images
// made in memory, at the size the input asks for, with patches of bytes laid
// over it. An input so holds only the bytes it changes instead of all 73,744
// of an image, and libFuzzer's mutations land on those bytes.
//
//   [form] [size: 3 bytes, little-endian; only when form bit 2 is set] [patch]...
//   patch: [region] [offset: 3 bytes, little-endian] [n] [n bytes]
//
// Form bits 0-1 choose the base: the sample image with one of three seeds
// (they differ in their levels, not in their graphics) or an image of zeros.
// Without a size the image keeps the base's 73,744 bytes. A size is taken
// modulo kMaxImageSize + 1, so the file may be cut short anywhere (down to
// nothing) or run on past the image, where it holds kFillByte; the furthest
// byte the sprite table can make the decoder read lies inside that range.
// Patches are laid over in order. A patch lands at its offset modulo the size
// of its region (the region byte modulo kRegionCount); what would fall past
// the end of the file is dropped, so patches never change the size.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "rom/rom_layout.h"
#include "sample_image.h"

namespace trinket::fuzz {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kBaseCount = 4;
inline constexpr int kSizeGiven = 0x04;
inline constexpr std::uint8_t kFillByte = 0xA5;
// A sprite record is at most 1 + 2 * 15 * 15 bytes; the last of 90 records
// starts at most 89 of them after the table and is read 13 bytes deep.
inline constexpr RomOffset kFurthestSpriteRead = kSpriteTableOffset + 89 * 451 + 13;
inline constexpr RomOffset kMaxImageSize = kFurthestSpriteRead + 1024;
inline constexpr std::size_t kMaxPatchBytes = 255;

// Where a patch may land. A size of 0 stands for the whole file, whatever its
// size.
struct Region {
  RomOffset start;
  RomOffset size;
};
inline constexpr std::array<Region, 5> kRegions{{
    {kTileMapBase, TileMapOffset(kLevelCount - 1) + kLevelTileCount - kTileMapBase},  // tile maps and the gap
    {kObjectRecordBase, kLevelCount * kLevelObjectBytes},                            // object records
    {kSpriteTableOffset, MetatileOffset(kMetatileCount) - kSpriteTableOffset},      // sprite and metatile tables
    {kSpritePatternBase, 2 * kPatternCount * kPatternBytes},                        // sprite and background patterns
    {0, 0},                                                                         // anywhere
}};
inline constexpr int kRegionCount = static_cast<int>(kRegions.size());
inline constexpr int kTileMapRegion = 0;
inline constexpr int kObjectRecordRegion = 1;
inline constexpr int kTableRegion = 2;
inline constexpr int kPatternRegion = 3;
inline constexpr int kAnywhere = 4;

inline constexpr std::array<std::uint32_t, 3> kBaseSeeds{sample::kDefaultSeed, 2, 3};
inline constexpr int kZeroBase = 3;

// Base image `base` (0..3), made once.
inline const Bytes& BaseImage(int base) {
  static const std::array<Bytes, kBaseCount> bases = [] {
    std::array<Bytes, kBaseCount> b;
    for (std::size_t i = 0; i < kBaseSeeds.size(); ++i) {
      b[i] = sample::MakeSampleImage(sample::SampleOptions{kBaseSeeds[i]});
    }
    b[kZeroBase] = Bytes(kImageSize, 0);
    return b;
  }();
  return bases.at(static_cast<std::size_t>(base));
}

// Reads an image description, a byte at a time; past its end it reads zeros.
class DescriptionReader {
 public:
  DescriptionReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u24() {
    const std::uint32_t a = byte();
    const std::uint32_t b = byte();
    const std::uint32_t c = byte();
    return a | (b << 8) | (c << 16);
  }
  // Up to n of the bytes that follow.
  std::pair<const std::uint8_t*, std::size_t> take(std::size_t n) {
    const std::size_t k = std::min(n, size_ - std::min(at_, size_));
    const std::uint8_t* p = data_ + std::min(at_, size_);
    at_ += k;
    return {p, k};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The base an image description names.
inline int BaseOf(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? 0 : (data[0] & 0x03);
}

// The image a description gives, into `image`, whose memory it keeps (a
// target that builds one image per input spares the allocator a buffer of
// the image's size each time).
inline void BuildImageInto(Bytes& image, const std::uint8_t* data, std::size_t size) {
  DescriptionReader in(data, size);
  const std::uint8_t form = in.byte();
  const Bytes& base = BaseImage(form & 0x03);
  image.assign(base.begin(), base.end());
  if ((form & kSizeGiven) != 0) {
    image.resize(in.u24() % (kMaxImageSize + 1), kFillByte);
  }
  while (!in.done()) {
    const Region region = kRegions[in.byte() % kRegionCount];
    const std::uint32_t offset = in.u24();
    const auto [bytes, n] = in.take(in.byte());
    const std::size_t span = region.size != 0 ? region.size : image.size();
    if (span == 0) continue;
    const std::size_t at = region.start + offset % span;
    if (at >= image.size()) continue;
    std::copy_n(bytes, std::min(n, image.size() - at), image.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

// The image a description gives.
inline Bytes BuildImage(const std::uint8_t* data, std::size_t size) {
  Bytes image;
  BuildImageInto(image, data, size);
  return image;
}

// Writes image descriptions, for the seeds.
class ImageWriter {
 public:
  explicit ImageWriter(int base = 0) : base_(base) { bytes_.push_back(static_cast<std::uint8_t>(base)); }

  // The file's size; at most kMaxImageSize.
  ImageWriter& size(std::size_t n) {
    if (n > kMaxImageSize) throw std::length_error("an image description is at most kMaxImageSize bytes");
    bytes_[0] |= kSizeGiven;
    bytes_.insert(bytes_.begin() + 1, {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                       static_cast<std::uint8_t>(n >> 16)});
    return *this;
  }

  // `data` at `offset` of region `region`, in patches of at most 255 bytes.
  ImageWriter& patch(int region, std::uint32_t offset, const Bytes& data) {
    for (std::size_t i = 0; i < data.size(); i += kMaxPatchBytes) {
      const std::size_t n = std::min(kMaxPatchBytes, data.size() - i);
      const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
      bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(region), static_cast<std::uint8_t>(at),
                                   static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at >> 16),
                                   static_cast<std::uint8_t>(n)});
      bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                    data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    return *this;
  }

  // Patches that turn the base, at the image's size, into `image`: the
  // description of any image of at most kMaxImageSize bytes.
  ImageWriter& differences(const Bytes& image) {
    if (image.size() != kImageSize) size(image.size());
    Bytes from = BaseImage(base_);
    from.resize(image.size(), kFillByte);
    constexpr std::size_t kJoin = 6;  // a patch costs 5 bytes more: join runs closer than that
    std::size_t i = 0;
    while (i < image.size()) {
      if (image[i] == from[i]) {
        ++i;
        continue;
      }
      std::size_t last = i;  // the last byte of the run that differs
      for (std::size_t j = i + 1; j < image.size() && j - last <= kJoin; ++j) {
        if (image[j] != from[j]) last = j;
      }
      patch(kAnywhere, static_cast<std::uint32_t>(i),
            Bytes(image.begin() + static_cast<std::ptrdiff_t>(i),
                  image.begin() + static_cast<std::ptrdiff_t>(last + 1)));
      i = last + 1;
    }
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  int base_;
  Bytes bytes_;
};

}  // namespace trinket::fuzz
