// The script API against the bytes: each getter against a read of the image
// made here, each setter through the session of a copy of the image, and
// the bytes the copy then holds against the bytes the change should give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/game_graphics.h"
#include "graphics/pattern_encoder.h"
#include "interop/script/script_host.h"
#include "interop/script/session_worlds.h"
#include "rom/level_records.h"
#include "rom/object_table.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using script::ImageCopyWorld;
using script::RunScript;
using script::ScriptOptions;
using script::ScriptResult;
using test::Bytes;
using test::ImageBuilder;

// Level 1 horizontal, level 33 vertical (byte 1), level 64 vertical with a
// byte the editor never writes (7); everything else seeded filler.
Bytes Fixture() {
  ImageBuilder image(kImageSize, 11);
  // Offsets count levels from 0 while scripts count them from 1, so slot 32 is image:level(33).
  // The orientation bytes are fixed because they decide the row width, and with it where TileAt
  // and SetTileAt look for a cell.
  image.set(ObjectRecordOffset(0) + kOrientationByte, 0);
  image.set(ObjectRecordOffset(32) + kOrientationByte, 1);
  image.set(ObjectRecordOffset(63) + kOrientationByte, 7);
  image.set(ObjectRecordOffset(0) + kTuneByte, 2);
  image.startLevel(9);
  return image.bytes();
}

struct ScriptRun {
  ScriptResult result;
  std::string printed;
  Bytes after;  // the image with the script's changes
};

// Runs the source against a copy of the image, then rebuilds the changed image from what the world
// reports: run.after begins as the input and takes over the tiles and objects of each listed level
// and the starting level byte. A change the world does not report is therefore missing from
// run.after, and the setter tests see it as a difference.
ScriptRun RunOn(const Bytes& image, const std::string& source, ScriptOptions options = {}) {
  ScriptRun run;
  ImageCopyWorld world(image);
  EXPECT_TRUE(world.ok());
  // Text is appended as it comes, with no newline added; the expected strings contain the tabs and
  // newlines that Lua's print writes. The callback refers to the local run, so it must not be
  // called after RunOn returns.
  options.print = [&](std::string_view text) { run.printed += text; };
  // A fixed seed makes runs repeatable; a seed the caller has set is kept.
  if (!options.seed) options.seed = 1;
  run.result = RunScript(source, "case.lua", world, options);
  run.after = image;
  const ImageCopyWorld::Changes changes = world.changes();
  for (const ImageCopyWorld::ChangedLevel& l : changes.levels) {
    // Both copies overwrite in place and do not grow run.after, so the image must be long enough
    // to hold the whole slot, as Fixture's kImageSize bytes are.
    std::copy(l.tiles.begin(), l.tiles.end(), run.after.begin() + TileMapOffset(l.level));
    std::copy(l.objects.begin(), l.objects.end(), run.after.begin() + ObjectRecordOffset(l.level));
  }
  // The second of the pair is the byte to store, which counts from 0: a script that sets
  // image.startingLevel = 12 leaves 11 here.
  if (changes.startingLevel) run.after[kStartLevelOffset] = changes.startingLevel->second;
  return run;
}

// A number as the last value of a printed line, closed by the newline that Lua's print adds.
std::string N(int value) { return std::to_string(value) + "\n"; }

// --- Getters. -------------------------------------------------------------------

struct GetterCase {
  const char* name;
  const char* script;
  // Called with the image as the test has adjusted it, not with a plain Fixture().
  std::function<std::string(const Bytes&)> expected;  // read here, from the bytes
};

// Reads a cell straight from the bytes, with level, column and row counted from 0. The row width
// comes from the level's own orientation byte: cell (0, 1) is byte 32 of a horizontal map but byte
// 16 of a vertical one.
std::uint8_t TileAt(const Bytes& b, int level, int column, int row) {
  const int width = RowWidthFor(b[ObjectRecordOffset(level) + kOrientationByte]);
  return b[TileMapOffset(level) + static_cast<RomOffset>(column + row * width)];
}

// Builds the line that the objects script prints for object k, in the same order of fields and
// with a tab between them. An object whose column and row are both 0 is still listed, with placed
// false.
std::string ObjectLine(const Bytes& b, int level, int k) {
  const ObjectEntry& o = kObjectTable[static_cast<std::size_t>(k)];
  const RomOffset at = ObjectRecordOffset(level) + static_cast<RomOffset>(o.offset);
  std::string line = std::to_string(k) + "\t" + o.name + "\t" +
                     (o.group == ObjectGroup::Character ? "character"
                      : o.group == ObjectGroup::Collectible ? "collectible"
                                                            : "item") +
                     "\t" + std::to_string(b[at]) + "\t" + std::to_string(b[at + 1]) + "\t" +
                     ((b[at] == 0 && b[at + 1] == 0) ? "false" : "true");
  // Only items have a type and a fourth byte in the record; for the other objects the script's
  // fields are nil, which print writes as the word nil.
  line += IsItem(k) ? "\t" + std::to_string(b[at + 2]) + "\t" + std::to_string(b[at + 3]) : "\tnil\tnil";
  return line + "\n";
}

