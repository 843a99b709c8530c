// Fuzz target: the pattern decoder and the strip builders over arbitrary
// image bytes of any size. The input is the whole file. Besides what the
// sanitizers catch, every tile of the strip and the palette is checked
// against a decoding of its own, the sprite strip may hold only the colours
// the decoder and the canvases can produce, and decoding never writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "graphics/canvases.h"
#include "graphics/graphics_strips.h"
#include "memory_file.h"
#include "rom/rom_layout.h"

namespace trinket::fuzz {
namespace {

constexpr int kPatternSide = 8;

// The checks run over every pixel; coverage of their loops tells the fuzzer
// nothing and would cost most of each run.
#define TRINKET_NO_COVERAGE __attribute__((no_sanitize("coverage")))

[[noreturn]] void Fail(const char* what, int a = 0, int b = 0) {
  std::fprintf(stderr, "strips_fuzzer: %s (%d, %d)\n", what, a, b);
  std::abort();
}

TRINKET_NO_COVERAGE std::uint8_t ByteAt(const std::vector<std::uint8_t>& image, std::size_t offset) {
  return offset < image.size() ? image[offset] : 0;
}

// Pixel (x, y) of map tile `tile`, straight from the bytes: metatile entry,
// background pattern, two bit planes.
TRINKET_NO_COVERAGE Rgb ReferenceTilePixel(const std::vector<std::uint8_t>& image, int tile, int x, int y) {
  const int quadrant = (y / kPatternSide) * 2 + x / kPatternSide;
  const std::uint8_t pattern = ByteAt(image, MetatileOffset(tile) + quadrant);
  const std::size_t row = BackgroundPatternOffset(pattern) + y % kPatternSide;
  const int bit = kPatternSide - 1 - x % kPatternSide;
  const int value = ((ByteAt(image, row) >> bit) & 1) + 2 * ((ByteAt(image, row + 8) >> bit) & 1);
  static constexpr Rgb kRamp[] = {kBlack, kGrey1, kGrey2, kWhite};
  return kRamp[value];
}

TRINKET_NO_COVERAGE // Pixels are read straight from the back buffer: going through Surface::pixel
// would spend each run in the instrumented bounds checks.
TRINKET_NO_COVERAGE Rgb At(const Surface& s, int x, int y) {
  return s.bits()[static_cast<std::size_t>(y) * s.width() + x] & 0xFFFFFFu;
}

TRINKET_NO_COVERAGE bool IsSpriteStripColour(Rgb c) {
  return c == kBlack || c == kGrey1 || c == kGrey2 || c == kWhite || c == kSpriteBack ||
         c == kStripBack;
}

TRINKET_NO_COVERAGE void Check(const std::vector<std::uint8_t>& image, const Canvases& canvases,
           const MemoryFile& file) {
  if (file.writes != 0) Fail("decoding wrote to the image");
  if (file.bytes != image) Fail("decoding changed the image");

  const Surface& strip = canvases.PicTiles;
  const Surface& palette = canvases.PicTileBox;
  if (strip.width() != kStripWidth || strip.height() != kTileSize) Fail("tile strip size");
  for (int t = 0; t < kMetatileCount; ++t) {
    const int px = kPalettePitch * (t % 16);
    const int py = kPalettePitch * (t / 16);
    for (int y = 0; y < kTileSize; ++y) {
      for (int x = 0; x < kTileSize; ++x) {
        const Rgb want = ReferenceTilePixel(image, t, x, y);
        if (At(strip, kTileSize * t + x, y) != want) Fail("tile strip pixel", t, y * 16 + x);
        if (At(palette, px + x, py + y) != want) Fail("palette pixel", t, y * 16 + x);
      }
    }
    // The two-pixel gaps right of and below each tile keep the back colour.
    for (int i = 0; i < kPalettePitch; ++i) {
      for (int g = kTileSize; g < kPalettePitch; ++g) {
        if (At(palette, px + g, py + i) != kTileBack || At(palette, px + i, py + g) != kTileBack) {
          Fail("palette gap", t, i);
        }
      }
    }
  }

  const Surface& sprites = canvases.PicSprites;
  if (sprites.width() != kStripWidth || sprites.height() != kSpriteStripHeight) {
    Fail("sprite strip size");
  }
  for (int y = 0; y < sprites.height(); ++y) {
    for (int x = 0; x < sprites.width(); ++x) {
      if (!IsSpriteStripColour(At(sprites, x, y))) Fail("sprite strip colour", x, y);
    }
  }
  // The scratch canvas ends cleared, at the size of the last record.
  const Surface& scratch = canvases.PicSprite;
  for (int y = 0; y < scratch.height(); ++y) {
    for (int x = 0; x < scratch.width(); ++x) {
      if (At(scratch, x, y) != kSpriteBack) Fail("sprite scratch not cleared", x, y);
    }
  }
}

TRINKET_NO_COVERAGE void CheckSame(const Surface& a, const Surface& b) {
  if (a.width() != b.width() || a.height() != b.height()) Fail("reload size");
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (At(a, x, y) != At(b, x, y)) Fail("reload differs", x, y);
    }
  }
}

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trinket;
  using namespace trinket::fuzz;
  const std::vector<std::uint8_t> image(data, data + size);
  MemoryFile file(image);
  RomImage rom(file);
  if (rom.OpenRomImage(kMemoryFilePath) != OpenResult::Opened) Fail("cannot open the memory file");

  Canvases canvases;
  int captions = 0;
  GraphicsStrips strips(rom, canvases, [&captions](const std::string&) { ++captions; });
  strips.LoadTileGraphics();
  strips.LoadSpriteGraphics();
  if (captions != 5) Fail("progress captions", captions);
  Check(image, canvases, file);

  // A second load from the same image builds the same pictures.
  const Canvases first = canvases;
  strips.LoadTileGraphics();
  strips.LoadSpriteGraphics();
  CheckSame(first.PicTiles, canvases.PicTiles);
  CheckSame(first.PicTileBox, canvases.PicTileBox);
  CheckSame(first.PicSprites, canvases.PicSprites);
  return 0;
}
