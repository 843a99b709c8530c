// Level transfer: where each level lives, and that a save touches its own 530
// bytes and nothing else.
#include "rom/level_records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

#include "support/faulty_io.h"
#include "support/privileges.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::Differences;
using test::ImageBuilder;
using test::TempFile;

// Checks the copying of levels between an image file and two buffers, 480 tile bytes and a 50-byte
// object record, by comparing whole files before and after. The tests write a generated image to a
// temporary file, open it as a RomImage, load a level, change the buffers, save, and reread the
// file independently of the image. The fixture covers saves that should succeed or be refused
// outright; the free-standing tests build their own image to inject write and sync failures, use a
// read-only file, or cut the file short.
struct SlotCase {
  int level;
  RomOffset firstTile, lastTile, firstObject, lastObject;
};

class LevelSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(LevelSlots, LoadReadsExactlyTheLevelsSlots) {
  const SlotCase& c = GetParam();
  // The last offsets in SlotCase are inclusive, hence the minus one: level 0's map starts at 0x10
  // and ends at 0x10 + 480 - 1 = 0x1EF.
  EXPECT_EQ(TileMapOffset(c.level), c.firstTile);
  EXPECT_EQ(TileMapOffset(c.level) + kLevelTileCount - 1, c.lastTile);
  EXPECT_EQ(ObjectRecordOffset(c.level), c.firstObject);
  EXPECT_EQ(ObjectRecordOffset(c.level) + kLevelObjectBytes - 1, c.lastObject);

  const Bytes image = ImageBuilder(kImageSize, 11).bytes();
  TempFile file(image);
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  ASSERT_TRUE(LoadLevel(rom, c.level, tiles, objects));
  EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), image.begin() + c.firstTile));
  EXPECT_TRUE(std::equal(objects.begin(), objects.end(), image.begin() + c.firstObject));
}

// Levels 31 and 32 straddle the break in the tile maps: 31 ends at 0x3C0F, but 32 starts at 0x4010
// rather than 0x3C10. The object records have no such break, so 0xB9CF is followed directly by
// 0xB9D0.
INSTANTIATE_TEST_SUITE_P(Levels, LevelSlots,
                         ::testing::Values(SlotCase{0, 0x10, 0x1EF, 0xB390, 0xB3C1},
                                           SlotCase{31, 0x3A30, 0x3C0F, 0xB99E, 0xB9CF},
                                           SlotCase{32, 0x4010, 0x41EF, 0xB9D0, 0xBA01},
                                           SlotCase{63, 0x7A30, 0x7C0F, 0xBFDE, 0xC00F}));

// Keeps the original bytes beside an image open on a temporary file holding them. Members are
// destroyed in reverse order, so rom_ goes before the file it was opened on.
class SaveLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = ImageBuilder(kImageSize, 5).bytes();
    file_ = std::make_unique<TempFile>(original_);
    ASSERT_TRUE(rom_.OpenRomImage(file_->path()).ok());
  }
  Bytes original_;
  std::unique_ptr<TempFile> file_;
  RomImage rom_;
};

TEST_F(SaveLevelTest, EveryLevelWritesOnlyItsOwnSlotAndNeverTheGap) {
  for (int level = 0; level < kLevelCount; ++level) {
    // Restoring the file for each level keeps earlier saves out of the diff. rom_ stays open
    // throughout, so the rewrite has to reach the same file it is reading.
    file_->write(original_);
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    ASSERT_TRUE(LoadLevel(rom_, level, tiles, objects));
    // Change every byte so that each one of the 530 must reach its place.
    for (auto& t : tiles) t = static_cast<std::uint8_t>(~t);
    for (auto& o : objects) o = static_cast<std::uint8_t>(~o);
    // With no orientation or tune given, record bytes 0 and 1 keep their inverted values. A fixed
    // value could happen to equal the original byte and drop out of the diff.
    ASSERT_TRUE(SaveLevel(rom_, level, std::nullopt, std::nullopt, tiles, objects)) << level;

    const Bytes after = file_->read();
    const std::vector<RomOffset> diff = Differences(original_, after);
    // Comparing sets for equality catches both kinds of mistake: a stray write adds an offset, and
    // a byte that never arrived leaves one out.
    EXPECT_EQ(std::set<RomOffset>(diff.begin(), diff.end()), test::SlotOffsets(level)) << "level " << level;
    EXPECT_TRUE(std::equal(after.begin() + kTileMapGapStart, after.begin() + kTileMapGapEnd,
                           original_.begin() + kTileMapGapStart));
  }
}

