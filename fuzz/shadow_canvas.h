// The level canvas as it should look, drawn from the strips without the
// renderer, its clipping or Surface::copyRect: a target draws here what each
// event should draw on the canvas and compares. Every copy is opaque and
// clipped to both pictures, a cell position below 0 draws cell 0 and one
// past the map nothing, characters stand 24 pixels tall with their feet in
// their cell, collectibles and items cover their cell, absent objects and
// items of types 6 and up are not drawn, later objects cover earlier ones.
//
// Everything the editor draws on the level canvas lies on a grid of 8 x 8
// blocks, in the canvas and in the strip it comes from (cells are 16
// pixels, characters stand 8 pixels into the cell above, sprites and tiles
// sit at multiples of 16 in their strips). So the shadow keeps, for every
// block, where its pixels come from rather than the pixels: drawing costs a
// word per block, and only a comparison reads pixels. A copy off that grid
// is a fault of the check's own and fails.
//
// The comparisons run over every pixel shown, so they are built without
// instrumentation: their coverage would tell the fuzzer nothing and cost
// most of a run.
#pragma once

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/canvases.h"
#include "level_oracle.h"
#include "memory_file.h"
#include "graphics/surface.h"
#include "rom/level_records.h"

namespace trinket::fuzz {

// The object record as the drawing rules read it, written out here from the
// record's description rather than taken from the editor's object table, so
// that a wrong entry there cannot pass both: object k (0..19) has its
// column byte at 2 + 2k for the sixteen characters and collectibles and at
// 34 + 4 (k - 16) for the four items, whose type byte follows the row byte.
inline constexpr int kShadowCharacters = 8;
inline constexpr int kShadowCollectibles = 8;
inline constexpr int kShadowItems = 4;
inline constexpr int kShadowObjects = kShadowCharacters + kShadowCollectibles + kShadowItems;
inline constexpr int kShadowCharacterSprites[kShadowCharacters] = {19, 32, 32, 32, 32, 56, 80, 46};
inline constexpr int kShadowCollectibleSprite = 66;
inline constexpr int kShadowItemSprites[] = {76, 74, 72, 71, 69, 70, 0, 0, 0, 0};
inline constexpr int kShadowDrawnItemTypes = 6;  // types 0..5 are drawn

TRINKET_FUZZ_CHECK inline int ShadowOffsetOf(int k) {
  return k < kShadowCharacters + kShadowCollectibles ? 2 + 2 * k
                                                     : 34 + 4 * (k - kShadowCharacters - kShadowCollectibles);
}
TRINKET_FUZZ_CHECK inline bool ShadowIsCharacter(int k) { return k < kShadowCharacters; }
TRINKET_FUZZ_CHECK inline bool ShadowIsItem(int k) { return k >= kShadowCharacters + kShadowCollectibles; }

// Where and with which sprite object k shows, by the drawing rules above.
struct ShownObject {
  bool drawn;
  int sprite;
  Rect rect;  // in canvas pixels
};
TRINKET_FUZZ_CHECK inline ShownObject ShownObjectOf(const LevelObjectBuffer& objects, int k) {
  const int offset = ShadowOffsetOf(k);
  const int c = objects[static_cast<std::size_t>(offset)];
  const int r = objects[static_cast<std::size_t>(offset + 1)];
  ShownObject s{!(c == 0 && r == 0), kShadowCollectibleSprite, {16 * c, 16 * r, 16, 16}};
  if (ShadowIsCharacter(k)) {
    s.sprite = kShadowCharacterSprites[k];
    s.rect = {16 * c, 16 * r - 8, 16, 24};
  }
  if (ShadowIsItem(k)) {
    const int type = objects[static_cast<std::size_t>(offset + 2)];
    s.drawn = s.drawn && type < kShadowDrawnItemTypes;
    s.sprite = type < static_cast<int>(std::size(kShadowItemSprites)) ? kShadowItemSprites[type] : 0;
  }
  return s;
}

class ShadowCanvas {
 public:
  ShadowCanvas(int width, int height, Rgb back) : back_(Word(back)) {
    sources_.reserve(kMaxSources);
    bits_.reserve(kMaxSources);
    setSize(width, height);
    for (std::uint32_t& b : blocks_) b = kBack;
  }

