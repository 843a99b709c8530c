// The game's rules for a level's record, checked without the editor: what a
// level must hold to play (a Player), what it cannot show (two objects in
// one cell, an object off the map) and bytes no menu of the editor offers
// (orientation, tune, item type, starting level). `trinket-cli check` and the
// Tiled import report these findings; nothing here changes a byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rom/level_records.h"

namespace trinket {

enum class LevelRule {
  NoPlayer,           // the Player is absent
  SharedCell,         // a placed object shares its cell with an earlier one
  OutsideMap,         // a placed object's cell lies off the map
  OrientationByte,    // record byte 0 is neither 0 nor 1
  TuneByte,           // record byte 1 is above 2
  ItemType,           // a placed item's type is 10 or more
  StartingLevelByte,  // the starting-level byte names no level (0..63)
};

// The rule's name as scripts see it: "no-player", "shared-cell",
// "outside-map", "orientation", "tune", "item-type", "starting-level".
const char* LevelRuleName(LevelRule rule);

struct LevelFinding {
  LevelRule rule;
  int level = -1;   // 0..63; -1 for the starting-level byte, which is the image's
  int object = -1;  // 0..19 in the editor's list order; -1 when no object is at fault
  int column = -1;  // the object's cell; -1 when there is none
  int row = -1;
  int other = -1;   // SharedCell: the earlier object in that cell
  int value = -1;   // the byte at fault (orientation, tune, item type, starting level)
  bool operator==(const LevelFinding&) const = default;
};

// The findings for one level's record, in the order of the rules above and,
// within a rule, in the editor's list order. An item's type counts only
// while the item is placed: an absent item's bytes are kept but not shown.
std::vector<LevelFinding> CheckLevel(int level, const LevelObjectBuffer& LevelObjects);

// A finding when the starting-level byte is not a level index 0..63.
std::optional<LevelFinding> CheckStartingLevel(std::uint8_t startingLevelByte);

// One line for a person, levels numbered 1..64 and bytes named as bytes,
// ending with the rule's name in brackets, e.g.
// "level 5: Misc. Item 2 at cell 3 x 4: item type byte 12 is not a type (0..9) [item-type]".
std::string FindingText(const LevelFinding& finding);

}  // namespace trinket