TEST_F(SaveLevelTest, OrientationAndTuneGoIntoBytesZeroAndOneAndStayInTheBuffer) {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  ASSERT_TRUE(LoadLevel(rom_, 9, tiles, objects));
  // The two choices are stored in the caller's buffer as well as the file, so objects is changed
  // by the call.
  ASSERT_TRUE(SaveLevel(rom_, 9, std::uint8_t{1}, std::uint8_t{2}, tiles, objects));
  EXPECT_EQ(objects[kOrientationByte], 1);
  EXPECT_EQ(objects[kTuneByte], 2);
  const Bytes after = file_->read();
  EXPECT_EQ(after[ObjectRecordOffset(9)], 1);
  EXPECT_EQ(after[ObjectRecordOffset(9) + 1], 2);
}

TEST_F(SaveLevelTest, NoChoiceKeepsTheLoadedOrientationAndTuneBytes) {
  // 0xC7 counts as vertical but is not 1, so a save that tidied the byte into 0 or 1 would change
  // the file.
  file_->write(ImageBuilder(kImageSize, 5).set(ObjectRecordOffset(4), {0xC7, 0x09}).bytes());
  const Bytes before = file_->read();
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  ASSERT_TRUE(LoadLevel(rom_, 4, tiles, objects));
  ASSERT_TRUE(SaveLevel(rom_, 4, std::nullopt, std::nullopt, tiles, objects));
  EXPECT_EQ(file_->read(), before);
}

TEST_F(SaveLevelTest, ItemFourthBytesRoundTrip) {
  LevelObjectBuffer objects{};
  // The values run from 200 to 249, so none wraps and no two are alike; a byte that lands in the
  // wrong place cannot pass for the right one.
  for (int i = 0; i < kLevelObjectBytes; ++i) objects[i] = static_cast<std::uint8_t>(200 + i);
  file_->write(ImageBuilder(kImageSize, 5).levelObjects(20, objects).bytes());
  LevelTileBuffer tiles{};
  LevelObjectBuffer loaded{};
  ASSERT_TRUE(LoadLevel(rom_, 20, tiles, loaded));
  for (int fourth : {37, 41, 45, 49}) EXPECT_EQ(loaded[fourth], 200 + fourth);
  // Saving into slot 45 instead of 20 means the bytes must come from the buffer, not from what the
  // file already held at the destination.
  ASSERT_TRUE(SaveLevel(rom_, 45, std::uint8_t{0}, std::uint8_t{0}, tiles, loaded));
  const Bytes after = file_->read();
  for (int fourth : {37, 41, 45, 49}) {
    EXPECT_EQ(after[ObjectRecordOffset(45) + fourth], 200 + fourth) << fourth;
  }
}

TEST_F(SaveLevelTest, SavingLevelAIntoSlotBLeavesASlotsAsTheyWere) {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  ASSERT_TRUE(LoadLevel(rom_, 3, tiles, objects));
  // Makes the buffer differ from slot 3 on disk, so writing it back there by mistake would show.
  // The cast lets 255 wrap to 0, which is still a change.
  tiles[0] = static_cast<std::uint8_t>(tiles[0] + 1);
  ASSERT_TRUE(SaveLevel(rom_, 40, std::nullopt, std::nullopt, tiles, objects));

  const Bytes after = file_->read();
  const std::vector<RomOffset> diff = Differences(original_, after);
  // This asks only that no difference lies outside slot 40. A loaded byte may equal the one
  // already there, so the diff need not cover the whole slot; the two comparisons below check its
  // contents.
  for (RomOffset o : diff) EXPECT_TRUE(test::SlotOffsets(40).count(o)) << std::hex << o;
  EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), after.begin() + TileMapOffset(40)));
  EXPECT_TRUE(std::equal(objects.begin(), objects.end(), after.begin() + ObjectRecordOffset(40)));
}

