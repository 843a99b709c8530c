// PNG in and out through Qt's image reader and writer.
#include "interop/png_image.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace trinket::interop {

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

// Whether a PNG file's header gives colour type 3, a palette.
bool HasPalette(const QByteArray& bytes) {
  // Adds up to byte 25. The size test must come out as more than 25 before that byte is indexed,
  // and "IHDR" sits at 12, after the 8-byte signature and the 4-byte length.
  constexpr int kColourTypeAt = 8 + 4 + 4 + 4 + 4 + 1;  // signature, length, "IHDR", width, height, depth
  constexpr char kPalette = 3;
  return bytes.size() > kColourTypeAt && bytes.mid(12, 4) == "IHDR" && bytes[kColourTypeAt] == kPalette;
}

}  // namespace

QByteArray EncodePng(const Surface& surface) { return Write(ToImage(surface)); }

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

PngPixels ReadPng(const QByteArray& bytes, QSize expected) {
  PngPixels out;
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  out.size = reader.size();
  if (!out.size.isValid()) {
    out.error = QStringLiteral("not a PNG picture that can be read (%1)").arg(reader.errorString());
    return out;
  }
  // Leaves `error` and the pixels empty, so ok() is false and the caller has to compare `size` to
  // learn why.
  if (out.size != expected) return out;
  QImage image = reader.read();
  // A good header does not promise good pixel data, so decoding can still fail here, on a
  // truncated file for instance.
  if (image.isNull() || image.size() != expected) {
    out.error = QStringLiteral("the picture cannot be read (%1)").arg(reader.errorString());
    return out;
  }
  const auto count = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
  out.indexed = HasPalette(bytes);
  if (out.indexed) {
    // Indices stay indices: a 1-bit palette widens to 8 bits as it is, but
    // a picture Qt did not keep indexed is never quantised back to one.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
      image = image.convertToFormat(QImage::Format_Indexed8);
    }
    if (image.format() != QImage::Format_Indexed8) {
      out.error = QStringLiteral("the picture's palette cannot be read");
      return out;
    }
    const QList<QRgb> table = image.colorTable();
    out.palette.assign(table.begin(), table.end());
    out.indices.reserve(count);
    // Copies width bytes of each row, leaving out the row padding, so `indices` stays contiguous.
    for (int y = 0; y < image.height(); ++y) {
      const uchar* line = image.constScanLine(y);
      out.indices.insert(out.indices.end(), line, line + image.width());
    }
    return out;
  }
  // This format is 32 bits a pixel with alpha not premultiplied, which is what lets the rows below
  // be read as QRgb.
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  out.colours.reserve(count);
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    out.colours.insert(out.colours.end(), line, line + image.width());
  }
  return out;
}

}  // namespace trinket::interop
