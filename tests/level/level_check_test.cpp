// The level rules that `trinket-cli check` and the Tiled import report: which
// records break which rule, what each finding names, and the words a person
// reads.
#include "level/level_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "rom/object_table.h"

namespace trinket {
namespace {

// Builds level records byte by byte, runs the level check on them and compares the findings field
// by field, then checks the starting-level byte and the finished sentences. These constants are
// indexes into kObjectTable, whose offsets say where an object's column and row bytes lie.
// CleanRecord gives a record without findings, and Put moves one object in it, so what a case
// reports comes from its own change. Findings are compared by position, so their order matters
// too.
constexpr int kPlayer = 0;
constexpr int kTrinket1 = 8;
constexpr int kItem1 = 16;
constexpr int kItem4 = 19;

// A level that breaks no rule: horizontal, the first tune, the Player at
// 5 x 5 and every other object absent.
LevelObjectBuffer CleanRecord() {
  // The braces zero every byte. That gives orientation 0 and tune 0, and puts all objects at 0 x
  // 0, which means absent, so only the Player has to be placed.
  LevelObjectBuffer o{};
  o[kObjectTable[kPlayer].offset] = 5;
  o[kObjectTable[kPlayer].offset + 1] = 5;
  return o;
}

// The column byte comes first and the row byte follows it. Both are cut to 8 bits, so values must
// stay within 0 to 255; 0 x 0 removes the object.
void Put(LevelObjectBuffer& o, int object, int column, int row) {
  o[kObjectTable[object].offset] = static_cast<std::uint8_t>(column);
  o[kObjectTable[object].offset + 1] = static_cast<std::uint8_t>(row);
}

// What a finding should hold; -1 marks a field that the rule has no use for, such as the object of
// a tune finding.
struct Expected {
  LevelRule rule;
  int object, column, row, other, value;
};

TEST(LevelCheck, EachRuleFindsWhatBreaksItAndNothingAtItsEdge) {
  struct Case {
    const char* what;
    std::function<void(LevelObjectBuffer&)> change;
    std::vector<Expected> findings;
  };
  // A horizontal level is 32 x 15 cells and a vertical one 16 x 30, so the edge cases pair the
  // last valid cell with the first one outside. An object is absent only when both bytes are 0,
  // which is why column 0, row 3 still counts as placed.
  const Case cases[] = {
      {"clean", [](LevelObjectBuffer&) {}, {}},
      {"Player absent", [](LevelObjectBuffer& o) { Put(o, kPlayer, 0, 0); },
       {{LevelRule::NoPlayer, kPlayer, -1, -1, -1, -1}}},
      {"Player in column 0 is placed", [](LevelObjectBuffer& o) { Put(o, kPlayer, 0, 3); }, {}},
      {"Trinket on the Player", [](LevelObjectBuffer& o) { Put(o, kTrinket1, 5, 5); },
       {{LevelRule::SharedCell, kTrinket1, 5, 5, kPlayer, -1}}},
      {"three in a cell name the first",
       [](LevelObjectBuffer& o) {
         // The item is reported against the Player, the first object in the cell, and not against
         // the Trinket just before it. Three objects give two findings.
         Put(o, kTrinket1, 5, 5);
         Put(o, kItem1, 5, 5);
       },
       {{LevelRule::SharedCell, kTrinket1, 5, 5, kPlayer, -1}, {LevelRule::SharedCell, kItem1, 5, 5, kPlayer, -1}}},
      {"absent objects share 0 x 0 freely",
       [](LevelObjectBuffer& o) {
         Put(o, kTrinket1, 0, 0);
         Put(o, kItem1, 0, 0);
       },
       {}},
      {"horizontal: last cell", [](LevelObjectBuffer& o) { Put(o, kTrinket1, 31, 14); }, {}},
      {"horizontal: column 32", [](LevelObjectBuffer& o) { Put(o, kTrinket1, 32, 0); },
       {{LevelRule::OutsideMap, kTrinket1, 32, 0, -1, -1}}},
      {"horizontal: row 15", [](LevelObjectBuffer& o) { Put(o, kTrinket1, 1, 15); },
       {{LevelRule::OutsideMap, kTrinket1, 1, 15, -1, -1}}},
      {"vertical: last cell",
       [](LevelObjectBuffer& o) {
         o[kOrientationByte] = 1;
         Put(o, kTrinket1, 15, 29);
       },
       {}},
      {"vertical: column 16",
       [](LevelObjectBuffer& o) {
         o[kOrientationByte] = 1;
         Put(o, kTrinket1, 16, 1);
       },
       {{LevelRule::OutsideMap, kTrinket1, 16, 1, -1, -1}}},
      {"orientation 2 lays out vertically and is named",
       [](LevelObjectBuffer& o) {
         // Column 20 would fit a horizontal level's 32 columns, so the OutsideMap finding proves
         // that 2 is laid out vertically. The object's finding comes before the one for the byte
         // itself.
         o[kOrientationByte] = 2;
         Put(o, kPlayer, 20, 1);
       },
       {{LevelRule::OutsideMap, kPlayer, 20, 1, -1, -1}, {LevelRule::OrientationByte, -1, -1, -1, -1, 2}}},
      {"orientation 255", [](LevelObjectBuffer& o) { o[kOrientationByte] = 255; },
       {{LevelRule::OrientationByte, -1, -1, -1, -1, 255}}},
      {"tune 2", [](LevelObjectBuffer& o) { o[kTuneByte] = 2; }, {}},
      {"tune 3", [](LevelObjectBuffer& o) { o[kTuneByte] = 3; }, {{LevelRule::TuneByte, -1, -1, -1, -1, 3}}},
      {"item type 9",
       [](LevelObjectBuffer& o) {
         // The item has to be placed for its type to be checked. 9 is the last valid type, and 10
         // in the next case is the first bad one.
         Put(o, kItem4, 7, 7);
         o[ItemTypeOffset(kItem4)] = 9;
       },
       {}},
      {"item type 10",
       [](LevelObjectBuffer& o) {
         Put(o, kItem4, 7, 7);
         o[ItemTypeOffset(kItem4)] = 10;
       },
       {{LevelRule::ItemType, kItem4, 7, 7, -1, 10}}},
      {"an absent item's type is kept, not shown", [](LevelObjectBuffer& o) { o[ItemTypeOffset(kItem4)] = 200; },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh record, so changes don't carry over to the next.
    LevelObjectBuffer record = CleanRecord();
    c.change(record);
    const std::vector<LevelFinding> found = CheckLevel(41, record);
    // This must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(found.size(), c.findings.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const LevelFinding& f = found[i];
      const Expected& e = c.findings[i];
      EXPECT_EQ(f.rule, e.rule) << FindingText(f);
      EXPECT_EQ(f.level, 41);
      EXPECT_EQ(f.object, e.object);
      EXPECT_EQ(f.column, e.column);
      EXPECT_EQ(f.row, e.row);
      EXPECT_EQ(f.other, e.other);
      EXPECT_EQ(f.value, e.value);
    }
  }
}

TEST(LevelCheck, StartingLevelByteMustNameALevel) {
  EXPECT_FALSE(CheckStartingLevel(0));
  EXPECT_FALSE(CheckStartingLevel(63));
  // 63 is the last level counted from zero, so 64 is the first byte refused. The finding has level
  // -1 because the byte belongs to no single level.
  for (const std::uint8_t b : {64, 200, 255}) {
    const auto f = CheckStartingLevel(b);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rule, LevelRule::StartingLevelByte);
    EXPECT_EQ(f->value, b);
    EXPECT_EQ(f->level, -1);
  }
}

TEST(LevelCheck, FindingsNameTheLevelFromOneTheObjectTheCellAndTheRule) {
  LevelObjectBuffer o = CleanRecord();
  Put(o, kItem1, 5, 5);
  o[ItemTypeOffset(kItem1)] = 12;
  o[kTuneByte] = 7;
  // Three rules are broken at once to fix the order: shared cell, tune, then item type. Level 4
  // counts from zero and is printed as level 5.
  const std::vector<LevelFinding> found = CheckLevel(4, o);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(FindingText(found[0]), "level 5: Misc. Item 1 at cell 5 x 5: shares its cell with Player [shared-cell]");
  EXPECT_EQ(FindingText(found[1]), "level 5: tune byte 7 is not one of the tunes 0..2 [tune]");
  EXPECT_EQ(FindingText(found[2]), "level 5: Misc. Item 1 at cell 5 x 5: item type byte 12 is not a type (0..9) [item-type]");
  EXPECT_EQ(FindingText(*CheckStartingLevel(64)),
            "starting-level byte 64 names no level (0..63, levels 1 to 64) [starting-level]");
  // An all-zero record leaves the Player at 0 x 0, so the missing Player must be the first
  // finding.
  EXPECT_EQ(FindingText(CheckLevel(63, LevelObjectBuffer{}).at(0)),
            "level 64: no Player placed (it is at cell 0 x 0, which means absent) [no-player]");
}

}  // namespace
}  // namespace trinket
