// What differs between two versions of a level: cells, and record bytes by
// their meaning.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rom/level_records.h"

namespace trinket {

struct CellChange {
  int cell;    // 0..479
  int column;  // in the first version's orientation
  int row;
  std::uint8_t before;
  std::uint8_t after;
};

enum class RecordField { Orientation, Tune, Column, Row, ItemType, ItemExtra };
// "orientation", "tune", "column", "row", "type", "extra".
const char* RecordFieldName(RecordField field);

struct RecordChange {
  int offset;  // in the record, 0..49
  RecordField field;
  int object;  // 0..19, or -1 for the orientation and tune bytes
  std::uint8_t before;
  std::uint8_t after;
};

struct LevelChanges {
  int level = 0;  // 0..63
  std::vector<CellChange> cells;
  std::vector<RecordChange> record;
  bool empty() const { return cells.empty() && record.empty(); }
};

// What byte `offset` (0..49) of a record means: its field and object, with
// `before` and `after` left 0.
RecordChange FieldOf(int offset);

// The changes from (tilesA, objectsA) to (tilesB, objectsB), cells in map
// order and record bytes in record order.
LevelChanges CompareLevels(int level, const LevelTileBuffer& tilesA,
                           const LevelObjectBuffer& objectsA, const LevelTileBuffer& tilesB,
                           const LevelObjectBuffer& objectsB);

}  // namespace trinket
