// Patterns as pixel values and back. A pattern is two bit planes of eight
// bytes, one byte per row, bit 7 the leftmost pixel; a pixel's value is its
// plane-0 bit plus twice its plane-1 bit. EncodePattern is the exact inverse
// of PatternPixelsOf, and of what the decoder draws.
#pragma once

#include <array>
#include <cstdint>

#include "rom/rom_layout.h"

namespace trinket {

inline constexpr int kPatternSide = 8;
inline constexpr int kPatternPixels = kPatternSide * kPatternSide;

// The 16 bytes of a pattern as they lie in the image.
using PatternBytes = std::array<std::uint8_t, kPatternBytes>;
// Its 64 pixel values (0..3), row by row from the top, left to right.
using PatternPixels = std::array<std::uint8_t, kPatternPixels>;

PatternPixels PatternPixelsOf(const PatternBytes& bytes);

// The bytes of 64 pixel values. Every value must be 0..3; the caller checks
// (a value above 3 has no place in two planes and is never cut to fit).
PatternBytes EncodePattern(const PatternPixels& pixels);

}  // namespace trinket