TEST_F(SaveLevelTest, ALevelOutsideTheTableWritesNothing) {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  // Levels run from 0 to 63, so -1 and 64 are the nearest numbers outside on either side.
  for (int level : {-1, 64, 1000}) {
    EXPECT_FALSE(LoadLevel(rom_, level, tiles, objects));
    EXPECT_FALSE(SaveLevel(rom_, level, std::uint8_t{0}, std::uint8_t{0}, tiles, objects));
  }
  EXPECT_EQ(file_->read(), original_);
}

// Writes are counted from 1, one per byte, with the map before the record. Tile i is therefore
// write i + 1 and record byte j is write 481 + j: write 480 is tile 479, write 481 is record byte
// 0, and write 530 is record byte 49. The cases take the first and last byte of each part.
TEST(SaveLevelFailure, AWriteThatFailsPartWayIsReportedWithItsOffsetAndReason) {
  struct Case {
    int failAt;
    RomOffset offset;
  };
  for (const Case& c : {Case{1, TileMapOffset(7)}, Case{480, TileMapOffset(7) + 479},
                        Case{481, ObjectRecordOffset(7)}, Case{530, ObjectRecordOffset(7) + 49}}) {
    const Bytes original = ImageBuilder(kImageSize, 8).bytes();
    TempFile file(original);
    test::FaultyIo io;
    io.failWrite(static_cast<std::size_t>(c.failAt), ENOSPC);
    RomImage rom(io);
    ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    ASSERT_TRUE(LoadLevel(rom, 7, tiles, objects));
    for (auto& t : tiles) t = static_cast<std::uint8_t>(~t);
    const SaveResult result = SaveLevel(rom, 7, std::uint8_t{1}, std::uint8_t{1}, tiles, objects);
    EXPECT_FALSE(result.ok) << c.failAt;
    EXPECT_EQ(result.failedOffset, c.offset) << c.failAt;
    EXPECT_EQ(result.error, ENOSPC);
    // The failed attempt is itself counted, so equality with failAt means the save stopped right
    // there.
    EXPECT_EQ(io.writes(), static_cast<std::size_t>(c.failAt)) << "no write after the failed one";
    EXPECT_EQ(io.syncs(), 0u) << "a save that failed to write does not claim the disk";
  }
}

TEST(SaveLevelSync, ASaveEndsWithASyncAndAFailedSyncIsAFailedSave) {
  const Bytes original = ImageBuilder(kImageSize, 8).bytes();
  TempFile file(original);
  test::FaultyIo io;
  RomImage rom(io);
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  ASSERT_TRUE(LoadLevel(rom, 12, tiles, objects));
  tiles[5] = static_cast<std::uint8_t>(~tiles[5]);

  ASSERT_TRUE(SaveLevel(rom, 12, std::nullopt, std::nullopt, tiles, objects));
  EXPECT_EQ(io.syncs(), 1u);
  // Only one tile was changed, yet the full slot is written: a save does not skip bytes that
  // already match.
  EXPECT_EQ(io.writes(), static_cast<std::size_t>(test::kSlotBytes)) << "the sync comes last";

  for (int error : {EIO, ENOSPC, EDQUOT}) {
    // Clears the counters, so the write count checked below belongs to this save alone.
    io.reset();
    io.failSync(error);
    const SaveResult result = SaveLevel(rom, 12, std::nullopt, std::nullopt, tiles, objects);
    EXPECT_FALSE(result.ok) << error;
    // syncFailed tells this case from a failed write: here every byte was handed over, and only
    // the confirmation is missing.
    EXPECT_TRUE(result.syncFailed);
    EXPECT_EQ(result.error, error);
    EXPECT_EQ(result.reason, std::strerror(error));
    EXPECT_EQ(io.writes(), static_cast<std::size_t>(test::kSlotBytes));
  }
  // The words for it say the bytes may or may not be on the disk.
  io.reset();
  io.failSync(EIO);
  const SaveResult failed = SaveLevel(rom, 12, std::nullopt, std::nullopt, tiles, objects);
  // Messages number levels from 1, so level 12 appears as "Level 13".
  EXPECT_EQ(SaveFailureText(12, failed, "Input/output error"),
            "Level 13 may not have been saved: every byte was written, but the system could not "
            "confirm that they reached the disk (Input/output error).\n\nThe level's slot on the "
            "disk may hold the new level, the old one, or part of each. Save again once the disk "
            "works, or check the file.");
}

