// The canvases that graphics are decoded into and copied between, at their
// start-up sizes and back colours.
#pragma once

#include "graphics/surface.h"
#include "rom/rom_layout.h"

namespace trinket {

inline constexpr Rgb kGrey1 = 0x666666;
inline constexpr Rgb kGrey2 = 0xAAAAAA;
inline constexpr Rgb kTileBack = 0x8080FF;      // PicTile, PicTileBox
inline constexpr Rgb kSpriteBack = 0xFF8080;    // PicSprite, PicEditing
inline constexpr Rgb kStripBack = 0xFFC0C0;     // PicSprites

inline constexpr int kSpriteSlotWidth = 16;     // sprite s at (16 s, 0) of the strip
inline constexpr int kSpriteStripHeight = 24;
inline constexpr int kStripWidth = 4096;

struct Canvases {
  Surface PicEditing{513, 241, kSpriteBack};    // the level canvas
  Surface PicTile{17, 17, kTileBack};            // selected-tile preview, tile scratch area
  Surface PicTiles{256, 16, kWhite};             // tile strip (hidden)
  Surface PicTileBox{289, 289, kTileBack};       // tile palette
  Surface PicSprite{17, 17, kSpriteBack};        // object preview, sprite scratch area
  Surface PicSprites{16, 16, kStripBack};        // sprite strip (hidden)

  // The tile strip starts with our own picture: ten sample tiles, then white.
  Canvases();
};

// Draws the start-up picture of the tile strip: ten 16 x 16 sample tiles in
// colour side by side, then white to the right edge.
void DrawStartupTiles(Surface& strip);

}  // namespace trinket