// Scripts count levels from 1 and the lambdas from 0, so image:level(40) is checked against slot
// 39. The expected text follows Lua's print: tabs between values and a newline at the end.
const GetterCase kGetters[] = {
    {"starting level", "print(image.startingLevel, image.startingLevelByte)",
     [](const Bytes& b) { return std::to_string(b[kStartLevelOffset] + 1) + "\t" + N(b[kStartLevelOffset]); }},
    {"level count", "print(#image.levels, image.levels[65], image.levels[3].number)",
     [](const Bytes&) { return std::string("64\tnil\t3\n"); }},
    {"horizontal size", "local l = image:level(1) print(l.width, l.height, l.orientation, l.orientationByte, l.tune)",
     [](const Bytes& b) { return "32\t15\thorizontal\t0\t" + N(b[ObjectRecordOffset(0) + kTuneByte]); }},
    {"vertical size", "local l = image.levels[33] print(l.width, l.height, l.orientation, l.orientationByte)",
     [](const Bytes&) { return std::string("16\t30\tvertical\t1\n"); }},
    {"odd orientation byte", "local l = image:level(64) print(l.orientation, l.orientationByte, l.width)",
     [](const Bytes&) { return std::string("vertical\t7\t16\n"); }},
    {"tiles of a horizontal level, first run",
     "local l = image:level(1) print(l:tile(0, 0), l:tile(31, 0), l:tile(0, 1), l:tile(31, 14))",
     [](const Bytes& b) {
       // The four cells are bytes 0, 31, 32 and 479 of the map: both ends of the first row, the
       // start of the second and the very last cell. A wrong row width would move the last two.
       return std::to_string(TileAt(b, 0, 0, 0)) + "\t" + std::to_string(TileAt(b, 0, 31, 0)) + "\t" +
              std::to_string(TileAt(b, 0, 0, 1)) + "\t" + N(TileAt(b, 0, 31, 14));
     }},
    {"tiles of a vertical level, second run",
     "local l = image:level(33) print(l:tile(0, 1), l:tile(15, 29))",
     [](const Bytes& b) { return std::to_string(TileAt(b, 32, 0, 1)) + "\t" + N(TileAt(b, 32, 15, 29)); }},
    {"objects, absent ones too",
     "for _, o in ipairs(image:level(40).objects) do "
     "print(o.index, o.name, o.kind, o.column, o.row, o.placed, o.itemType, o.extra) end",
     [](const Bytes& b) {
       // Slot 39 is the one in which the test clears the positions of two objects, so this text
       // has lines with placed false.
       std::string text;
       for (int k = 0; k < kObjectCount; ++k) text += ObjectLine(b, 39, k);
       return text;
     }},
    {"metatile", "local m = image:metatile(200) print(m.index, table.concat(m.patterns, ' '))",
     [](const Bytes& b) {
       const RomOffset at = MetatileOffset(200);
       return "200\t" + std::to_string(b[at]) + " " + std::to_string(b[at + 1]) + " " + std::to_string(b[at + 2]) +
              " " + N(b[at + 3]);
     }},
    {"background and sprite patterns",
     "for _, k in ipairs({'background', 'sprite'}) do local p = image:pattern(77, k) "
     "for y = 1, 8 do print(table.concat(p[y], '')) end end",
     [](const Bytes& b) {
       std::string text;
       // Background first, then sprite, in the order of the script's loop.
       for (const RomOffset base : {BackgroundPatternOffset(77), SpritePatternOffset(77)}) {
         // Two planes, bit 7 the leftmost pixel.
         for (int y = 0; y < 8; ++y) {
           for (int x = 0; x < 8; ++x) {
             const int bit = 7 - x;
             // The first plane gives the low bit and the plane 8 bytes later the high bit: a 0 in
             // the first and a 1 in the second make pixel value 2, and two ones make 3.
             text += std::to_string(((b[base + y] >> bit) & 1) | (((b[base + 8 + y] >> bit) & 1) << 1));
           }
           text += "\n";
         }
       }
       return text;
     }},
    {"sprite record",
     "local s = image:sprite(0) print(s.index, s.offset, s.size, s.width, s.height, #s.pairs, "
     "s.pairs[1].pattern, s.pairs[1].attributes, s.pairs[1].palette)",
     [](const Bytes& b) {
       const RomOffset at = kSpriteTableOffset;
       // The high half of the size byte is the width and the low half the height, with one pair
       // for each cell. The test stores 0x23, so the line shows 2, 3 and 6 pairs; the palette is
       // the low two bits of the attributes byte.
       const int size = b[at];
       return "0\t" + std::to_string(at) + "\t" + std::to_string(size) + "\t" + std::to_string(size >> 4) + "\t" +
              std::to_string(size & 15) + "\t" + std::to_string((size >> 4) * (size & 15)) + "\t" +
              std::to_string(b[at + 1]) + "\t" + std::to_string(b[at + 2]) + "\t" + N(b[at + 2] & 3);
     }},
    {"arguments", "print(arg[0], #arg)", [](const Bytes&) { return std::string("case.lua\t0\n"); }},
};

