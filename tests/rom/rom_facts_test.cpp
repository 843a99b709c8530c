// The facts of the image that every layer takes from rom/: the map's shape
// for each orientation byte, the sprite record's length, the absent-object
// rule, the iNES header's fields, the numbers in messages, and the refusal
// of a level read with errors.
#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "rom/ines_header.h"
#include "rom/level_records.h"
#include "rom/number_text.h"
#include "rom/object_table.h"
#include "rom/rom_layout.h"
#include "support/faulty_io.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::ImageBuilder;
using test::TempFile;

// Pins down small rules for interpreting image bytes and wording messages, mostly through tables
// of inputs and expected results. The layout, sprite and object checks call plain functions on
// byte values or buffers, while the header checks go through a temporary file and a RomImage. The
// last test injects read errors and follows their count from the counted load into the refusal
// text.
TEST(Orientation, ZeroIsHorizontalAndEveryOtherByteVertical) {
  struct Case {
    std::uint8_t byte;
    int rowWidth, rows;
    const char* name;
  };
  for (const Case& c : {Case{0, 32, 15, "Horizontal"}, Case{1, 16, 30, "Vertical"},
                        Case{2, 16, 30, "Vertical"}, Case{0x80, 16, 30, "Vertical"},
                        Case{0xFF, 16, 30, "Vertical"}}) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(RowWidthFor(c.byte), c.rowWidth);
    EXPECT_EQ(MapRowsFor(RowWidthFor(c.byte)), c.rows);
    // Either shape must hold exactly one level's tiles: 32 * 15 and 16 * 30 are both 480.
    EXPECT_EQ(RowWidthFor(c.byte) * MapRowsFor(RowWidthFor(c.byte)), kLevelTileCount);
    EXPECT_STREQ(OrientationName(c.byte), c.name);
  }
  // A width of 0 needs an answer of its own, since dividing the tile count by it would be
  // undefined.
  EXPECT_EQ(MapRowsFor(0), 0) << "no rows before a level is laid out";
}

// Stored tune numbers start at 0 but titles count from 1, so byte 0 is "Tune 1".
TEST(TuneNames, EachTuneByItsNumberAndColours) {
  EXPECT_EQ(TuneTitle(0), "Tune 1 - Blue/Brown");
  EXPECT_EQ(TuneTitle(1), "Tune 2 - Green/Blue/Purple");
  EXPECT_EQ(TuneTitle(2), "Tune 3 - Brown/Grey");
}

// The high nibble is the width and the low nibble the height, and the length is 1 + 2 * width *
// height. 0x23 gives 1 + 2 * 6 = 13 and 0xFF gives 1 + 2 * 225 = 451; if either side is 0, only
// the size byte remains.
TEST(SpriteRecord, ItsLengthIsTheSizeByteAndTwoBytesACell) {
  struct Case {
    std::uint8_t size;
    int width, height;
    RomOffset length;
  };
  for (const Case& c : {Case{0x00, 0, 0, 1}, Case{0x10, 1, 0, 1}, Case{0x01, 0, 1, 1},
                        Case{0x23, 2, 3, 13}, Case{0x32, 3, 2, 13}, Case{0x44, 4, 4, 33},
                        Case{0xFF, 15, 15, 451}}) {
    SCOPED_TRACE(static_cast<int>(c.size));
    EXPECT_EQ(SpriteWidthCells(c.size), c.width);
    EXPECT_EQ(SpriteHeightCells(c.size), c.height);
    EXPECT_EQ(SpriteRecordLength(c.size), c.length);
  }
  // This is a fixed amount, not the record's length: a 4 by 4 sprite takes 33 bytes, more than
  // this covers.
  EXPECT_EQ(kSpriteRecordBytesRead, 13) << "the size byte and six pairs, whatever the size";
}

TEST(AbsentObject, OnlyColumnZeroWithRowZeroIsAbsent) {
  for (int k = 0; k < kObjectCount; ++k) {
    const ObjectEntry& o = kObjectTable[k];
    SCOPED_TRACE(o.name);
    LevelObjectBuffer objects{};
    // Non-zero surroundings make sure that only the object's own two bytes, column then row,
    // decide the answer.
    objects.fill(0xAA);
    objects[o.offset] = 0;
    objects[o.offset + 1] = 0;
    EXPECT_FALSE(IsPlaced(objects, o)) << "the bytes around it do not count";
    objects[o.offset + 1] = 1;
    EXPECT_TRUE(IsPlaced(objects, o)) << "column 0, row 1";
    objects[o.offset] = 1;
    objects[o.offset + 1] = 0;
    EXPECT_TRUE(IsPlaced(objects, o)) << "column 1, row 0";
  }
}

// Uses EXPECT because GoogleTest's ASSERT macros return without a value and so cannot be used in a
// function that returns one.
InesHeader HeaderOf(const test::Bytes& image) {
  TempFile file(image);
  RomImage rom;
  EXPECT_TRUE(rom.OpenRomImage(file.path()).ok());
  return ReadInesHeader(rom);
}

