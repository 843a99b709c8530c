// The open image: failure classes, read-only files, short files, read
// errors, syncing and closing.
#include "rom/rom_image.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/faulty_io.h"
#include "support/privileges.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;
using test::TempFile;

TEST(RomImageOpen, OpensAnExistingFileWithoutChangingIt) {
  const Bytes original = ImageBuilder(kImageSize, 7).bytes();
  TempFile file(original);
  RomImage rom;
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_TRUE(rom.isOpen());
  EXPECT_FALSE(rom.isReadOnly());
  EXPECT_EQ(rom.ReadRomByte(0), original[0]);
  EXPECT_EQ(rom.ReadRomByte(kImageSize - 1), original[kImageSize - 1]);
  rom.CloseRomImage();
  EXPECT_EQ(file.read(), original);
}

struct FailureCase {
  const char* name;
  std::string (*path)(const TempFile& file);
  OpenResult expected;
};

class RomImageOpenFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RomImageOpenFailure, ReportsItsClassAndCreatesNothing) {
  TempFile file(ImageBuilder(64).bytes());
  const std::string path = GetParam().path(file);
  const bool existed = !path.empty() && std::filesystem::exists(path);
  RomImage rom;
  EXPECT_EQ(rom.OpenRomImage(path), GetParam().expected);
  EXPECT_FALSE(rom.isOpen());
  if (!path.empty()) {
    EXPECT_EQ(std::filesystem::exists(path), existed);
  }
  EXPECT_FALSE(rom.WriteRomByte(0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RomImageOpenFailure,
    ::testing::Values(
        FailureCase{"EmptyPath", [](const TempFile&) { return std::string(); },
                    OpenResult::AccessFailure},
        FailureCase{"NoSuchFile", [](const TempFile& f) { return f.directory() + "/missing.nes"; },
                    OpenResult::AccessFailure},
        FailureCase{"NoSuchFolder",
                    [](const TempFile& f) { return f.directory() + "/nowhere/missing.nes"; },
                    OpenResult::AccessFailure},
        FailureCase{"Directory", [](const TempFile& f) { return f.directory(); },
                    OpenResult::AccessFailure},
        FailureCase{"FileUsedAsFolder", [](const TempFile& f) { return f.path() + "/x"; },
                    OpenResult::AccessFailure}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RomImageOpen, UnreadableFileIsAnAccessFailure) {
  TempFile file(ImageBuilder(64).bytes());
  ASSERT_EQ(::chmod(file.path().c_str(), 0), 0);
  test::WithoutFileOverride unprivileged;
  RomImage rom;
  EXPECT_EQ(rom.OpenRomImage(file.path()), OpenResult::AccessFailure);
  EXPECT_FALSE(rom.isOpen());
}

TEST(RomImageOpen, SecondOpenReportsAlreadyOpenAndKeepsTheFirstImage) {
  TempFile first(ImageBuilder(64, 1).bytes());
  TempFile second(ImageBuilder(64, 2).bytes());
  RomImage rom;
  ASSERT_EQ(rom.OpenRomImage(first.path()), OpenResult::Opened);
  for (const std::string& path : {second.path(), first.path(), std::string()}) {
    EXPECT_EQ(rom.OpenRomImage(path), OpenResult::AlreadyOpen) << path;
  }
  EXPECT_EQ(rom.path(), first.path());
  EXPECT_EQ(rom.ReadRomByte(5), first.read()[5]);
  EXPECT_TRUE(rom.WriteRomByte(5, 0xAB));
  EXPECT_EQ(first.read()[5], 0xAB);
  EXPECT_EQ(second.read(), ImageBuilder(64, 2).bytes());
}

TEST(RomImageOpen, ReadOnlyFileOpensForViewingAndEveryWriteFails) {
  const Bytes original = ImageBuilder(kImageSize, 3).bytes();
  TempFile file(original);
  ASSERT_EQ(::chmod(file.path().c_str(), 0444), 0);
  test::WithoutFileOverride unprivileged;
  RomImage rom;
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_TRUE(rom.isReadOnly());
  EXPECT_EQ(rom.ReadRomByte(100), original[100]);
  EXPECT_FALSE(rom.WriteRomByte(100, static_cast<std::uint8_t>(original[100] ^ 0xFF)));
  EXPECT_EQ(rom.lastErrorText(), "the file is open read-only");
  rom.CloseRomImage();
  EXPECT_EQ(file.read(), original);
}

TEST(RomImageRead, PastTheEndOfAShortFileYieldsZero) {
  TempFile file(Bytes{0x11, 0x22, 0x33});
  RomImage rom;
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_EQ(rom.ReadRomByte(2), 0x33);
  EXPECT_EQ(rom.ReadRomByte(3), 0);
  EXPECT_EQ(rom.ReadRomByte(kBackgroundPatternBase), 0);
  EXPECT_EQ(rom.ReadRomByte(0xFFFFFFFFu), 0);
}

TEST(RomImageRead, AReadErrorIsCountedButAReadPastTheEndIsNot) {
  const Bytes original = ImageBuilder(64, 5).bytes();
  TempFile file(original);
  test::FaultyIo io;
  io.failReadsAt({10, 20}, EIO);
  RomImage rom(io);
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_EQ(rom.ReadRomByte(9), original[9]);
  EXPECT_EQ(rom.ReadRomByte(64), 0);
  EXPECT_EQ(rom.ReadRomByte(100000), 0);
  EXPECT_EQ(rom.readErrors(), 0u) << "past the end is no error";
  EXPECT_EQ(rom.ReadRomByte(10), 0);
  EXPECT_EQ(rom.ReadRomByte(20), 0);
  EXPECT_EQ(rom.ReadRomByte(10), 0);
  EXPECT_EQ(rom.readErrors(), 3u);
  EXPECT_EQ(rom.lastReadError(), EIO);
  // A new open starts counting again.
  rom.CloseRomImage();
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_EQ(rom.readErrors(), 0u);
}

TEST(RomImageSync, SyncsTheOpenFileAndFailsWithNoneOpen) {
  TempFile file(ImageBuilder(64).bytes());
  test::FaultyIo io;
  RomImage rom(io);
  EXPECT_FALSE(rom.SyncRomImage());
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_TRUE(rom.SyncRomImage());
  EXPECT_EQ(io.syncs(), 1u);
  io.failSync(ENOSPC);
  EXPECT_FALSE(rom.SyncRomImage());
  EXPECT_EQ(rom.lastError(), ENOSPC);
}

TEST(RomImageSync, ADeviceWithNothingToSyncCountsAsSynced) {
  // /dev/null takes every write and cannot be synced (EINVAL): nothing
  // written to it is waiting for a disk.
  RomImage rom;
  ASSERT_EQ(rom.OpenRomImage("/dev/null"), OpenResult::Opened);
  ASSERT_TRUE(rom.WriteRomByte(0, 1));
  EXPECT_TRUE(rom.SyncRomImage());
}

TEST(RomImageClose, AFailedCloseIsReportedAndTheImageIsClosedAnyway) {
  TempFile file(ImageBuilder(64).bytes());
  test::FaultyIo io;
  io.failClose(EIO);
  RomImage rom(io);
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_FALSE(rom.wroteSinceOpen());
  ASSERT_TRUE(rom.WriteRomByte(3, 0x42));
  EXPECT_FALSE(rom.CloseRomImage());
  EXPECT_EQ(rom.lastError(), EIO);
  EXPECT_FALSE(rom.isOpen());
  EXPECT_TRUE(rom.wroteSinceOpen()) << "kept after the close, for its report";
  EXPECT_TRUE(rom.CloseRomImage()) << "nothing open: nothing to fail";
  EXPECT_EQ(io.closes(), 1u);
  EXPECT_EQ(file.read()[3], 0x42);
}

TEST(RomImageRead, EmptyFileOpensAndReadsZero) {
  TempFile file(Bytes{});
  RomImage rom;
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_EQ(rom.ReadRomByte(0), 0);
}

TEST(RomImageClose, ClosingTwiceOrWithNothingOpenIsHarmless) {
  TempFile file(ImageBuilder(64).bytes());
  RomImage rom;
  rom.CloseRomImage();
  ASSERT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
  rom.CloseRomImage();
  rom.CloseRomImage();
  EXPECT_FALSE(rom.isOpen());
  EXPECT_EQ(rom.ReadRomByte(0), 0);
  EXPECT_FALSE(rom.WriteRomByte(0, 1));
  EXPECT_EQ(file.read(), ImageBuilder(64).bytes());
  // And the image can be opened again.
  EXPECT_EQ(rom.OpenRomImage(file.path()), OpenResult::Opened);
}

TEST(RomImageWrite, ADeviceThatRefusesWritesReportsFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  RomImage rom;
  ASSERT_EQ(rom.OpenRomImage("/dev/full"), OpenResult::Opened);
  EXPECT_FALSE(rom.WriteRomByte(kStartLevelOffset, 1));
  EXPECT_EQ(rom.lastError(), ENOSPC);
}

// An image that locks only to write: others may take the lock between its
// writes, never during one, and it writes nothing outside one.
TEST(RomImageWriterLock, AnImageThatLocksToWriteHoldsTheLockOnlyAroundAWrite) {
  const Bytes original = ImageBuilder(64).bytes();
  TempFile file(original);
  RomImage editor;
  ASSERT_EQ(editor.OpenRomImage(file.path(), OpenMode::ReadWrite, WriterLockHeld::WhileWriting),
            OpenResult::Opened);
  EXPECT_TRUE(editor.locksOnlyToWrite());
  EXPECT_FALSE(editor.WriteRomByte(1, 0xAA)) << "a write outside BeginWrite and EndWrite";
  EXPECT_EQ(file.read(), original);

  {
    RomImage tool;
    ASSERT_EQ(tool.OpenRomImage(file.path()), OpenResult::Opened);
    EXPECT_FALSE(tool.lockedElsewhere()) << "merely open, the image holds no lock";
    ASSERT_TRUE(tool.WriteRomByte(2, 0xBB));
    // The tool holds its lock until it closes: the editor waits, then gives up.
    EXPECT_EQ(editor.BeginWrite(50), EWOULDBLOCK);
    EXPECT_NE(editor.lastErrorText().find("is writing to the file"), std::string::npos) << editor.lastErrorText();
    EXPECT_FALSE(editor.WriteRomByte(1, 0xAA));
  }

  ASSERT_EQ(editor.BeginWrite(50), 0);
  EXPECT_TRUE(editor.WriteRomByte(1, 0xAA));
  RomImage during;
  ASSERT_EQ(during.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_TRUE(during.lockedElsewhere()) << "the lock is held through the write";
  during.CloseRomImage();
  editor.EndWrite();
  RomImage after;
  ASSERT_EQ(after.OpenRomImage(file.path()), OpenResult::Opened);
  EXPECT_FALSE(after.lockedElsewhere()) << "and let go after it";
  after.CloseRomImage();

  Bytes expected = original;
  expected[1] = 0xAA;
  expected[2] = 0xBB;
  EXPECT_EQ(file.read(), expected);
}

}  // namespace
}  // namespace trinket
