// PNG out: pictures of the four greys written here with zlib, the rest
// through Qt's image writer (png_reader.cpp reads them).
#include "interop/png_image.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <array>
#include <optional>
#include <zlib.h>

#include "graphics/canvases.h"

namespace trinket::interop {

namespace {

// --- pictures of the four greys --------------------------------------------
//
// A level picture, a tileset or a strip holds the four greys of the pattern
// decoder and nothing else. Written with a palette of those four, 2 bits a
// pixel, its pixel data is a twelfth of the RGB one's, and most of a PNG
// writer's time goes with it. Each row is stored unfiltered (filter type 0,
// as is usual for a palette) and the whole deflated at zlib's level 6, so
// that the same pixels always give the same bytes. (Level 9 makes the 64
// level pictures 3 % smaller and takes three and a half times as long.)

constexpr std::array<Rgb, 4> kFourGreys = {kBlack, kGrey1, kGrey2, kWhite};
constexpr int kDeflateLevel = 6;

// The grey's index in kFourGreys, or -1 for any other colour.
int GreyIndex(std::uint32_t pixel) {
  switch (pixel & 0xFFFFFFu) {
    case kBlack: return 0;
    case kGrey1: return 1;
    case kGrey2: return 2;
    case kWhite: return 3;
    default: return -1;
  }
}


void PutWord(QByteArray& out, std::uint32_t value) {
  const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                        static_cast<char>(value)};
  out.append(bytes, 4);
}

void PutChunk(QByteArray& out, const char* type, const std::uint8_t* data, std::size_t size) {
  PutWord(out, static_cast<std::uint32_t>(size));
  const qsizetype start = out.size();
  out.append(type, 4);
  if (size > 0) out.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.constData() + start),
                            static_cast<uInt>(size + 4));
  PutWord(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

// The rows as PNG stores them: a filter byte, then four pixels a byte, the
// leftmost in the high bits.
std::optional<FourGreyRows> PackFourGreys(const Surface& surface) {
  if (surface.width() <= 0 || surface.height() <= 0) return std::nullopt;
  const auto width = static_cast<std::size_t>(surface.width());
  const auto height = static_cast<std::size_t>(surface.height());
  const std::size_t rowBytes = 1 + (width + 3) / 4;
  FourGreyRows packed{surface.width(), surface.height(), std::vector<std::uint8_t>(rowBytes * height, 0)};
  const std::uint32_t* pixel = surface.bits();
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = packed.rows.data() + y * rowBytes + 1;
    for (std::size_t x = 0; x < width; ++x, ++pixel) {
      const int index = GreyIndex(*pixel);
      if (index < 0) return std::nullopt;
      row[x / 4] = static_cast<std::uint8_t>(row[x / 4] | (index << (6 - 2 * (x % 4))));
    }
  }
  return packed;
}

QByteArray EncodeFourGreys(const FourGreyRows& picture) {
  const int width = picture.width;
  const int height = picture.height;
  const std::vector<std::uint8_t>& rows = picture.rows;
  if (width <= 0 || height <= 0 || rows.size() != (1 + (static_cast<std::size_t>(width) + 3) / 4) * static_cast<std::size_t>(height)) {
    return {};
  }
  uLongf packedSize = ::compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (::compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), kDeflateLevel) !=
      Z_OK) {
    return {};
  }
  QByteArray out;
  out.reserve(static_cast<qsizetype>(packedSize) + 128);
  out.append("\x89PNG\r\n\x1A\n", 8);
  const std::uint8_t header[13] = {
      static_cast<std::uint8_t>(width >> 24),  static_cast<std::uint8_t>(width >> 16),
      static_cast<std::uint8_t>(width >> 8),   static_cast<std::uint8_t>(width),
      static_cast<std::uint8_t>(height >> 24), static_cast<std::uint8_t>(height >> 16),
      static_cast<std::uint8_t>(height >> 8),  static_cast<std::uint8_t>(height),
      2,  // bits a pixel
      3,  // colour type: a palette
      0, 0, 0};  // deflate, adaptive filtering, no interlace
  PutChunk(out, "IHDR", header, sizeof header);
  std::uint8_t palette[3 * kFourGreys.size()];
  for (std::size_t i = 0; i < kFourGreys.size(); ++i) {
    palette[3 * i] = static_cast<std::uint8_t>(kFourGreys[i] >> 16);
    palette[3 * i + 1] = static_cast<std::uint8_t>(kFourGreys[i] >> 8);
    palette[3 * i + 2] = static_cast<std::uint8_t>(kFourGreys[i]);
  }
  PutChunk(out, "PLTE", palette, sizeof palette);
  PutChunk(out, "IDAT", packed.data(), packedSize);
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

namespace {

// The surface's pixels as an RGB image (a copy).
QImage ToImage(const Surface& surface) {
  // The view borrows the surface's memory, with a stride of four bytes a pixel, so it must not
  // outlive the surface. Converting to another format gives an image with memory of its own and
  // drops the unused fourth byte.
  const QImage view(reinterpret_cast<const uchar*>(surface.bits()), surface.width(),
                    surface.height(), surface.width() * 4, QImage::Format_RGB32);
  return view.convertToFormat(QImage::Format_RGB888);
}

// Both encoders end here. A failed write returns an empty array even if the buffer already holds
// part of a file, so callers need only test for emptiness.
QByteArray Write(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return {};
  return bytes;
}

}  // namespace

QByteArray EncodePng(const Surface& surface) {
  if (surface.width() <= 0 || surface.height() <= 0) return {};
  if (const std::optional<FourGreyRows> rows = PackFourGreys(surface)) return EncodeFourGreys(*rows);
  return Write(ToImage(surface));
}

QByteArray EncodeIndexedPng(int width, int height, const std::vector<std::uint8_t>& indices,
                            const std::vector<Rgb>& palette) {
  // Widened before multiplying, so the product cannot overflow int. The exact match keeps the copy
  // loop below within `indices`: 128 x 256 needs 32768 of them.
  if (width <= 0 || height <= 0 || indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return {};
  }
  QImage image(width, height, QImage::Format_Indexed8);
  QList<QRgb> table;
  // Forces alpha to 255, making every entry opaque, and keeps the order, so pixel value n still
  // means palette[n].
  for (const Rgb c : palette) table.append(0xFF000000u | c);
  image.setColorTable(table);
  for (int y = 0; y < height; ++y) {
    // Each row is fetched by itself because QImage pads rows to a multiple of four bytes: a width
    // of 5 takes 8.
    uchar* line = image.scanLine(y);
    for (int x = 0; x < width; ++x) line[x] = indices[static_cast<std::size_t>(width) * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)];
  }
  return Write(image);
}

}  // namespace trinket::interop