TEST(InesHeaderFields, BanksFlagsAndTheMapperFromBothNibbles) {
  const InesHeader h =
      HeaderOf(ImageBuilder(kImageSize, 5).set(0, {'N', 'E', 'S', 0x1A, 4, 1, 0x37, 0xA2}).bytes());
  EXPECT_TRUE(h.magic);
  EXPECT_EQ(h.prgBanks, 4);
  EXPECT_EQ(h.chrBanks, 1);
  EXPECT_EQ(h.flags6, 0x37);
  EXPECT_EQ(h.flags7, 0xA2);
  // 0xA2 gives the high part 0xA0 and 0x37 shifted down gives 3. The low nibble of 0x37 is 0111,
  // and those three bits are the mirroring, battery and trainer flags checked next.
  EXPECT_EQ(h.mapper(), 0xA3) << "high nibble from flags 7, low nibble from flags 6";
  EXPECT_TRUE(h.verticalMirroring());
  EXPECT_TRUE(h.battery());
  EXPECT_TRUE(h.trainer());

  const InesHeader plain =
      HeaderOf(ImageBuilder(kImageSize, 5).set(0, {'N', 'E', 'S', 0x1A, 2, 0, 0x08, 0x0F}).bytes());
  // Flags 6 is 0x08 here, so its high nibble is 0 too; its one set bit belongs to none of the
  // three flags below.
  EXPECT_EQ(plain.mapper(), 0) << "the low nibble of flags 7 is not part of the mapper";
  EXPECT_FALSE(plain.verticalMirroring());
  EXPECT_FALSE(plain.battery());
  EXPECT_FALSE(plain.trainer());
}

TEST(InesHeaderFields, AnyWrongMagicByteIsNoHeaderAndAShortFileToo) {
  for (RomOffset i = 0; i < kInesMagicSize; ++i) {
    SCOPED_TRACE(i);
    test::Bytes image = ImageBuilder(kImageSize, 5).set(0, {'N', 'E', 'S', 0x1A}).bytes();
    // Flips a single bit, which turns 'N' into 'n', so a comparison that ignored case would be
    // caught as well.
    image[i] ^= 0x20;
    EXPECT_FALSE(HeaderOf(image).magic);
  }
  // Bytes past the end read as 0, so the missing fourth byte cannot match 0x1A.
  EXPECT_FALSE(HeaderOf(test::Bytes{'N', 'E', 'S'}).magic);
}

TEST(NumberText, HexadecimalInUpperCaseAndSizesInBytes) {
  struct HexCase {
    std::uint64_t value;
    int digits;
    const char* text;
  };
  // The digit count is a minimum: 5 with two digits is padded to "05", while 0x10015 with four
  // keeps all five digits instead of being cut.
  for (const HexCase& c : {HexCase{0, 1, "0"}, HexCase{0, 2, "00"}, HexCase{0xAB, 1, "AB"},
                           HexCase{0x5, 2, "05"}, HexCase{0x10015, 4, "10015"},
                           HexCase{0x8E71, 4, "8E71"}, HexCase{0x1F, 8, "0000001F"},
                           HexCase{std::numeric_limits<std::uint64_t>::max(), 1,
                                   "FFFFFFFFFFFFFFFF"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexDigits(c.value, c.digits), c.text);
    EXPECT_EQ(HexText(c.value, c.digits), std::string("0x") + c.text);
  }
  EXPECT_EQ(SizeText(0), "0 bytes");
  EXPECT_EQ(SizeText(1), "1 byte");
  EXPECT_EQ(SizeText(2), "2 bytes");
  EXPECT_EQ(SizeText(73744), "73744 bytes");
}

TEST(LevelReadRefusal, CountsTheLevelsOwnErrorsAndNamesTheReason) {
  TempFile file(ImageBuilder(kImageSize, 9).bytes());
  test::FaultyIo io;
  // One error before the level is not the level's; two inside it are.
  io.failReadsAt({0, TileMapOffset(3) + 7, ObjectRecordOffset(3) + 40});
  RomImage rom(io);
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  // Uses up the failure at offset 0 before the load, so the image has already met one error. The
  // level must report 2, not 3.
  rom.ReadRomByte(0);
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};

  const LevelRead damaged = LoadLevelCounted(rom, 3, tiles, objects);
  EXPECT_TRUE(damaged.loaded);
  EXPECT_FALSE(damaged.clean());
  EXPECT_EQ(damaged.errors, 2);
  EXPECT_EQ(damaged.error, EIO);
  // Level 3 is named "level 4" because messages count from 1.
  EXPECT_EQ(LevelReadRefusal(3, damaged),
            "level 4 could not be read completely: 2 of its 530 bytes gave a read error "
            "(Input/output error)");

  // Level 4 has no failing offsets, so the errors of the load before it must not carry over.
  const LevelRead clean = LoadLevelCounted(rom, 4, tiles, objects);
  EXPECT_TRUE(clean.clean());
  EXPECT_EQ(clean.errors, 0);
  EXPECT_EQ(clean.error, 0);

  // kLevelCount is the first number past the table. Being clean takes a level that was actually
  // loaded, not merely an absence of errors.
  const LevelRead none = LoadLevelCounted(rom, kLevelCount, tiles, objects);
  EXPECT_FALSE(none.loaded);
  EXPECT_FALSE(none.clean()) << "a level that does not exist is never clean";
}

}  // namespace
}  // namespace trinket
