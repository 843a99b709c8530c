// The strips decoded from a base image, kept for every later decode that
// starts where that one did. A level target draws with the strips of the
// input's base image (image_input.h), whatever the input cuts or patches, so
// a decode depends only on the base and on two pictures it starts from: the
// first sprite record is composed over whatever the sprite scratch canvas
// (the object preview) holds, and parts of the sprite strip that no sprite
// covers keep what the strip held before. Those three are the key. (The tile
// scratch canvas and the palette don't count: every tile covers its 16 x 16
// place, and the palette's gaps are never drawn.)
//
// A level target so decodes once per distinct form of the graphics instead of
// once per input; the strips are fuzz_strips' subject.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

#include "graphics/canvases.h"
#include "graphics/graphics_strips.h"
#include "image_input.h"
#include "memory_file.h"

namespace trinket::fuzz {

// The strips after a decode: PicTiles, PicTileBox and PicSprites, and the
// scratch canvases PicTile and PicSprite as the decode left them. Decodes
// that came out alike share one of these, whatever their key.
// The canvases as the editor starts, made once: building them draws the
// start-up tiles.
inline const Canvases& StartUpCanvases() {
  static const Canvases* canvases = new Canvases;  // lives for the whole run
  return *canvases;
}

struct DecodedGraphics {
  Canvases canvases;
  std::uint64_t id = 0;
};

class GraphicsCache {
 public:
  // The strips the editor's reload builds from base image `base`, starting
  // with the object preview `picSprite` and over the strips of `prior` (none
  // at the first load after start-up).
  std::shared_ptr<const DecodedGraphics> decode(int base, const Surface& picSprite, const DecodedGraphics* prior) {
    const std::uint64_t priorId = prior != nullptr ? prior->id : 0;
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      if (it->base != base || it->priorId != priorId || !SameSurface(it->spriteBefore, picSprite)) continue;
      std::shared_ptr<const DecodedGraphics> hit = it->result;
      if (it != keys_.begin()) {
        Key key = std::move(*it);
        keys_.erase(it);
        keys_.push_front(std::move(key));
      }
      return hit;
    }

    auto made = std::make_shared<DecodedGraphics>();
    made->canvases = prior != nullptr ? prior->canvases : StartUpCanvases();
    made->canvases.PicSprite = picSprite;
    MemoryFile file(BaseImage(base));
    RomImage rom(file);
    if (!rom.OpenRomImage(kMemoryFilePath).ok()) std::abort();
    GraphicsStrips strips(rom, made->canvases, nullptr);
    strips.LoadTileGraphics();
    strips.LoadSpriteGraphics();

    std::shared_ptr<const DecodedGraphics> result;
    for (const auto& r : results_) {
      if (SameCanvases(r->canvases, made->canvases)) {
        result = r;
        break;
      }
    }
    if (!result) {
      made->id = ++lastId_;
      result = made;
      results_.push_front(result);
      if (results_.size() > kResults) results_.pop_back();
    }
    keys_.push_front(Key{base, priorId, picSprite, result});
    if (keys_.size() > kKeys) keys_.pop_back();
    return result;
  }

 private:
  // What a decode depends on, and what it gave.
  struct Key {
    int base;
    std::uint64_t priorId;
    Surface spriteBefore;
    std::shared_ptr<const DecodedGraphics> result;
  };
  static constexpr std::size_t kKeys = 1024;
  static constexpr std::size_t kResults = 16;

  static bool SameSurface(const Surface& a, const Surface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    const std::size_t n = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height());
    return n == 0 || std::memcmp(a.bits(), b.bits(), n * sizeof(std::uint32_t)) == 0;
  }
  static bool SameCanvases(const Canvases& a, const Canvases& b) {
    return SameSurface(a.PicSprites, b.PicSprites) && SameSurface(a.PicTiles, b.PicTiles) &&
           SameSurface(a.PicTileBox, b.PicTileBox) && SameSurface(a.PicTile, b.PicTile) &&
           SameSurface(a.PicSprite, b.PicSprite);
  }

  std::deque<Key> keys_;  // the most recent first
  std::deque<std::shared_ptr<const DecodedGraphics>> results_;  // distinct ones, the most recent first
  std::uint64_t lastId_ = 0;
};

}  // namespace trinket::fuzz
