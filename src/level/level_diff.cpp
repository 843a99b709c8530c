// Comparing two versions of a level.
#include "level/level_diff.h"

#include "rom/object_table.h"
#include "rom/rom_layout.h"

namespace trinket {

// Compares two versions of a level byte by byte and labels each differing record byte with its
// field and object. CompareLevels walks the tiles, then the record, and asks FieldOf about the
// record bytes that differ. FieldOf scans the object table from its end, so the first entry
// starting at or before the offset owns the byte; this relies on offsets rising through the table.
RecordChange FieldOf(int offset) {
  if (offset == kOrientationByte) return {offset, RecordField::Orientation, -1, 0, 0};
  if (offset == kTuneByte) return {offset, RecordField::Tune, -1, 0, 0};
  for (int k = kObjectCount - 1; k >= 0; --k) {
    const int first = kObjectTable[k].offset;
    if (offset < first) continue;
    static constexpr RecordField kItemFields[] = {RecordField::Column, RecordField::Row,
                                                  RecordField::ItemType, RecordField::ItemExtra};
    // The distance from the object's first byte selects the field, so 0 is its column and 1 its
    // row.
    return {offset, kItemFields[offset - first], k, 0, 0};
  }
  return {offset, RecordField::Orientation, -1, 0, 0};
}

const char* RecordFieldName(RecordField field) {
  switch (field) {
    case RecordField::Orientation: return "orientation";
    case RecordField::Tune: return "tune";
    case RecordField::Column: return "column";
    case RecordField::Row: return "row";
    case RecordField::ItemType: return "type";
    case RecordField::ItemExtra: return "extra";
  }
  return "";
}

LevelChanges CompareLevels(int level, const LevelTileBuffer& tilesA,
                           const LevelObjectBuffer& objectsA, const LevelTileBuffer& tilesB,
                           const LevelObjectBuffer& objectsB) {
  LevelChanges changes;
  changes.level = level;
  // Tiles are matched by position even if the two orientations differ; at width 32, position 35 is
  // reported as column 3, row 1.
  const int rowWidth = RowWidthFor(objectsA[kOrientationByte]);
  for (int p = 0; p < kLevelTileCount; ++p) {
    if (tilesA[p] != tilesB[p]) {
      changes.cells.push_back({p, p % rowWidth, p / rowWidth, tilesA[p], tilesB[p]});
    }
  }
  for (int i = 0; i < kLevelObjectBytes; ++i) {
    if (objectsA[i] == objectsB[i]) continue;
    RecordChange change = FieldOf(i);
    change.before = objectsA[i];
    change.after = objectsB[i];
    changes.record.push_back(change);
  }
  return changes;
}

}  // namespace trinket
