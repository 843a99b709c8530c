// A level read with errors: its load says so, and such buffers may not be
// saved until a level loads cleanly.
#include <gtest/gtest.h>

#include "level/level.h"
#include "support/faulty_io.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::ImageBuilder;
using test::TempFile;

TEST(LevelLoad, RecordsReadErrorsAndRefusesSavingUntilALevelLoadsCleanly) {
  TempFile file(ImageBuilder(TileMapOffset(2) + 10, 3).bytes());
  test::FaultyIo io;
  io.failReadsAt({TileMapOffset(0) + 479, ObjectRecordOffset(0), ObjectRecordOffset(0) + 49});
  RomImage rom(io);
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  Level level;
  EXPECT_FALSE(level.savable()) << "nothing loaded yet";

  ASSERT_TRUE(level.load(rom, 0));
  EXPECT_TRUE(level.loaded());
  EXPECT_EQ(level.readErrors(), 3);
  EXPECT_EQ(level.readError(), EIO);
  EXPECT_FALSE(level.savable());

  // Level 2 lies mostly past the end of the file: zeros, but no errors.
  ASSERT_TRUE(level.load(rom, 2));
  EXPECT_EQ(level.readErrors(), 0);
  EXPECT_TRUE(level.savable());

  ASSERT_TRUE(level.load(rom, 0));
  EXPECT_FALSE(level.savable());
  // A level number outside the table loads nothing and changes nothing.
  EXPECT_FALSE(level.load(rom, 64));
  EXPECT_EQ(level.readErrors(), 3);
}

}  // namespace
}  // namespace trinket
