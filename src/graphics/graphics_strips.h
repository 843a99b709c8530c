// Builds the tile strip, the tile palette and the sprite strip from the image;
// all later drawing copies out of them.
#pragma once

#include <functional>
#include <string>

#include "graphics/canvases.h"
#include "graphics/pattern_decoder.h"
#include "rom/rom_image.h"

namespace trinket {

class GraphicsStrips {
 public:
  // `progress` receives the progress texts in the order a reload shows them.
  using Progress = std::function<void(const std::string&)>;

  GraphicsStrips(const RomImage& rom, Canvases& canvases, Progress progress);

  // Reads the metatile table, rebuilds PicTiles and repaints PicTileBox.
  void LoadTileGraphics();
  // Reads the sprite definition table and rebuilds PicSprites.
  void LoadSpriteGraphics();

 private:
  void say(const char* text);

  const RomImage& rom_;
  Canvases& canvases_;
  Progress progress_;
  PatternDecoder decoder_;
};

}  // namespace trinket
