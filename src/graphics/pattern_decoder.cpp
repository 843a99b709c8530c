// The pattern decoder: two bit planes to four greys, plain or mirrored.
#include "graphics/pattern_decoder.h"

#include <algorithm>
#include <array>

#include "graphics/canvases.h"
#include "rom/rom_layout.h"

namespace trinket {

namespace {

constexpr int kCellSize = 8;
constexpr int kPlaneBytes = 8;
constexpr std::array<Rgb, 4> kGreyRamp = {kBlack, kGrey1, kGrey2, kWhite};

// Only the high four bits of an attribute byte count.
constexpr int kAttributePlain = 0x0;
constexpr int kAttributeMirrored = 0x4;

}  // namespace

Rgb GreyOf(int pixelValue) { return kGreyRamp[static_cast<std::size_t>(pixelValue) & 3u]; }

void PatternDecoder::GetTile(std::uint8_t PosX, std::uint8_t PosY, Surface& Canvas,
                             std::uint8_t Attributes) {
  // All sixteen bytes are read even when the cell is not drawn.
  std::array<std::uint8_t, kPatternBytes> bytes{};
  rom_.ReadRomBytes(PatternPos, bytes.data(), bytes.size());

  const int h = Attributes >> 4;
  if (h != kAttributePlain && h != kAttributeMirrored) return;
  const bool mirrored = h == kAttributeMirrored;

  const int left = kCellSize * PosX;
  const int top = kCellSize * PosY;
  for (int y = 0; y < kCellSize; ++y) {
    const int p0 = bytes[y];
    const int p1 = bytes[kPlaneBytes + y];
    std::array<Rgb, kCellSize> row{};
    for (int x = 0; x < kCellSize; ++x) {
      // Bit 7 is the leftmost column.
      const int shift = kCellSize - 1 - x;
      const int v = ((p0 >> shift) & 1) + 2 * ((p1 >> shift) & 1);
      const int column = mirrored ? kCellSize - 1 - x : x;
      row[static_cast<std::size_t>(column)] = GreyOf(v);
    }
    Canvas.setRow(left, top + y, row.data(), kCellSize);
  }
}

void PatternDecoder::DrawBackgroundPattern(std::uint8_t pattern, std::uint8_t column,
                                           std::uint8_t row) {
  PatternPos = BackgroundPatternOffset(pattern);
  GetTile(column, row, PicTile_, 0);
}

void PatternDecoder::DrawSpritePattern(std::uint8_t pattern, int n, int c, std::uint8_t attributes) {
  // A column count below 1 would divide by zero; it counts as one column.
  const int columns = std::max(c, 1);
  PatternPos = SpritePatternOffset(pattern);
  GetTile(static_cast<std::uint8_t>(n % columns), static_cast<std::uint8_t>(n / columns),
          PicSprite_, attributes);
}

}  // namespace trinket
