// IPS patches: "PATCH", records of bytes or of one repeated byte at 24-bit
// offsets, "EOF", and an optional 3-byte length to truncate the image to.
// Making one from two images, reading one, and applying one in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "patch/patch_result.h"

namespace trinket::patch {

// A record starting here would read as the footer "EOF".
inline constexpr std::uint32_t kIpsEofOffset = 0x454F46;
// Offsets are 24-bit: no byte at or past 16 MiB can be written.
inline constexpr std::uint64_t kIpsAddressLimit = std::uint64_t{1} << 24;
inline constexpr std::uint32_t kIpsMaxRecordLength = 0xFFFF;
inline constexpr std::size_t kIpsHeaderSize = 5;  // "PATCH"

// What a patch holds, for a person to read.
struct IpsSummary {
  std::size_t recordCount = 0;
  std::size_t runCount = 0;  // records of one repeated byte
  // The image ranges the records write, sorted and joined: the first
  // `maxRanges` of them; writtenRangeCount counts all.
  std::vector<ByteRange> writtenRanges;
  std::size_t writtenRangeCount = 0;
  // The end of the furthest record: the patched image is at least this long.
  std::uint64_t writtenEnd = 0;
  std::optional<std::uint32_t> truncateTo;
};

// Reads and checks a whole patch without applying it.
Outcome<IpsSummary> ReadIps(ByteSpan patch, std::size_t maxRanges = static_cast<std::size_t>(-1),
                            const RangeVisitor& visit = {});

// `image` with `patch` applied. Records past the end of the image grow it
// (any gap reads as zeros); a truncation shortens it. Refuses a malformed
// patch, an image larger than `maxSize`, and a result that would be larger.
Outcome<Bytes> ApplyIps(ByteSpan image, ByteSpan patch, std::size_t maxSize = kMaxImageSize);

// A patch that turns `original` into `edited`, the same bytes every time.
// Refuses what IPS cannot hold: a changed byte at or past 16 MiB, or a
// truncation to 16 MiB or more; the error's offset is in `edited`.
Outcome<Bytes> CreateIps(ByteSpan original, ByteSpan edited);

}  // namespace trinket::patch