  int width() const { return width_; }
  int height() const { return height_; }

  // Forgets every source and marks every block unknown, until it is drawn:
  // for a shadow kept from one session to the next, whose sources are gone.
  TRINKET_FUZZ_CHECK void forget() {
    sources_.clear();
    for (std::uint32_t& b : blocks_) b = kUnknown;
    everything_ = true;
  }

  // As Surface::resize: what overlaps keeps its pixels, the rest is back
  // colour.
  TRINKET_FUZZ_CHECK void resize(int width, int height) {
    if (width == width_ && height == height_) return;
    if (width % kBlock != 0 || height % kBlock != 0) Fail("the shadow cannot take the canvas's new size", width, height);
    const std::vector<std::uint32_t> old = blocks_;
    const int oldColumns = columns_;
    const int oldRows = rows_;
    setSize(width, height);
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < columns_; ++c) {
        blocks_[static_cast<std::size_t>(r * columns_ + c)] =
            c < oldColumns && r < oldRows ? old[static_cast<std::size_t>(r * oldColumns + c)] : kBack;
      }
    }
    everything_ = true;
  }

  // The w x h rectangle at (sx, sy) of `src` to (dx, dy), wherever both
  // points lie inside their pictures.
  TRINKET_FUZZ_CHECK void copy(const Surface& src, int sx, int sy, int w, int h, int dx, int dy) {
    if (sx % kBlock != 0 || sy % kBlock != 0 || w % kBlock != 0 || h % kBlock != 0 || dx % kBlock != 0 ||
        dy % kBlock != 0) {
      Fail("a copy off the block grid", dx, dy);
    }
    const std::uint32_t source = sourceOf(src);
    for (int j = 0; j < h; j += kBlock) {
      const int r = Floor8(dy + j);
      const int sr = Floor8(sy + j);
      if (r < 0 || r >= rows_ || sy + j < 0 || sy + j >= src.height()) continue;
      for (int i = 0; i < w; i += kBlock) {
        const int c = Floor8(dx + i);
        if (c < 0 || c >= columns_ || sx + i < 0 || sx + i >= src.width()) continue;
        blocks_[static_cast<std::size_t>(r * columns_ + c)] = Block(source, Floor8(sx + i), sr);
      }
    }
    touched(Rect{dx, dy, w, h});
  }

  TRINKET_FUZZ_CHECK void drawCell(const LevelTileBuffer& tiles, int rowWidth, const Surface& strip, int pstn) {
    if (rowWidth <= 0) return;
    if (pstn < 0) pstn = 0;
    if (pstn >= kLevelTileCount) return;
    copy(strip, 16 * tiles[static_cast<std::size_t>(pstn)], 0, 16, 16, 16 * (pstn % rowWidth), 16 * (pstn / rowWidth));
  }

  // drawCell for every cell, the copies written out: a cell's four blocks
  // are the tile's in the strip, wherever both lie inside their pictures.
  TRINKET_FUZZ_CHECK void drawMap(const LevelTileBuffer& tiles, int rowWidth, const Surface& strip) {
    if (rowWidth <= 0) return;
    const std::uint32_t source = sourceOf(strip);
    for (int p = 0; p < kLevelTileCount; ++p) {
      const int tile = tiles[static_cast<std::size_t>(p)];
      const int c = 2 * (p % rowWidth);
      const int r = 2 * (p / rowWidth);
      for (int j = 0; j < 2; ++j) {
        if (r + j >= rows_ || kBlock * j >= strip.height()) continue;
        for (int i = 0; i < 2; ++i) {
          if (c + i >= columns_ || 16 * tile + kBlock * i >= strip.width()) continue;
          blocks_[static_cast<std::size_t>((r + j) * columns_ + c + i)] = Block(source, 2 * tile + i, j);
        }
      }
      touched(Rect{16 * (p % rowWidth), 16 * (p / rowWidth), 16, 16});
    }
  }

  TRINKET_FUZZ_CHECK void drawObjects(const LevelObjectBuffer& objects, const Surface& sprites) {
    for (int k = 0; k < kShadowObjects; ++k) {
      const ShownObject s = ShownObjectOf(objects, k);
      if (s.drawn) copy(sprites, 16 * s.sprite, 0, s.rect.w, s.rect.h, s.rect.x, s.rect.y);
    }
  }

  // With "Show Sprites" off: each object's cell (and a character's cell
  // above) repainted from the map, by position, whether drawn or not.
  TRINKET_FUZZ_CHECK void eraseObjects(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects, int rowWidth,
                    const Surface& strip) {
    for (int k = 0; k < kShadowObjects; ++k) {
      const int c = objects[static_cast<std::size_t>(ShadowOffsetOf(k))];
      const int r = objects[static_cast<std::size_t>(ShadowOffsetOf(k) + 1)];
      drawCell(tiles, rowWidth, strip, c + r * rowWidth);
      if (ShadowIsCharacter(k)) drawCell(tiles, rowWidth, strip, c + (r - 1) * rowWidth);
    }
  }

  // The canvas shows what was drawn here since the last check: every block
  // the drawing covered (or all of them, after a resize or checkAll); `what`
  // names the event for the report.
  TRINKET_FUZZ_CHECK void check(const Surface& canvas, const char* what) {
    if (canvas.width() != width_ || canvas.height() != height_) Fail(what, canvas.width(), canvas.height());
    // Where each source's pixels are now (a surface resized since it was
    // drawn from has moved them), in a list kept for its memory.
    bits_.clear();
    for (const Surface* src : sources_) bits_.push_back({src->bits(), src->width()});
    if (everything_) {
      compare(canvas, Rect{0, 0, width_, height_}, what);
    } else {
      for (const int b : touched_) {
        compare(canvas, Rect{kBlock * (b % columns_), kBlock * (b / columns_), kBlock, kBlock}, what);
      }
    }
    untouch();
    everything_ = false;
  }
  TRINKET_FUZZ_CHECK void checkAll(const Surface& canvas, const char* what) {
    touchAll();
    check(canvas, what);
  }
  // The next check compares every block: for drawing that covers them all,
  // which need not then list the blocks it drew.
  TRINKET_FUZZ_CHECK void touchAll() { everything_ = true; }

 private:
  static constexpr int kBlock = 8;
  static constexpr std::size_t kMaxSources = 256;
  // A block: its source (0 for the back colour) and its column and row of
  // blocks in that source.
  static constexpr std::uint32_t kBack = 0;
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
  static constexpr std::uint32_t Block(std::uint32_t source, int column, int row) {
    return source | static_cast<std::uint32_t>(column) << 8 | static_cast<std::uint32_t>(row) << 20;
  }
  static constexpr std::uint32_t Word(Rgb c) { return 0xFF000000u | (c & 0xFFFFFFu); }
  static int Floor8(int v) { return v >= 0 ? v / kBlock : -((-v + kBlock - 1) / kBlock); }

  TRINKET_FUZZ_CHECK void setSize(int width, int height) {
    untouch();
    width_ = width;
    height_ = height;
    columns_ = (width + kBlock - 1) / kBlock;
    rows_ = (height + kBlock - 1) / kBlock;
    blocks_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
    isTouched_.assign(blocks_.size(), 0);
  }

  TRINKET_FUZZ_CHECK std::uint32_t sourceOf(const Surface& src) {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      if (sources_[i] == &src) return static_cast<std::uint32_t>(i + 1);
    }
    if (sources_.size() == kMaxSources - 1) Fail("the shadow has too many sources");
    sources_.push_back(&src);
    return static_cast<std::uint32_t>(sources_.size());
  }

  // The blocks of `r` that lie on the canvas are to be compared at the
  // next check, each once.
  TRINKET_FUZZ_CHECK void touched(Rect r) {
    if (everything_) return;
    const int c0 = std::max(Floor8(r.x), 0);
    const int r0 = std::max(Floor8(r.y), 0);
    const int c1 = std::min(Floor8(r.x + r.w + kBlock - 1), columns_);
    const int r1 = std::min(Floor8(r.y + r.h + kBlock - 1), rows_);
    for (int br = r0; br < r1; ++br) {
      for (int bc = c0; bc < c1; ++bc) {
        const int b = br * columns_ + bc;
        if (isTouched_[static_cast<std::size_t>(b)] != 0) continue;
        isTouched_[static_cast<std::size_t>(b)] = 1;
        touched_.push_back(b);
      }
    }
  }
  TRINKET_FUZZ_CHECK void untouch() {
    for (const int b : touched_) isTouched_[static_cast<std::size_t>(b)] = 0;
    touched_.clear();
  }

  TRINKET_FUZZ_CHECK void compare(const Surface& canvas, Rect r, const char* what) const {
    const int at = Compare(canvas.bits(), width_, height_, blocks_.data(), columns_, rows_, bits_.data(), back_, r);
    if (at == kAllSame) return;
    if (at < 0) Fail("the canvas shows a block the shadow never drew", -at - 1);
    Fail(what, kBlock * (at % columns_), kBlock * (at / columns_));
  }

  struct Source {
    const std::uint32_t* bits;
    int width;
  };
  static constexpr int kAllSame = 0x7FFFFFFF;

  // The first block in `r` that the canvas does not show as the shadow has
  // it (its index; -1 - index for a block never drawn), or kAllSame.
  TRINKET_FUZZ_UNINSTRUMENTED static int Compare(const std::uint32_t* shown, int width, int height,
                                                 const std::uint32_t* blocks, int columns, int rows,
                                                 const Source* sources, std::uint32_t back, Rect r) {
    int c0 = r.x < 0 ? 0 : r.x / kBlock;
    int r0 = r.y < 0 ? 0 : r.y / kBlock;
    int c1 = (r.x + r.w + kBlock - 1) / kBlock;
    int r1 = (r.y + r.h + kBlock - 1) / kBlock;
    if (c1 > columns) c1 = columns;
    if (r1 > rows) r1 = rows;
    for (int br = r0; br < r1; ++br) {
      for (int bc = c0; bc < c1; ++bc) {
        const std::uint32_t b = blocks[br * columns + bc];
        const int index = br * columns + bc;
        if (b == kUnknown) return -1 - index;
        const int w = width - kBlock * bc < kBlock ? width - kBlock * bc : kBlock;
        const int h = height - kBlock * br < kBlock ? height - kBlock * br : kBlock;
        const std::uint32_t* a = shown + kBlock * br * width + kBlock * bc;
        std::uint32_t differs = 0;
        if (w == kBlock && h == kBlock && (b & 0xFF) != kBack) {
          const Source& src = sources[(b & 0xFF) - 1];
          const std::uint32_t* from =
              src.bits + kBlock * static_cast<int>(b >> 20) * src.width + kBlock * static_cast<int>((b >> 8) & 0xFFF);
          for (int y = 0; y < kBlock; ++y) {
            for (int x = 0; x < kBlock; ++x) differs |= a[y * width + x] ^ from[y * src.width + x];
          }
        } else if ((b & 0xFF) == kBack) {
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) differs |= a[y * width + x] ^ back;
          }
        } else {
          const Source& src = sources[(b & 0xFF) - 1];
          const std::uint32_t* from =
              src.bits + kBlock * static_cast<int>(b >> 20) * src.width + kBlock * static_cast<int>((b >> 8) & 0xFFF);
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) differs |= a[y * width + x] ^ from[y * src.width + x];
          }
        }
        if (differs != 0) return index;
      }
    }
    return kAllSame;
  }

  int width_ = 0;
  int height_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  std::uint32_t back_;
  std::vector<std::uint32_t> blocks_;
  std::vector<const Surface*> sources_;
  std::vector<Source> bits_;
  std::vector<int> touched_;                // blocks drawn since the last check, each once
  std::vector<std::uint8_t> isTouched_;     // a flag per block: in touched_
  bool everything_ = true;
};

}  // namespace trinket::fuzz
