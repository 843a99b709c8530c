// Pointer positions to map cells.
#pragma once

#include <cmath>

#include "graphics/canvases.h"

namespace trinket {

// The map column (or row) under a pointer coordinate. Flooring, not
// truncation: a point left of or above the canvas is cell -1, never 0.
inline int Cell(double pixel) { return static_cast<int>(std::floor(pixel / kTileSize)); }

}  // namespace trinket
