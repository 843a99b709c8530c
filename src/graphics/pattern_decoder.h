// Decodes one 8x8 pattern of the image into grey pixels of a canvas cell.
#pragma once

#include <cstdint>

#include "graphics/surface.h"
#include "rom/rom_image.h"

namespace trinket {

// The grey of each 2-bit pixel value: black, 66 66 66, AA AA AA, white.
Rgb GreyOf(int pixelValue);

class PatternDecoder {
 public:
  PatternDecoder(const RomImage& rom, Surface& PicTile, Surface& PicSprite)
      : rom_(rom), PicTile_(PicTile), PicSprite_(PicSprite) {}

  // Reads the 16 bytes at PatternPos (one call each, in increasing offset)
  // and draws them into cell (PosX, PosY) of `Canvas`: plain when the
  // attribute's high four bits are 0, mirrored left-right when 4, not at all
  // otherwise.
  void GetTile(std::uint8_t PosX, std::uint8_t PosY, Surface& Canvas, std::uint8_t Attributes);

  // Background pattern `pattern` into cell (column, row) of PicTile, plain.
  void DrawBackgroundPattern(std::uint8_t pattern, std::uint8_t column, std::uint8_t row);
  // Sprite pattern `pattern` into cell (n mod c, n div c) of PicSprite.
  void DrawSpritePattern(std::uint8_t pattern, int n, int c, std::uint8_t attributes);

  // File offset of the pattern the next GetTile decodes.
  std::uint32_t PatternPos = 0;

 private:
  const RomImage& rom_;
  Surface& PicTile_;
  Surface& PicSprite_;
};

}  // namespace trinket
