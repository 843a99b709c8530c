// Back-buffer pixels: set, copy, resize, clear, and the damage a view repaints.
#include "graphics/surface.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace trinket {

namespace {
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t Word(Rgb c) { return kOpaque | (c & 0xFFFFFFu); }

// A span of `len` pixels from `a` in one picture and `b` in the other.
struct Span {
  int a, b, len;
};
// The span clipped to pictures `limitA` and `limitB` long, both starts
// moving together so that every pixel keeps its place.
Span Clip(Span s, int limitA, int limitB) {
  if (s.a < 0) { s.b -= s.a; s.len += s.a; s.a = 0; }
  if (s.b < 0) { s.a -= s.b; s.len += s.b; s.b = 0; }
  s.len = std::min(s.len, std::min(limitA - s.a, limitB - s.b));
  return s;
}
}  // namespace

Surface::Surface(int width, int height, Rgb backColor)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      back_(backColor & 0xFFFFFFu),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Word(back_)) {}

Surface::Surface(const Surface& other)
    : width_(other.width_),
      height_(other.height_),
      back_(other.back_),
      pixels_(other.pixels_),
      damage_(other.damage_) {}

Surface& Surface::operator=(const Surface& other) {
  if (this == &other) return *this;
  const bool resized = width_ != other.width_ || height_ != other.height_;
  width_ = other.width_;
  height_ = other.height_;
  back_ = other.back_;
  pixels_ = other.pixels_;
  damage_ = Rect{};
  damage(0, 0, width_, height_);
  if (resized && listener_ != nullptr) listener_->surfaceResized();
  return *this;
}

Surface::~Surface() {
  // A widget still showing this surface would read its freed pixels.
  assert(listener_ == nullptr && "a surface was destroyed while a widget still showed it");
}

void Surface::setPixel(int x, int y, Rgb color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * width_ + x] = Word(color);
  damage(x, y, 1, 1);
}

void Surface::setRow(int x, int y, const Rgb* colors, int count) {
  if (y < 0 || y >= height_) return;
  int first = std::max(x, 0);
  const int end = std::min(x + count, width_);
  if (first >= end) return;
  std::uint32_t* row = &pixels_[static_cast<std::size_t>(y) * width_];
  for (int px = first; px < end; ++px) row[px] = Word(colors[px - x]);
  damage(first, y, end - first, 1);
}

Rgb Surface::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return back_;
  return pixels_[static_cast<std::size_t>(y) * width_ + x] & 0xFFFFFFu;
}

void Surface::copyRect(const Surface& src, int srcX, int srcY, int w, int h, int dstX, int dstY) {
  // Clip against the source and the destination, across and down.
  const Span across = Clip({srcX, dstX, w}, src.width_, width_);
  const Span down = Clip({srcY, dstY, h}, src.height_, height_);
  srcX = across.a;
  dstX = across.b;
  w = across.len;
  srcY = down.a;
  dstY = down.b;
  h = down.len;
  if (w <= 0 || h <= 0) return;

  const std::size_t rowBytes = static_cast<std::size_t>(w) * sizeof(std::uint32_t);
  const auto dstStride = static_cast<std::size_t>(width_);
  const auto srcStride = static_cast<std::size_t>(src.width_);
  std::uint32_t* const to = pixels_.data() + static_cast<std::size_t>(dstY) * dstStride + static_cast<std::size_t>(dstX);
  const std::uint32_t* const from =
      src.pixels_.data() + static_cast<std::size_t>(srcY) * srcStride + static_cast<std::size_t>(srcX);
  if (&src == this && dstY > srcY) {
    // Overlapping rows of one surface: go bottom-up so no row is read after
    // it has been overwritten.
    for (std::size_t row = static_cast<std::size_t>(h); row-- > 0;) {
      std::memmove(to + row * dstStride, from + row * srcStride, rowBytes);
    }
  } else {
    for (std::size_t row = 0; row < static_cast<std::size_t>(h); ++row) {
      std::memmove(to + row * dstStride, from + row * srcStride, rowBytes);
    }
  }
  damage(dstX, dstY, w, h);
}

void Surface::resize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const int keepW = std::min(width, width_);
  // With nothing to keep in a row, an empty old or new image must not be
  // indexed at all.
  const int keepH = keepW > 0 ? std::min(height, height_) : 0;
  if (count <= pixels_.capacity()) {
    // In place (a level canvas turning between its two layouts of the same
    // size allocates nothing): rows that get no longer move up from the
    // first, rows that get longer down from the last, so that no row is
    // written over before it has moved.
    if (count > pixels_.size()) pixels_.resize(count);
    const auto moveRow = [&](int row) {
      std::uint32_t* to = pixels_.data() + static_cast<std::size_t>(row) * width;
      std::memmove(to, pixels_.data() + static_cast<std::size_t>(row) * width_,
                   static_cast<std::size_t>(keepW) * sizeof(std::uint32_t));
      std::fill(to + keepW, to + width, Word(back_));
    };
    if (width <= width_) {
      for (int row = 0; row < keepH; ++row) moveRow(row);
    } else {
      for (int row = keepH - 1; row >= 0; --row) moveRow(row);
    }
    std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(keepH) * width),
              pixels_.begin() + static_cast<std::ptrdiff_t>(count), Word(back_));
    pixels_.resize(count);
  } else {
    std::vector<std::uint32_t> next(count, Word(back_));
    for (int row = 0; row < keepH; ++row) {
      std::memcpy(&next[static_cast<std::size_t>(row) * width],
                  &pixels_[static_cast<std::size_t>(row) * width_],
                  static_cast<std::size_t>(keepW) * sizeof(std::uint32_t));
    }
    pixels_.swap(next);
  }
  width_ = width;
  height_ = height;
  damage_ = Rect{};
  damage(0, 0, width_, height_);
  if (listener_ != nullptr) listener_->surfaceResized();
}

void Surface::clear() {
  std::fill(pixels_.begin(), pixels_.end(), Word(back_));
  damage(0, 0, width_, height_);
}

Rect Surface::takeDamage() const {
  const Rect r = damage_;
  damage_ = Rect{};
  damageReported_ = false;
  return r;
}

void Surface::damage(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  // Patterns are decoded pixel by pixel and row by row into damage that
  // already covers them: then there is nothing to widen.
  const bool inside = x >= damage_.x && y >= damage_.y && x - damage_.x <= damage_.w - w &&
                      y - damage_.y <= damage_.h - h;
  if (damage_.empty()) {
    damage_ = Rect{x, y, w, h};
  } else if (!inside) {
    const int left = std::min(damage_.x, x);
    const int top = std::min(damage_.y, y);
    const int right = std::max(damage_.x + damage_.w, x + w);
    const int bottom = std::max(damage_.y + damage_.h, y + h);
    damage_ = Rect{left, top, right - left, bottom - top};
  }
  if (!damageReported_ && listener_ != nullptr) {
    damageReported_ = true;
    listener_->surfaceDamaged();
  }
}

}  // namespace trinket
