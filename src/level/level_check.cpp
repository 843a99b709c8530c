// The level rules: one pass over the record per rule.
#include "level/level_check.h"

#include "rom/object_table.h"

namespace trinket {

namespace {

// Tests a level's object record against the rules, turns each breach into a LevelFinding and
// formats findings as text. CheckLevel() appends to one list rule by rule, so one object can
// appear in it several times under different rules. The starting-level byte belongs to no single
// level and has a check of its own. FindingText() relies on the fields that these checks fill in
// for each rule.
constexpr int kTuneCount = static_cast<int>(kTuneNames.size());  // tunes 0..2
constexpr int kPlayer = 0;                                          // the first object of the list

bool Placed(const LevelObjectBuffer& objects, int k) { return IsPlaced(objects, kObjectTable[k]); }

// k must be a valid index into kObjectTable. The fields other and value keep their -1 until the
// caller sets the one its rule needs.
LevelFinding ObjectFinding(LevelRule rule, int level, const LevelObjectBuffer& objects, int k) {
  LevelFinding f{rule};
  f.level = level;
  f.object = k;
  f.column = objects[kObjectTable[k].offset];
  f.row = objects[kObjectTable[k].offset + 1];
  return f;
}

std::string CellText(const LevelFinding& f) {
  return "cell " + std::to_string(f.column) + " x " + std::to_string(f.row);
}

}  // namespace

const char* LevelRuleName(LevelRule rule) {
  switch (rule) {
    case LevelRule::NoPlayer: return "no-player";
    case LevelRule::SharedCell: return "shared-cell";
    case LevelRule::OutsideMap: return "outside-map";
    case LevelRule::OrientationByte: return "orientation";
    case LevelRule::TuneByte: return "tune";
    case LevelRule::ItemType: return "item-type";
    case LevelRule::StartingLevelByte: return "starting-level";
  }
  // Reached only by a value outside the enumeration; with no default case, compilers can warn when
  // a new rule has no name.
  return "";
}

std::vector<LevelFinding> CheckLevel(int level, const LevelObjectBuffer& LevelObjects) {
  std::vector<LevelFinding> findings;
  const LevelObjectBuffer& o = LevelObjects;

  if (!Placed(o, kPlayer)) {
    LevelFinding f{LevelRule::NoPlayer};
    f.level = level;
    f.object = kPlayer;
    findings.push_back(f);
  }

  for (int k = 0; k < kObjectCount; ++k) {
    if (!Placed(o, k)) continue;
    // Looking only at earlier objects reports each pair once. If objects 2, 5 and 9 stand in one
    // cell, 5 and 9 are each reported with other = 2, and nothing pairs 9 with 5.
    for (int j = 0; j < k; ++j) {
      if (!Placed(o, j)) continue;
      const int a = kObjectTable[j].offset;
      const int b = kObjectTable[k].offset;
      if (o[a] == o[b] && o[a + 1] == o[b + 1]) {
        LevelFinding f = ObjectFinding(LevelRule::SharedCell, level, o, k);
        f.other = j;
        findings.push_back(f);
        break;  // the first earlier object is enough to name the cell
      }
    }
  }

  // Both limits follow from the orientation byte, so changing it can put objects off the map:
  // column 20 fits a row of 32 cells but not one of 16. A byte above 1 still yields a width here
  // and gets its own finding below.
  const int columns = RowWidthFor(o[kOrientationByte]);
  const int rows = MapRowsFor(columns);
  for (int k = 0; k < kObjectCount; ++k) {
    if (!Placed(o, k)) continue;
    const int at = kObjectTable[k].offset;
    if (o[at] >= columns || o[at + 1] >= rows) {
      findings.push_back(ObjectFinding(LevelRule::OutsideMap, level, o, k));
    }
  }

  if (o[kOrientationByte] > 1) {
    LevelFinding f{LevelRule::OrientationByte};
    f.level = level;
    f.value = o[kOrientationByte];
    findings.push_back(f);
  }
  if (o[kTuneByte] >= kTuneCount) {
    LevelFinding f{LevelRule::TuneByte};
    f.level = level;
    f.value = o[kTuneByte];
    findings.push_back(f);
  }
  for (int k = kFirstItem; k < kObjectCount; ++k) {
    if (!Placed(o, k) || o[ItemTypeOffset(k)] < kItemTypeCount) continue;
    LevelFinding f = ObjectFinding(LevelRule::ItemType, level, o, k);
    f.value = o[ItemTypeOffset(k)];
    findings.push_back(f);
  }
  return findings;
}

std::optional<LevelFinding> CheckStartingLevel(std::uint8_t startingLevelByte) {
  if (IsLevelIndex(startingLevelByte)) return std::nullopt;
  LevelFinding f{LevelRule::StartingLevelByte};
  f.value = startingLevelByte;
  return f;
}

std::string FindingText(const LevelFinding& f) {
  // Level indexes count from 0 and the text from 1, so level 4 prints as "level 5: ". A
  // starting-level finding keeps level = -1 and gets no prefix.
  std::string text = f.level >= 0 ? "level " + std::to_string(f.level + 1) + ": " : std::string();
  const std::string object = f.object >= 0 ? kObjectTable[f.object].name : "";
  switch (f.rule) {
    case LevelRule::NoPlayer:
      text += "no Player placed (it is at cell 0 x 0, which means absent)";
      break;
    case LevelRule::SharedCell:
      // Indexes the table with other unchecked, so a SharedCell finding must have it set, as
      // CheckLevel() does.
      text += object + " at " + CellText(f) + ": shares its cell with " + kObjectTable[f.other].name;
      break;
    case LevelRule::OutsideMap:
      text += object + " at " + CellText(f) + ": outside the map";
      break;
    case LevelRule::OrientationByte:
      text += "orientation byte " + std::to_string(f.value) + " is neither 0 (horizontal) nor 1 (vertical)";
      break;
    case LevelRule::TuneByte:
      // The ranges in these messages are literal text and do not follow kTuneNames or
      // kItemTypeCount when those change.
      text += "tune byte " + std::to_string(f.value) + " is not one of the tunes 0..2";
      break;
    case LevelRule::ItemType:
      text += object + " at " + CellText(f) + ": item type byte " + std::to_string(f.value) +
              " is not a type (0..9)";
      break;
    case LevelRule::StartingLevelByte:
      text += "starting-level byte " + std::to_string(f.value) + " names no level (0..63, levels 1 to 64)";
      break;
  }
  return text + " [" + LevelRuleName(f.rule) + "]";
}

}  // namespace trinket
