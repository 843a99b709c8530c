// The canvases' start-up state, and the sample tiles the tile strip shows
// before any graphics are loaded.
#include "graphics/canvases.h"

#include <array>
#include <cstdint>

namespace trinket {

namespace {

// Paints a procedural picture into the tile strip when the canvases are constructed. The
// constructor hands its strip to a fill loop, which picks a painter from a table by the pixel's
// 16-pixel column band and calls it with tile-local coordinates. The painters are pure functions
// of x and y; several get texture by feeding a hash into a brightness shift. Nothing is stored
// between pixels, so they can be drawn in any order.
constexpr int kSampleTileCount = 10;

// A fixed per-pixel jitter, so surfaces look textured yet every start draws
// the same picture.
int Noise(int x, int y, int salt) {
  // Unsigned arithmetic is needed here: these products overflow, which wraps for std::uint32_t but
  // would be undefined for int.
  std::uint32_t n = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(salt) * 2246822519u;
  n = (n ^ (n >> 13)) * 1274126177u;
  return static_cast<int>((n ^ (n >> 16)) & 0xFF);
}

Rgb Shade(Rgb color, int amount) {
  auto channel = [&](int shift) {
    int c = static_cast<int>((color >> shift) & 0xFF) + amount;
    // Clamping keeps a channel in 0..255; without it a carry or a negative value would spill into
    // the neighbouring channels when the three are joined.
    c = c < 0 ? 0 : (c > 0xFF ? 0xFF : c);
    return static_cast<Rgb>(c) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

// Each sample maps a pixel of its 16 x 16 tile to a colour.
Rgb Brick(int x, int y) {
  const int course = y / 4;
  // Odd courses shift their upright joints by half a brick: they fall at x = 7 and 15 in course 0,
  // but at x = 3 and 11 in course 1.
  const bool mortar = y % 4 == 3 || (x + (course % 2) * 4) % 8 == 7;
  if (mortar) return 0xC8BFA8;
  return Shade(0xB0442C, Noise(x, y, 1) % 24 - 12);
}

Rgb Grass(int x, int y) {
  // The hash takes no y, so a column keeps one blade height, 3 to 5 pixels, all the way down.
  const int blade = 3 + Noise(x, 0, 2) % 3;
  if (y < blade) return y == 0 && x % 3 == 1 ? 0x8CE05A : 0x3FA535;
  if (y == blade) return 0x2D7A26;
  return Noise(x, y, 3) % 7 == 0 ? 0x5C3B1E : 0x8A5A2B;
}

Rgb Water(int x, int y) {
  // Two rows of waves, offset against each other.
  const int crest = (x + (y / 8) * 4) % 8;
  // The crest climbs and falls as a triangle: crest values 0..7 select rows 0, 1, 2, 3, 3, 2, 1, 0
  // of the band.
  if (y % 8 == (crest < 4 ? crest : 7 - crest)) return 0xBFE6FF;
  return Shade(0x2A6FD6, (y % 8) * 4);
}

Rgb Stone(int x, int y) {
  const bool seam = y == 7 || y == 15 || (y < 8 ? x == 9 : x == 3) || x == 15;
  if (seam) return 0x505058;
  return Shade(0x9A9AA2, Noise(x, y, 4) % 30 - 15 + (x + y < 6 ? 20 : 0));
}

Rgb Sand(int x, int y) {
  if (Noise(x, y, 5) % 11 == 0) return 0xB08A3E;
  return Shade(0xE8CF7A, (x + 2 * y) % 5 == 0 ? -18 : 0);
}

Rgb Wood(int x, int y) {
  if (y % 8 == 0) return 0x4A2A12;
  if (x == (y < 8 ? 11 : 4)) return 0x5A3418;
  // Hashing y alone shifts the grain by one amount per row, so streaks repeat every 9 pixels along
  // it.
  const int grain = (x * 3 + Noise(0, y, 6) % 5) % 9 == 0 ? -28 : 0;
  return Shade(0xA8692F, grain);
}

Rgb Ice(int x, int y) {
  if ((x + y) % 9 == 0 && x < 12) return 0xFFFFFF;
  if (x == 0 || y == 0) return 0xE8FAFF;
  if (x == 15 || y == 15) return 0x6FB4D6;
  return 0xA8DDF2;
}

Rgb Lava(int x, int y) {
  const int dx = x - 10;
  const int dy = y - 5;
  if (dx * dx + dy * dy <= 5) return 0xFFE04A;
  const int ex = x - 4;
  const int ey = y - 11;
  if (ex * ex + ey * ey <= 3) return 0xFFC23A;
  return Shade(0xD8400E, Noise(x, y, 7) % 40 - 10);
}

Rgb Leaves(int x, int y) {
  // Halving both coordinates gives a 2 x 2 block one hash value, which makes clumps instead of
  // single specks.
  const int n = Noise(x / 2, y / 2, 8);
  if (n % 5 == 0) return 0x7CCB4E;
  if (n % 3 == 0) return 0x1E5A1E;
  return 0x2F8A2F;
}

Rgb Block(int x, int y) {
  if (x == 0 || y == 0) return 0xFFE9A0;
  if (x == 15 || y == 15) return 0x7A4A0A;
  const bool rivet = (x == 2 || x == 13) && (y == 2 || y == 13);
  if (rivet) return 0x3A2405;
  const bool mark = (x >= 6 && x <= 9 && (y == 4 || y == 7)) || (x == 9 && y >= 4 && y <= 7) ||
                    (x >= 7 && x <= 8 && (y == 9 || y == 11));
  return mark ? 0x8A4F00 : 0xE0A020;
}

using SampleTile = Rgb (*)(int x, int y);
// The order here is the left-to-right order in the strip. The array size is fixed by
// kSampleTileCount, so change both together: a missing entry would be a null pointer that the fill
// loop calls.
constexpr std::array<SampleTile, kSampleTileCount> kSampleTiles = {
    Brick, Grass, Water, Stone, Sand, Wood, Ice, Lava, Leaves, Block};

}  // namespace

// Member initialisers run before this body, so PicTiles already has its size and white fill when
// it is drawn on.
Canvases::Canvases() { DrawStartupTiles(PicTiles); }

void DrawStartupTiles(Surface& strip) {
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      // For x = 37, t is 2 and the local column is 5, so Water(5, y) is drawn. The test on t must
      // come before the table lookup, because a 256-pixel strip reaches t = 15.
      const int t = x / kTileSize;
      const bool sample = t < kSampleTileCount && y < kTileSize;
      strip.setPixel(x, y, sample ? kSampleTiles[t](x % kTileSize, y) : kWhite);
    }
  }
}

}  // namespace trinket
