// A game image whose 64 level records hold every kind of byte the editor
// has no name for, for tests that must keep such bytes exactly: orientation
// bytes 2..255, tunes 3..255, item types 6..255, objects at column 0, in
// row 0, beyond the map's right edge or bottom, at 255 x 255, and absent
// ones. Every level differs from the others.
#pragma once

#include "support/test_image.h"

namespace trinket::test {

// The sample image with those records in place of its own.
Bytes HostileLevelsImage();

}  // namespace trinket::test
