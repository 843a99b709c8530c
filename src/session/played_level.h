// The level that test-play runs: its map and record as the editor holds
// them, and the orientation and tune that saving would store (none keeps
// the record's byte).
#pragma once

#include <cstdint>
#include <optional>

#include "rom/level_records.h"

namespace trinket {

struct PlayedLevel {
  int level = 0;  // 0..63
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  std::optional<std::uint8_t> orientation;
  std::optional<std::uint8_t> tune;
};

}  // namespace trinket