class ScriptGetters : public testing::TestWithParam<GetterCase> {};

// The adjusted image goes both to the script and to the expected lambda, so the two read the same
// bytes. The last check holds getters to reading only: the image must come back unchanged.
TEST_P(ScriptGetters, ReadWhatTheImageHolds) {
  Bytes image = Fixture();
  // A sprite record with pairs, so that its first pair is read.
  image[kSpriteTableOffset] = 0x23;
  // An absent object, and an absent item whose type and fourth byte stay.
  image[ObjectRecordOffset(39) + 4] = 0;
  image[ObjectRecordOffset(39) + 5] = 0;
  // Column and row of an item. Its type and fourth byte, at 44 and 45, keep their filler and must
  // still be printed although the item is absent.
  image[ObjectRecordOffset(39) + 42] = 0;
  image[ObjectRecordOffset(39) + 43] = 0;
  const ScriptRun run = RunOn(image, GetParam().script);
  // Stops here when the script fails, so that its own message is shown rather than a mismatch of
  // the printed text.
  ASSERT_TRUE(run.result.ok()) << run.result.message;
  EXPECT_EQ(run.printed, GetParam().expected(image));
  EXPECT_EQ(run.after, image);
}

INSTANTIATE_TEST_SUITE_P(Api, ScriptGetters, testing::ValuesIn(kGetters),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // Google Test takes only letters, digits and underscores in these
                             // names, so "level count" becomes level_count. Two case names must
                             // not become equal this way. The cast is needed because isalnum is
                             // undefined for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// --- Setters. -------------------------------------------------------------------

struct SetterCase {
  const char* name;
  const char* script;
  std::function<void(Bytes&)> change;  // what the script's change does to the bytes
};

// The writing counterpart of TileAt, with the same 0-based level and the same row width, so b must
// already hold the level's orientation byte.
void SetTileAt(Bytes& b, int level, int column, int row, std::uint8_t tile) {
  const int width = RowWidthFor(b[ObjectRecordOffset(level) + kOrientationByte]);
  b[TileMapOffset(level) + static_cast<RomOffset>(column + row * width)] = tile;
}

// Each lambda states the script's effect directly in file bytes, again with levels counted from 0,
// so the expected image does not depend on the script code under test.
const SetterCase kSetters[] = {
    {"setTile horizontal", "image:level(1):setTile(31, 14, 0x41)",
     [](Bytes& b) { SetTileAt(b, 0, 31, 14, 0x41); }},
    {"setTile vertical, second run", "image:level(33):setTile(15, 29, 0x42) image:level(33):setTile(0, 1, 0)",
     [](Bytes& b) {
       // In a 16-wide map, (15, 29) is byte 15 + 29 * 16 = 479, the last of the level, and (0, 1)
       // is byte 16.
       SetTileAt(b, 32, 15, 29, 0x42);
       SetTileAt(b, 32, 0, 1, 0);
     }},
    {"levels one after the other and back",
     "image:level(2):setTile(0, 0, 1) image:level(50):setTile(1, 0, 2) image:level(2):setTile(2, 0, 3)",
     [](Bytes& b) {
       // The script leaves level 2 for level 50 and comes back; both of its edits to level 2 must
       // be there, so the second visit may not start from the original tiles.
       SetTileAt(b, 1, 0, 0, 1);
       SetTileAt(b, 49, 1, 0, 2);
       SetTileAt(b, 1, 2, 0, 3);
     }},
    {"moveObject keeps the item's other bytes", "image:level(40):moveObject(17, 7, 9)",
     [](Bytes& b) {
       // Object 17 has its column at byte 38 of the record and its row at 39; its type and fourth
       // byte follow at 40 and 41 and must stay.
       b[ObjectRecordOffset(39) + 38] = 7;
       b[ObjectRecordOffset(39) + 39] = 9;
     }},
    {"moveObject by the object itself", "local l = image:level(1) l:moveObject(l.objects[1], 0, 0)",
     [](Bytes& b) {
       // Lua lists start at 1, so l.objects[1] is object 0, whose position is at bytes 2 and 3 of
       // the record. Moving it to (0, 0) makes it absent.
       b[ObjectRecordOffset(0) + 2] = 0;
       b[ObjectRecordOffset(0) + 3] = 0;
     }},
    {"setItemType", "image:level(64):setItemType(19, 5)", [](Bytes& b) { b[ObjectRecordOffset(63) + 48] = 5; }},
    {"replace in one level only", "image:level(5):replace(image:level(5):tile(0, 0), 0xEE)",
     [](Bytes& b) {
       // Taken before the loop, because the loop overwrites this very byte first; comparing with
       // the live byte would then look for 0xEE.
       const std::uint8_t from = b[TileMapOffset(4)];
       for (int i = 0; i < kLevelTileCount; ++i) {
         if (b[TileMapOffset(4) + i] == from) b[TileMapOffset(4) + i] = 0xEE;
       }
     }},
    {"fill a region bounded by other tiles",
     "local l = image:level(1) for c = 0, 31 do l:setTile(c, 5, 9) end "
     "for r = 0, 5 do l:setTile(10, r, 9) end "
     "for r = 0, 4 do for c = 0, 9 do l:setTile(c, r, 3) end end l:fill(2, 2, 4)",
     [](Bytes& b) {
       // Row 5 and column 10 of tile 9 close off the 10 by 5 cells in the corner. The script lays
       // tile 3 there and fills from (2, 2) with 4, so the 3s must be gone and the 9s untouched.
       for (int c = 0; c < 32; ++c) SetTileAt(b, 0, c, 5, 9);
       for (int r = 0; r <= 5; ++r) SetTileAt(b, 0, 10, r, 9);
       for (int r = 0; r <= 4; ++r) {
         for (int c = 0; c <= 9; ++c) SetTileAt(b, 0, c, r, 4);
       }
     }},
    {"paste clipped at the map's edge", "image:level(33):paste(15, 28, {{1, 2}, {3, 4}, {5, 6}})",
     [](Bytes& b) {
       // The block is two tiles wide and three high, but level 33 ends at column 15 and row 29.
       // Tiles 2, 4 and 6 fall beyond the right edge and 5 below the bottom, which leaves 1 and 3.
       SetTileAt(b, 32, 15, 28, 1);
       SetTileAt(b, 32, 15, 29, 3);
     }},
    {"copy then paste", "local l = image:level(3) l:paste(4, 4, l:copy(0, 0, 2, 1))",
     [](Bytes& b) {
       // The copied block is two columns by one row, and its source in row 0 does not overlap the
       // target in row 4, so the source tiles can be read while b is being changed.
       SetTileAt(b, 2, 4, 4, TileAt(b, 2, 0, 0));
       SetTileAt(b, 2, 5, 4, TileAt(b, 2, 1, 0));
     }},
    {"starting level by number", "image.startingLevel = 12", [](Bytes& b) { b[kStartLevelOffset] = 11; }},
    {"starting level byte", "image.startingLevelByte = 200", [](Bytes& b) { b[kStartLevelOffset] = 200; }},
    {"a change and its undoing change nothing", "local l = image:level(7) local t = l:tile(3, 3) "
                                                "l:setTile(3, 3, (t + 1) % 256) l:setTile(3, 3, t)",
     [](Bytes&) {}},
};

class ScriptSetters : public testing::TestWithParam<SetterCase> {};

TEST_P(ScriptSetters, ChangeTheBytesTheyName) {
  const Bytes image = Fixture();
  Bytes expected = image;
  // Applied to a second copy, so that image stays the common base for both lists of differences.
  GetParam().change(expected);
  const ScriptRun run = RunOn(image, GetParam().script);
  ASSERT_TRUE(run.result.ok()) << run.result.message;
  // Compares the changed offsets first, which tells where a stray or missing write lies. The full
  // comparison after it also catches a wrong value at a right offset.
  EXPECT_EQ(test::Differences(image, run.after), test::Differences(image, expected));
  EXPECT_EQ(run.after, expected);
}

INSTANTIATE_TEST_SUITE_P(Api, ScriptSetters, testing::ValuesIn(kSetters),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The same replacement as for the getters: "paste clipped at the
                             // map's edge" becomes paste_clipped_at_the_map_s_edge.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A setter reads back what it set, in the same run.
TEST(ScriptApi, ChangesShowInTheirLevelAtOnce) {
  // Everything happens in one script, so the values printed come from the running session and not
  // from a reopened image. Object 16 is read back as l.objects[17], since the list starts at 1.
  const ScriptRun run = RunOn(Fixture(),
                        "local l = image:level(9) l:setTile(4, 2, 77) l:moveObject(16, 5, 6) l:setItemType(16, 3) "
                        "local o = l.objects[17] print(l:tile(4, 2), o.column, o.row, o.itemType)");
  ASSERT_TRUE(run.result.ok()) << run.result.message;
  EXPECT_EQ(run.printed, "77\t5\t6\t3\n");
}

// --- Wrong arguments. -------------------------------------------------------------

struct WrongCase {
  const char* script;
  const char* message;  // what the error says after "case.lua:1: "
};

const WrongCase kWrong[] = {
    {"image:level(0)", "level: n must be an integer from 1 to 64 (got 0)"},
    {"image:level(1.5)", "level: n must be an integer from 1 to 64 (got 1.5)"},
    {"image:level(1):tile(32, 0)", "tile: column must be an integer from 0 to 31 (got 32)"},
    {"image:level(33):tile(0, 30)", "tile: row must be an integer from 0 to 29 (got 30)"},
    {"image:level(33):setTile(16, 0, 1)", "setTile: column must be an integer from 0 to 15 (got 16)"},
    {"image:level(1):setTile(0, 0, 256)", "setTile: tile must be an integer from 0 to 255 (got 256)"},
    {"image:level(1):setTile(0, 0, 'x')", "setTile: tile must be an integer from 0 to 255 (got a string)"},
    {"image:level(1).setTile(0, 0, 1)", "setTile: call it on a level, as level:setTile(...)"},
    {"image:level(1):moveObject(20, 0, 0)", "moveObject: object must be an integer from 0 to 19 (got 20)"},
    {"image:level(1):setItemType(15, 1)", "setItemType: object must be an item, 16 to 19 (got 15, Trinket 8)"},
    {"image:level(1):setItemType(16, 10)", "setItemType: type must be an integer from 0 to 9 (got 10)"},
    {"image:level(1):paste(0, 0, {{1}, {1, 2}})",
     "paste: every row of the block must have the same number of tiles, 1 to 32 (row 2 has 2)"},
    {"image:metatile(256)", "metatile: t must be an integer from 0 to 255 (got 256)"},
    {"image:pattern(0, 'both')", "pattern: kind must be \"background\" or \"sprite\" (got \"both\")"},
    {"image:sprite(90)", "sprite: s must be an integer from 0 to 89 (got 90)"},
    {"image.startingLevel = 65", "startingLevel: the level must be an integer from 1 to 64 (got 65)"},
    {"image.levels[1] = 1", "image.levels cannot be changed; change a level through its functions"},
};

TEST(ScriptApi, WrongArgumentsNameTheFunctionTheArgumentAndTheRange) {
  for (const WrongCase& c : kWrong) {
    SCOPED_TRACE(c.script);
    const Bytes image = Fixture();
    // The first change stands before the error: it must not survive it in
    // the tool, which writes nothing then; here it is only checked that the
    // error stops the script.
    const ScriptRun run = RunOn(image, std::string(c.script) + " print('after')");
    EXPECT_EQ(run.result.stop, script::ScriptStop::Error);
    EXPECT_EQ(run.result.message, std::string("case.lua:1: ") + c.message);
    EXPECT_EQ(run.result.line, 1);
    EXPECT_EQ(run.printed, "");
  }
}

// The same seed gives the same numbers; no seed, the time.
TEST(ScriptApi, RandomNumbersFollowTheSeed) {
  // Eight draws from a range of a million make it very unlikely that two different seeds print the
  // same line by chance.
  const char* kDraw = "local t = {} for i = 1, 8 do t[i] = math.random(1000000) end print(table.concat(t, ' '))";
  ScriptOptions seeded;
  // Set explicitly, since RunOn would otherwise put in its own seed of 1.
  seeded.seed = 42;
  const ScriptRun a = RunOn(Fixture(), kDraw, seeded);
  const ScriptRun b = RunOn(Fixture(), kDraw, seeded);
  // Only the seed differs from the first two runs, so a different line can come from nothing else
  // in the setup.
  seeded.seed = 43;
  const ScriptRun c = RunOn(Fixture(), kDraw, seeded);
  EXPECT_EQ(a.printed, b.printed);
  EXPECT_NE(a.printed, c.printed);
}

}  // namespace
}  // namespace trinket
