// Fuzz target: the pattern decoder and the strip builders over arbitrary
// image bytes of any size. The input describes the file (image_input.h): a
// base image at a size of its choosing with its own bytes laid over it. Each
// input runs LoadTileGraphics and LoadSpriteGraphics once, from the state the
// canvases have when the editor starts, and checks, besides what the
// sanitizers catch:
// - every pixel of the tile strip, the palette (tiles and gaps), the sprite
//   strip and both scratch canvases against pictures of its own, drawn
//   straight from the bytes by the rules of the formats (0 for a byte past
//   the end of the file), with none of the decoder's, the builders' or
//   Surface's code;
// - the five progress captions, in order;
// - decoding never writes, nor changes the file.
// The reference pictures are plain loops over plain arrays, built without
// instrumentation; they cost about a tenth of the decoding they check.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/canvases.h"
#include "graphics/graphics_strips.h"
#include "image_input.h"
#include "memory_file.h"
#include "rom/rom_layout.h"

namespace trinket::fuzz {
namespace {

constexpr int kCell = 8;
constexpr int kPairs = 6;
constexpr int kPaletteSide = 289;
constexpr int kScratchSide = 17;
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kGreys[4] = {kOpaque | kBlack, kOpaque | kGrey1, kOpaque | kGrey2, kOpaque | kWhite};

// A picture as a plain array of 0xFFRRGGBB words, like Surface's. The loops
// below index raw pointers and call nothing: a call into instrumented code
// per pixel would cost more than the decoding. (Nor does anything here fill
// a std::vector of words: its instrumented fill loop would be the one the
// linker keeps for Surface too.)
struct Picture {
  Picture(int w, int h, Rgb back) { reset(w, h, back); }
  void reset(int w, int h, Rgb back) {
    const int n = w * h;
    if (n > capacity) {
      px.reset(new std::uint32_t[static_cast<std::size_t>(n)]);
      capacity = n;
    }
    width = w;
    height = h;
    Fill(px.get(), n, kOpaque | back);
  }
  TRINKET_FUZZ_UNINSTRUMENTED static void Fill(std::uint32_t* to, int n, std::uint32_t value) {
    for (int i = 0; i < n; ++i) to[i] = value;
  }
  int width = 0;
  int height = 0;
  int capacity = 0;
  std::unique_ptr<std::uint32_t[]> px;
};

// Row y of the pattern at `pattern` (its bytes, 0 past the end of the file)
// as eight words, mirrored or not.
TRINKET_FUZZ_UNINSTRUMENTED void PatternRow(const std::uint8_t* file, std::size_t size, std::size_t pattern,
                                            int y, bool mirrored, std::uint32_t* out) {
  const std::size_t a = pattern + static_cast<std::size_t>(y);
  const int p0 = a < size ? file[a] : 0;
  const int p1 = a + 8 < size ? file[a + 8] : 0;
  for (int x = 0; x < kCell; ++x) {
    const int v = ((p0 >> (7 - x)) & 1) | (((p1 >> (7 - x)) & 1) << 1);
    out[mirrored ? 7 - x : x] = kGreys[v];
  }
}

TRINKET_FUZZ_UNINSTRUMENTED std::uint8_t At(const std::uint8_t* file, std::size_t size, std::size_t at) {
  return at < size ? file[at] : 0;
}

// The tile strip (4096 x 16) and the palette (289 x 289), tile by tile from
// its metatile entry; the tile scratch canvas ends showing the last tile.
TRINKET_FUZZ_UNINSTRUMENTED void DrawTiles(const Bytes& image, Picture& strip, Picture& palette,
                                           Picture& scratch) {
  const std::uint8_t* file = image.data();
  const std::size_t size = image.size();
  std::uint32_t* s = strip.px.get();
  std::uint32_t* p = palette.px.get();
  std::uint32_t* t0 = scratch.px.get();
  for (int t = 0; t < kMetatileCount; ++t) {
    for (int q = 0; q < 4; ++q) {
      const std::size_t pattern = BackgroundPatternOffset(At(file, size, MetatileOffset(t) + static_cast<RomOffset>(q)));
      for (int y = 0; y < kCell; ++y) {
        std::uint32_t row[kCell];
        PatternRow(file, size, pattern, y, false, row);
        const int ty = 8 * (q / 2) + y;
        const int tx = 8 * (q % 2);
        std::uint32_t* inStrip = s + static_cast<std::size_t>(ty) * kStripWidth + 16 * t + tx;
        std::uint32_t* inPalette = p + static_cast<std::size_t>(18 * (t / 16) + ty) * kPaletteSide + 18 * (t % 16) + tx;
        std::uint32_t* inScratch = t0 + static_cast<std::size_t>(ty) * kScratchSide + tx;
        for (int x = 0; x < kCell; ++x) {
          inStrip[x] = row[x];
          inPalette[x] = row[x];
          if (t == kMetatileCount - 1) inScratch[x] = row[x];
        }
      }
    }
  }
}

// The sprite strip, record by record: each composed on a canvas of 8w x 8h
// in its back colour (the first over what the scratch canvas held where the
// two overlap), pairs in cells two to a row and lost outside the canvas,
// then copied to its slot, clipped to the strip. The scratch canvas ends at
// the last record's size, cleared.
TRINKET_FUZZ_UNINSTRUMENTED void DrawSprites(const Bytes& image, Picture& strip, Picture& scratch) {
  const std::uint8_t* file = image.data();
  const std::size_t size = image.size();
  std::uint32_t* out = strip.px.get();
  static std::uint32_t canvas[120 * 120];  // the largest record: 15 x 15 cells
  std::size_t p = kSpriteTableOffset;
  for (int i = 0; i < kSpriteCount; ++i) {
    const int s = At(file, size, p);
    const int w = 8 * (s >> 4);
    const int h = 8 * (s & 0x0F);
    for (int k = 0; k < w * h; ++k) canvas[k] = kOpaque | kSpriteBack;
    if (i == 0) {
      const std::uint32_t* before = scratch.px.get();
      for (int y = 0; y < h && y < scratch.height; ++y) {
        for (int x = 0; x < w && x < scratch.width; ++x) canvas[y * w + x] = before[y * scratch.width + x];
      }
    }
    for (int j = 0; j < kPairs; ++j) {
      const std::size_t pattern = SpritePatternOffset(At(file, size, p + 1 + 2 * static_cast<std::size_t>(j)));
      const int attribute = At(file, size, p + 2 + 2 * static_cast<std::size_t>(j)) >> 4;
      if (attribute != 0x0 && attribute != 0x4) continue;
      for (int y = 0; y < kCell; ++y) {
        std::uint32_t row[kCell];
        PatternRow(file, size, pattern, y, attribute == 0x4, row);
        const int cy = 8 * (j / 2) + y;
        for (int x = 0; x < kCell; ++x) {
          const int cx = 8 * (j % 2) + x;
          if (cx < w && cy < h) canvas[cy * w + cx] = row[x];
        }
      }
    }
    for (int y = 0; y < h && y < kSpriteStripHeight; ++y) {
      for (int x = 0; x < w && 16 * i + x < kStripWidth; ++x) {
        out[static_cast<std::size_t>(y) * kStripWidth + 16 * i + x] = canvas[y * w + x];
      }
    }
    if (i == kSpriteCount - 1) scratch.reset(w, h, kSpriteBack);
    p += 1 + 2 * static_cast<std::size_t>((s >> 4) * (s & 0x0F));
  }
}

TRINKET_FUZZ_UNINSTRUMENTED void Compare(const Surface& shown, const Picture& want, const char* what) {
  if (shown.width() != want.width || shown.height() != want.height) Fail(what, shown.width(), shown.height());
  const std::uint32_t* a = shown.bits();
  const std::uint32_t* b = want.px.get();
  const std::size_t n = static_cast<std::size_t>(want.width) * static_cast<std::size_t>(want.height);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) Fail(what, static_cast<int>(i % static_cast<std::size_t>(want.width)),
                           static_cast<int>(i / static_cast<std::size_t>(want.width)));
  }
}

