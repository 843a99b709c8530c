// Surfaces as PNG pictures: 8-bit RGB, no alpha, and the same bytes every
// time for the same pixels.
#pragma once

#include <QByteArray>

#include "platform/surface.h"

namespace trinket::interop {

// The PNG file of a surface; empty if encoding failed.
QByteArray EncodePng(const Surface& surface);

}  // namespace trinket::interop
