// The hostile level records.
#include "support/hostile_levels.h"

#include <algorithm>

#include "rom/object_table.h"
#include "sample_image.h"

namespace trinket::test {

namespace {

// Object positions (column, row) by kind: inside the map, at column 0, in
// row 0, past the right edge, below the map, at the far corner, absent.
constexpr int kPlaceKinds = 7;

std::pair<std::uint8_t, std::uint8_t> Place(int kind, int level, int object) {
  const auto n = static_cast<std::uint8_t>((level * 7 + object * 3) % 15);
  switch (kind) {
    case 0: return {static_cast<std::uint8_t>(1 + n), static_cast<std::uint8_t>(1 + n % 13)};
    case 1: return {0, static_cast<std::uint8_t>(1 + n)};
    case 2: return {static_cast<std::uint8_t>(1 + n), 0};
    case 3: return {static_cast<std::uint8_t>(32 + level + object), static_cast<std::uint8_t>(n)};
    case 4: return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(30 + 3 * level + object)};
    case 5: return {255, 255};
    default: return {0, 0};
  }
}

}  // namespace

Bytes HostileLevelsImage() {
  Bytes image = sample::MakeSampleImage();
  for (int level = 0; level < kLevelCount; ++level) {
    const RomOffset r = ObjectRecordOffset(level);
    // 0, 1, and the rest of 2..255 spread over the levels.
    image[r] = level % 4 == 0 ? 0 : level % 4 == 1 ? 1 : static_cast<std::uint8_t>(2 + (level * 41) % 254);
    image[r + 1] = level % 3 == 0 ? 0 : static_cast<std::uint8_t>(3 + (level * 29) % 253);
    for (int object = 0; object < kObjectCount; ++object) {
      const int offset = kObjectTable[object].offset;
      const auto [column, row] = Place((level + object) % kPlaceKinds, level, object);
      image[r + offset] = column;
      image[r + offset + 1] = row;
      if (IsItem(object)) {
        const int item = object - kFirstItem;
        // Drawn types, hidden ones (6..9) and types beyond the list (10..255).
        image[r + ItemTypeOffset(object)] = item == 0   ? static_cast<std::uint8_t>(level % 6)
                                : item == 1 ? static_cast<std::uint8_t>(6 + level % 4)
                                            : static_cast<std::uint8_t>(10 + (level * 13 + item * 101) % 246);
        image[r + ItemExtraOffset(object)] = static_cast<std::uint8_t>(level * 17 + item * 59);
      }
    }
  }
  // The extremes themselves.
  image[ObjectRecordOffset(2)] = 255;
  image[ObjectRecordOffset(3) + 1] = 255;
  image[ObjectRecordOffset(5) + ItemTypeOffset(kObjectCount - 1)] = 255;
  return image;
}

}  // namespace trinket::test
