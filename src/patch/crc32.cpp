// CRC32 over zlib, in pieces that fit its length type.
#include "patch/crc32.h"

#include <algorithm>
#include <zlib.h>

namespace trinket::patch {

std::uint32_t Crc32(ByteSpan bytes) {
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    crc = crc32(crc, bytes.data() + at, static_cast<uInt>(n));
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace trinket::patch
