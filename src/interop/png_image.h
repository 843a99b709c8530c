// Surfaces as PNG pictures: 8-bit RGB, no alpha, and the same bytes every
// time for the same pixels.
#pragma once

#include <QByteArray>
#include <QImage>

#include "platform/surface.h"

namespace trinket::interop {

// The surface's pixels as an RGB image (a copy).
QImage ToImage(const Surface& surface);
// The PNG file of a surface; empty if encoding failed.
QByteArray EncodePng(const Surface& surface);

}  // namespace trinket::interop
