// The image read whole into memory: what the routines over it see while the
// file changes, where a read error leaves them, writes going to the file,
// and the limit.
#include "rom/image_snapshot.h"

#include <cerrno>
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

TEST(ImageSnapshot, TheRoutinesSeeTheBytesOfTheMomentItWasReadAndTheirOwnWrites) {
  const Bytes original = ImageBuilder(kImageSize, 11).bytes();
  TempFile file(original);
  ImageSnapshot snapshot;
  RomImage rom(snapshot);
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  ASSERT_EQ(snapshot.load(rom.descriptor(), kImageSize), ImageSnapshot::Load::Read);
  EXPECT_EQ(snapshot.bytes(), original);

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
  TempFile file(ImageBuilder(100, 3).bytes());
  ImageSnapshot snapshot;
  RomImage rom(snapshot);
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  ASSERT_EQ(snapshot.load(rom.descriptor(), kImageSize), ImageSnapshot::Load::Read);
  EXPECT_EQ(rom.ReadRomByte(100), 0);
  EXPECT_EQ(rom.ReadRomByte(5000), 0);
  EXPECT_EQ(rom.readErrors(), 0u) << "past the end is no error";
  ASSERT_TRUE(rom.WriteRomByte(150, 0x77));
  EXPECT_EQ(rom.ReadRomByte(150), 0x77);
  EXPECT_EQ(rom.ReadRomByte(120), 0) << "the gap the write left";
  EXPECT_EQ(file.read().size(), 151u);
}

TEST(ImageSnapshot, AReadErrorFailsEveryReadFromWhereItHappened) {
  // /proc/self/mem reads as an error at offset 0 (nothing is mapped there).
  const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ImageSnapshot snapshot;
  EXPECT_EQ(snapshot.load(fd, kImageSize), ImageSnapshot::Load::Read);
  EXPECT_EQ(snapshot.readError(), EIO);
  std::uint8_t byte = 1;
  for (off_t at : {off_t{0}, off_t{16}, off_t{kImageSize}}) {
    errno = 0;
    EXPECT_EQ(snapshot.readAt(fd, &byte, 1, at), -1) << at;
    EXPECT_EQ(errno, EIO);
  }
  ::close(fd);
}

TEST(ImageSnapshot, AFileOverTheLimitIsRefusedAndNothingKept) {
  TempFile file(ImageBuilder(4097, 5).bytes());
  const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ImageSnapshot snapshot;
  EXPECT_EQ(snapshot.load(fd, 4096), ImageSnapshot::Load::TooLarge);
  EXPECT_TRUE(snapshot.bytes().empty());
  EXPECT_EQ(snapshot.load(fd, 4097), ImageSnapshot::Load::Read) << "at the limit itself";
  EXPECT_EQ(snapshot.bytes().size(), 4097u);
  ::close(fd);
}

}  // namespace
}  // namespace trinket
