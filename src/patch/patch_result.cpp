// Telling the formats apart by their magic bytes; numbers in messages.
#include <algorithm>
#include <string_view>

#include "patch/patch_result.h"

namespace trinket::patch {

namespace {

// The size test must come first: std::equal walks all of `magic` and would read past the end of a
// shorter patch.
bool StartsWith(ByteSpan bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

std::string Crc32Text(std::uint32_t crc) { return HexDigits(crc, 8); }

// Looks at the prefix alone, so the five bytes "PATCH" with nothing after them already give Ips;
// whether the rest is well formed stays open.
PatchFormat DetectPatchFormat(ByteSpan patch) {
  if (StartsWith(patch, "PATCH")) return PatchFormat::Ips;
  if (StartsWith(patch, "BPS1")) return PatchFormat::Bps;
  return PatchFormat::Unknown;
}

const char* PatchFormatName(PatchFormat format) {
  switch (format) {
    case PatchFormat::Ips: return "IPS";
    case PatchFormat::Bps: return "BPS";
    case PatchFormat::Unknown: break;
  }
  // Also reached by a value outside the enumerators, so the result is never null.
  return "unknown";
}

}  // namespace trinket::patch
