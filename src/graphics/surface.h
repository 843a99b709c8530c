// The back-buffer image every canvas keeps: 24-bit colour pixels drawn in the
// canvas's own coordinates. All pictures move between canvases by BitBlt, an
// opaque, unscaled rectangle copy clipped to the destination. The pixels are
// laid out so the window can show them without a copy (0xFFRRGGBB words, one
// row after another).
#pragma once

#include <cstdint>
#include <vector>

namespace trinket {

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;

inline constexpr Rgb kBlack = 0x000000;
inline constexpr Rgb kWhite = 0xFFFFFF;

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect&) const = default;
};

// Told when a surface changes, so that whatever shows it can follow.
class SurfaceListener {
 public:
  virtual ~SurfaceListener() = default;
  virtual void surfaceResized() = 0;
  // Called once when the surface first changes after its damage was taken.
  virtual void surfaceDamaged() = 0;
};

class Surface {
 public:
  Surface(int width, int height, Rgb backColor);
  // A copy is a picture of its own that nothing shows yet; assigning to a
  // surface keeps whatever shows it, which then follows the new pixels.
  Surface(const Surface& other);
  Surface& operator=(const Surface& other);
  // Whatever showed the surface must have let go of it first.
  ~Surface();

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb backColor() const { return back_; }

  // Sets one pixel; a point outside the surface is ignored.
  void setPixel(int x, int y, Rgb color);
  // Sets `count` pixels of row y from x rightwards; what lies outside the
  // surface is ignored. One call instead of `count` setPixel calls.
  void setRow(int x, int y, const Rgb* colors, int count);
  // The colour at (x, y) as 0xRRGGBB; the back colour outside the surface.
  Rgb pixel(int x, int y) const;

  // Copies the w x h rectangle at (srcX, srcY) of `src` to (dstX, dstY) here,
  // opaque and unscaled. Only what lies inside both surfaces is copied.
  void copyRect(const Surface& src, int srcX, int srcY, int w, int h, int dstX, int dstY);

  // New size; the overlapping part keeps its pixels, new area gets the back
  // colour. Negative sizes count as 0.
  void resize(int width, int height);
  // Every pixel to the back colour.
  void clear();

  // Row-major pixels, 0xFFRRGGBB, width() words to a row.
  const std::uint32_t* bits() const { return pixels_.data(); }

  // The bounding rectangle of everything drawn since the last call, emptied.
  // What has been shown and who shows it belong to the viewer, not to the
  // pixels: a surface shown read-only still keeps them.
  Rect takeDamage() const;
  void setListener(SurfaceListener* listener) const { listener_ = listener; }

 private:
  void damage(int x, int y, int w, int h);

  int width_;
  int height_;
  Rgb back_;
  std::vector<std::uint32_t> pixels_;
  mutable Rect damage_;
  mutable bool damageReported_ = false;
  mutable SurfaceListener* listener_ = nullptr;
};

// The GDI-style form of Surface::copyRect, with its argument order: SRCCOPY of
// the w x h rectangle at (srcX, srcY) of `src` to (dstX, dstY) of `dst`.
inline void BitBlt(Surface& dst, int dstX, int dstY, int w, int h, const Surface& src, int srcX,
                   int srcY) {
  dst.copyRect(src, srcX, srcY, w, h, dstX, dstY);
}

}  // namespace trinket
