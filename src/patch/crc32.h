// The CRC32 that BPS patches carry and that trinket-cli prints for images:
// zlib's, the one every patcher computes.
#pragma once

#include <cstdint>

#include "patch/patch_result.h"

namespace trinket::patch {

std::uint32_t Crc32(ByteSpan bytes);

}  // namespace trinket::patch
