// The strip builders: every map tile and sprite is composed on its scratch
// canvas and copied into the strips that later drawing copies from.
#include "graphics/graphics_strips.h"

#include <array>
#include <utility>

namespace trinket {

namespace {

constexpr int kCellSize = 8;
// The pairs drawn for every sprite go two cells to a row, whatever its width.
constexpr int kSpriteCellsPerRow = 2;
// How often a load says it is still working: every this many tiles or
// sprites, a few hundred reads apart.
constexpr int kItemsPerTick = 8;

}  // namespace

GraphicsStrips::GraphicsStrips(const RomImage& rom, Canvases& canvases, Progress progress,
                               Working working)
    : rom_(rom),
      canvases_(canvases),
      progress_(std::move(progress)),
      working_(std::move(working)),
      decoder_(rom, canvases.PicTile, canvases.PicSprite) {}

void GraphicsStrips::say(const char* text) {
  if (progress_) progress_(text);
}

void GraphicsStrips::tick() {
  if (working_) working_();
}

void GraphicsStrips::LoadTileGraphics() {
  Surface& PicTile = canvases_.PicTile;
  Surface& PicTiles = canvases_.PicTiles;
  Surface& PicTileBox = canvases_.PicTileBox;

  PicTiles.resize(kStripWidth, PicTiles.height());
  say("Loading Tiles From Rom...");
  for (int i = 0; i < kMetatileCount; ++i) {
    const RomOffset entry = MetatileOffset(i);
    std::array<std::uint8_t, kMetatileBytes> m{};
    rom_.ReadRomBytes(entry, m.data(), m.size());
    // The four quadrants cover the whole tile, so PicTile needs no clearing.
    decoder_.DrawBackgroundPattern(m[0], 0, 0);
    decoder_.DrawBackgroundPattern(m[1], 1, 0);
    decoder_.DrawBackgroundPattern(m[2], 0, 1);
    decoder_.DrawBackgroundPattern(m[3], 1, 1);
    BitBlt(PicTiles, kTileSize * i, 0, kTileSize, kTileSize, PicTile, 0, 0);
    if (i % kItemsPerTick == kItemsPerTick - 1) tick();
  }

  say("Painting Tile Toolbox...");
  // The palette is never cleared: its gaps keep the back colour.
  for (int i = 0; i < kMetatileCount; ++i) {
    BitBlt(PicTileBox, kPalettePitch * (i % kPaletteColumns), kPalettePitch * (i / kPaletteColumns),
           kTileSize, kTileSize, PicTiles, kTileSize * i, 0);
  }
  say("Load Graphics From Rom");
}

void GraphicsStrips::LoadSpriteGraphics() {
  Surface& PicSprite = canvases_.PicSprite;
  Surface& PicSprites = canvases_.PicSprites;

  PicSprites.resize(kStripWidth, kSpriteStripHeight);
  RomOffset P = kSpriteTableOffset;
  say("Loading Sprites From Rom...");
  for (int i = 0; i < kSpriteCount; ++i) {
    // Twelve bytes follow the size byte whatever the record's length; those
    // beyond it belong to the next record and are only read.
    std::array<std::uint8_t, kSpriteRecordBytesRead> record{};
    rom_.ReadRomBytes(P, record.data(), record.size());
    const std::uint8_t S = record[0];
    const std::uint8_t* q = record.data() + 1;
    const int w = SpriteWidthCells(S);
    const int h = SpriteHeightCells(S);

    // Pairs that land outside the 8w x 8h canvas are lost.
    PicSprite.resize(kCellSize * w, kCellSize * h);
    for (int j = 0; j < kSpritePairsDrawn; ++j) {
      decoder_.DrawSpritePattern(q[2 * j], j, kSpriteCellsPerRow, q[2 * j + 1]);
    }
    BitBlt(PicSprites, kSpriteSlotWidth * i, 0, kCellSize * w, kCellSize * h, PicSprite, 0, 0);
    P += SpriteRecordLength(S);
    PicSprite.clear();
    if (i % kItemsPerTick == kItemsPerTick - 1) tick();
  }
  say("Reload GFX From Rom");
}

void LoadGameGraphics(const RomImage& rom, Canvases& canvases) {
  GraphicsStrips strips(rom, canvases, nullptr);
  strips.LoadTileGraphics();
  strips.LoadSpriteGraphics();
}

}  // namespace trinket
