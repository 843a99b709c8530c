// PNG output through Qt's image writer.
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

}  // namespace

QByteArray EncodePng(const Surface& surface) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(ToImage(surface))) return {};
  return bytes;
}

}  // namespace trinket::interop
