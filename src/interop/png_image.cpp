// PNG out through Qt's image writer (png_reader.cpp reads them).
#include "interop/png_image.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace trinket::interop {

namespace {

// The surface's pixels as an RGB image (a copy).
QImage ToImage(const Surface& surface) {
  const QImage view(reinterpret_cast<const uchar*>(surface.bits()), surface.width(),
                    surface.height(), surface.width() * 4, QImage::Format_RGB32);
  return view.convertToFormat(QImage::Format_RGB888);
}

QByteArray Write(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return {};
  return bytes;
}

}  // namespace

QByteArray EncodePng(const Surface& surface) { return Write(ToImage(surface)); }

QByteArray EncodeIndexedPng(int width, int height, const std::vector<std::uint8_t>& indices,
                            const std::vector<Rgb>& palette) {
  if (width <= 0 || height <= 0 || indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return {};
  }
  QImage image(width, height, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (const Rgb c : palette) table.append(0xFF000000u | c);
  image.setColorTable(table);
  for (int y = 0; y < height; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < width; ++x) line[x] = indices[static_cast<std::size_t>(width) * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)];
  }
  return Write(image);
}

}  // namespace trinket::interop
