// Two bit planes to pixel values and back.
#include "graphics/pattern_encoder.h"

#include <cassert>

namespace trinket {

namespace {

// Splits the 16 stored bytes of a pattern into 64 pixel values and joins them again. Both
// directions use the same column shift and find plane 1 at kPlaneBytes + y, so a change to one
// needs the same change in the other.
constexpr int kPlaneBytes = 8;

}  // namespace

PatternPixels PatternPixelsOf(const PatternBytes& bytes) {
  PatternPixels pixels{};
  for (int y = 0; y < kPatternSide; ++y) {
    const int p0 = bytes[static_cast<std::size_t>(y)];
    const int p1 = bytes[static_cast<std::size_t>(kPlaneBytes + y)];
    for (int x = 0; x < kPatternSide; ++x) {
      const int shift = kPatternSide - 1 - x;  // bit 7 is the leftmost column
      // With p0 = 0x80 and p1 = 0xC0, column 0 becomes 3, column 1 becomes 2 and the other six
      // become 0.
      pixels[static_cast<std::size_t>(kPatternSide * y + x)] =
          static_cast<std::uint8_t>(((p0 >> shift) & 1) | (((p1 >> shift) & 1) << 1));
    }
  }
  return pixels;
}

PatternBytes EncodePattern(const PatternPixels& pixels) {
  PatternBytes bytes{};
  for (int y = 0; y < kPatternSide; ++y) {
    int p0 = 0;
    int p1 = 0;
    for (int x = 0; x < kPatternSide; ++x) {
      const int v = pixels[static_cast<std::size_t>(kPatternSide * y + x)];
      assert(v <= 3);
      const int bit = 1 << (kPatternSide - 1 - x);
      if ((v & 1) != 0) p0 |= bit;
      if ((v & 2) != 0) p1 |= bit;
    }
    bytes[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(p0);
    bytes[static_cast<std::size_t>(kPlaneBytes + y)] = static_cast<std::uint8_t>(p1);
  }
  return bytes;
}

}  // namespace trinket