// The canvases as the editor starts, made once: building them draws the
// start-up tiles, which costs more than the checks.
const Canvases& StartUp() {
  static const Canvases* canvases = new Canvases;  // lives for the whole run
  return *canvases;
}

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trinket;
  using namespace trinket::fuzz;
  const Bytes image = BuildImage(data, size);
  MemoryFile file(image);
  RomImage rom(file);
  if (!rom.OpenRomImage(kMemoryFilePath).ok()) Fail("cannot open the memory file");

  // The canvases as at start-up, kept from one input to the next where a
  // decode leaves them so: the tile strip, the palette's tiles and the tile
  // scratch canvas are drawn over whole, the palette's gaps never. The sprite
  // strip is cleared at the size a decode gives it (which is what a start-up
  // strip grows into) and the sprite scratch canvas starts afresh.
  static Canvases canvases = StartUp();
  // (A copy of a blank strip of that size: one block copy, where clearing
  // would be a checked store per pixel.)
  static const Surface blankStrip = [] {
    Surface strip = StartUp().PicSprites;
    strip.resize(kStripWidth, kSpriteStripHeight);
    strip.clear();
    return strip;
  }();
  canvases.PicSprites = blankStrip;
  canvases.PicSprite = StartUp().PicSprite;

  std::vector<std::string> captions;
  GraphicsStrips strips(rom, canvases, [&captions](const std::string& text) { captions.push_back(text); });
  strips.LoadTileGraphics();
  strips.LoadSpriteGraphics();

  static const std::vector<std::string> kCaptions{"Loading Tiles From Rom...", "Painting Tile Toolbox...",
                                                  "Load Graphics From Rom", "Loading Sprites From Rom...",
                                                  "Reload GFX From Rom"};
  if (captions != kCaptions) Fail("progress captions", static_cast<int>(captions.size()));
  // Only a write could change the file, and the memory file counts each one.
  if (file.writes != 0) Fail("decoding wrote to the image");

  // Every reference pixel is written below except the palette's gaps and the
  // scratch canvases' edges, which keep the back colour they are made with.
  static Picture strip(kStripWidth, kTileSize, kWhite);
  static Picture palette(kPaletteSide, kPaletteSide, kTileBack);
  static Picture tile(kScratchSide, kScratchSide, kTileBack);
  DrawTiles(image, strip, palette, tile);
  Compare(canvases.PicTiles, strip, "tile strip pixel");
  Compare(canvases.PicTileBox, palette, "palette pixel");
  Compare(canvases.PicTile, tile, "tile scratch canvas pixel");

  static Picture sprites(kStripWidth, kSpriteStripHeight, kStripBack);
  sprites.reset(kStripWidth, kSpriteStripHeight, kStripBack);
  Picture scratch(kScratchSide, kScratchSide, kSpriteBack);
  DrawSprites(image, sprites, scratch);
  Compare(canvases.PicSprites, sprites, "sprite strip pixel");
  Compare(canvases.PicSprite, scratch, "sprite scratch canvas pixel");
  return 0;
}
