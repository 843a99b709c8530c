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
  // `progress` receives the progress texts in the order a reload shows them;
  // `working`, when given, is called now and then while tiles and sprites are
  // read, so that a slow load can show its progress.
  using Progress = std::function<void(const std::string&)>;
  using Working = std::function<void()>;

  GraphicsStrips(const RomImage& rom, Canvases& canvases, Progress progress,
                 Working working = nullptr);

  // Reads the metatile table, rebuilds PicTiles and repaints PicTileBox.
  void LoadTileGraphics();
  // Reads the sprite definition table and rebuilds PicSprites.
  void LoadSpriteGraphics();

 private:
  void say(const char* text);
  void tick();

  const RomImage& rom_;
  Canvases& canvases_;
  Progress progress_;
  Working working_;
  PatternDecoder decoder_;
};

// Decodes an image's graphics into `canvases` as the editor does when the
// image is opened: the tiles and the palette, then the sprites.
void LoadGameGraphics(const RomImage& rom, Canvases& canvases);

}  // namespace trinket
