// The image held in memory: what the routines over it see while the file
// changes, and writes going to the file and into the copy.
#include "rom/image_snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "rom/level_records.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;
using test::TempFile;

// Another program's write into the file, through a descriptor of its own.
void WriteElsewhere(const std::string& path, off_t offset, std::uint8_t value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &value, 1, offset), 1);
  ::close(fd);
}

std::string AsText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ImageSnapshot, TheRoutinesSeeTheBytesOfTheMomentItWasReadAndTheirOwnWrites) {
  const Bytes original = ImageBuilder(kImageSize, 11).bytes();
  TempFile file(original);
  ImageSnapshot snapshot;
  RomImage rom(snapshot);
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  snapshot.hold(AsText(original));

  const RomOffset tile = TileMapOffset(3);
  WriteElsewhere(file.path(), tile, static_cast<std::uint8_t>(original[tile] ^ 0xFF));
  WriteElsewhere(file.path(), tile + 1, static_cast<std::uint8_t>(original[tile + 1] ^ 0xFF));
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  LoadLevel(rom, 3, tiles, objects);
  EXPECT_EQ(tiles[0], original[tile]) << "not torn by a writer after the copy";
  EXPECT_EQ(tiles[1], original[tile + 1]);

  // Our own write goes to the file, at its offset, and the copy follows it.
  ASSERT_TRUE(rom.WriteRomByte(tile + 2, 0x5A));
  EXPECT_EQ(rom.ReadRomByte(tile + 2), 0x5A);
  const Bytes onDisk = file.read();
  EXPECT_EQ(onDisk[tile + 2], 0x5A);
  EXPECT_EQ(onDisk[tile], static_cast<std::uint8_t>(original[tile] ^ 0xFF)) << "the other writer's byte kept";
  EXPECT_EQ(rom.readErrors(), 0u);
}

TEST(ImageSnapshot, ReadsPastTheEndGiveZerosAndAWritePastItLengthensTheCopy) {
  const Bytes original = ImageBuilder(100, 3).bytes();
  TempFile file(original);
  ImageSnapshot snapshot;
  RomImage rom(snapshot);
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  snapshot.hold(AsText(original));
  std::uint8_t block[64] = {};
  EXPECT_EQ(rom.ReadRomBlock(90, block, sizeof block), 10u) << "a block stops at the end";
  EXPECT_EQ(block[9], original[99]);
  EXPECT_EQ(rom.ReadRomByte(100), 0);
  EXPECT_EQ(rom.ReadRomByte(5000), 0);
  EXPECT_EQ(rom.readErrors(), 0u) << "past the end is no error";
  ASSERT_TRUE(rom.WriteRomByte(150, 0x77));
  EXPECT_EQ(rom.ReadRomByte(150), 0x77);
  EXPECT_EQ(rom.ReadRomByte(120), 0) << "the gap the write left";
  EXPECT_EQ(file.read().size(), 151u);
  EXPECT_EQ(snapshot.bytes().size(), 151u);
}

TEST(ImageSnapshot, AFailedWriteLeavesTheCopyAsTheFileIs) {
  const Bytes original = ImageBuilder(kImageSize, 5).bytes();
  TempFile file(original);
  ImageSnapshot snapshot;
  RomImage rom(snapshot);
  ASSERT_TRUE(rom.OpenRomImage(file.path(), OpenMode::ReadOnly).ok());
  snapshot.hold(AsText(original));
  EXPECT_FALSE(rom.WriteRomByte(20, static_cast<std::uint8_t>(original[20] ^ 1)));
  EXPECT_EQ(rom.ReadRomByte(20), original[20]);
  // Even a write the image lets through but the file refuses (read-only
  // descriptor) is not taken into the copy.
  const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::uint8_t byte = 0;
  EXPECT_EQ(snapshot.writeAt(fd, &byte, 1, 30), -1);
  EXPECT_EQ(static_cast<std::uint8_t>(snapshot.bytes()[30]), original[30]);
  ::close(fd);
}

}  // namespace
}  // namespace trinket