TEST(SaveLevelFailure, AReadOnlyImageFailsAtTheFirstByteAndStaysUnchanged) {
  const Bytes original = ImageBuilder(kImageSize, 9).bytes();
  TempFile file(original);
  ASSERT_EQ(::chmod(file.path().c_str(), 0444), 0);
  // A privileged process can write to a file despite its 0444 mode, which would make the chmod
  // meaningless. The guard is therefore in place before the image is opened.
  test::WithoutFileOverride unprivileged;
  RomImage rom;
  // Opening and loading still succeed on a file that can only be read; the refusal first shows
  // when the save tries tile 0.
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  ASSERT_TRUE(LoadLevel(rom, 0, tiles, objects));
  const SaveResult result = SaveLevel(rom, 0, std::uint8_t{0}, std::uint8_t{0}, tiles, objects);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failedOffset, TileMapOffset(0));
  EXPECT_EQ(file.read(), original);
}

TEST(SaveLevelShortFile, SavingPastTheEndMakesTheFileLongerWithZerosInTheGap) {
  // The file ends in the middle of level 1's tile map; saving level 1 writes
  // its map to the end and its record far beyond, and the system fills the
  // hole between them with zeros.
  const Bytes image = ImageBuilder(TileMapOffset(1) + 100, 4).bytes();
  TempFile file(image);
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  ASSERT_TRUE(LoadLevel(rom, 1, tiles, objects));
  ASSERT_TRUE(SaveLevel(rom, 1, std::nullopt, std::nullopt, tiles, objects));

  Bytes expected = image;
  // The file starts at 496 + 100 = 596 bytes and ends at 0xB3C2 + 50 = 46068. Tiles 100 to 479 and
  // the whole record were loaded as zeros, so the saved bytes past the old end are zeros just like
  // the hole, and padding the image describes the complete result.
  expected.resize(ObjectRecordOffset(1) + kLevelObjectBytes, 0);
  EXPECT_EQ(file.read(), expected);
}

TEST(LoadLevelShortFile, BytesPastTheEndLoadAsZero) {
  // The file ends in the middle of level 1's tile map.
  const Bytes image = ImageBuilder(TileMapOffset(1) + 100, 4).bytes();
  TempFile file(image);
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  LevelTileBuffer tiles;
  LevelObjectBuffer objects;
  // Filling with a non-zero value first proves that the zeros come from the load and were not
  // simply left in the buffers.
  tiles.fill(0xEE);
  objects.fill(0xEE);
  ASSERT_TRUE(LoadLevel(rom, 1, tiles, objects));
  for (int i = 0; i < kLevelTileCount; ++i) {
    EXPECT_EQ(tiles[i], i < 100 ? image[TileMapOffset(1) + i] : 0) << i;
  }
  // Level 1's record starts at 0xB3C2, far past the 596 bytes of the file, so all of it reads as
  // zero while the load still reports success.
  EXPECT_TRUE(std::all_of(objects.begin(), objects.end(), [](auto b) { return b == 0; }));
}

}  // namespace
}  // namespace trinket
