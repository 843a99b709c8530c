// The open image: failure classes, read-only files, short files, read
// errors, syncing and closing.
#include "rom/rom_image.h"

#include <cerrno>
#include <cstring>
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

// The image is closed before the file is compared, so a change made by the open, the two reads or
// the close would show. The reads take offset 0 and kImageSize - 1, the two ends of the image.
TEST(RomImageOpen, OpensAnExistingFileWithoutChangingIt) {
  const Bytes original = ImageBuilder(kImageSize, 7).bytes();
  TempFile file(original);
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  EXPECT_TRUE(rom.isOpen());
  EXPECT_FALSE(rom.isReadOnly());
  EXPECT_EQ(rom.ReadRomByte(0), original[0]);
  EXPECT_EQ(rom.ReadRomByte(kImageSize - 1), original[kImageSize - 1]);
  rom.CloseRomImage();
  EXPECT_EQ(file.read(), original);
}

// One path that cannot be opened and the errno expected for it. The path is a function, not a
// string, because it depends on a temporary file that exists only once the test body runs; lambdas
// without captures convert to this pointer type.
struct FailureCase {
  const char* name;
  std::string (*path)(const TempFile& file);
  int error;  // errno the failure carries, and whose words are its reason
};

class RomImageOpenFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RomImageOpenFailure, ReportsItsClassAndCreatesNothing) {
  TempFile file(ImageBuilder(64).bytes());
  const std::string path = GetParam().path(file);
  // Taken before the open, so that the later comparison shows the open neither created nor removed
  // anything: true for the directory case, false for the missing paths.
  const bool existed = !path.empty() && std::filesystem::exists(path);
  RomImage rom;
  const OpenStatus opened = rom.OpenRomImage(path);
  // An ASSERT leaves the test at once, so the error() calls below run only when there is an error
  // to look at.
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, OpenFailure::Kind::AccessFailure);
  EXPECT_EQ(opened.error().failure.error, GetParam().error);
  EXPECT_EQ(opened.error().failure.reason, std::strerror(GetParam().error));
  EXPECT_EQ(opened.error().failure.subject, path);
  EXPECT_FALSE(rom.isOpen());
  if (!path.empty()) {
    EXPECT_EQ(std::filesystem::exists(path), existed);
  }
  // A failed open must leave the object as if never opened: the write is refused with EBADF and
  // the image's own wording, where the open failure above carried the text of strerror.
  const Status written = rom.WriteRomByte(0, 1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().error, EBADF);
  EXPECT_EQ(written.error().reason, "no ROM image is open");
}

// Three different paths share ENOENT, so the name is what tells those cases apart. The last
// function turns it into the test's suffix, and GoogleTest accepts only unique names made of
// letters, digits and underscores there. A regular file used as a path component gives ENOTDIR,
// while opening a directory itself gives EISDIR.
INSTANTIATE_TEST_SUITE_P(
    Classes, RomImageOpenFailure,
    ::testing::Values(
        FailureCase{"EmptyPath", [](const TempFile&) { return std::string(); },
                    ENOENT},
        FailureCase{"NoSuchFile", [](const TempFile& f) { return f.directory() + "/missing.nes"; },
                    ENOENT},
        FailureCase{"NoSuchFolder",
                    [](const TempFile& f) { return f.directory() + "/nowhere/missing.nes"; },
                    ENOENT},
        FailureCase{"Directory", [](const TempFile& f) { return f.directory(); }, EISDIR},
        FailureCase{"FileUsedAsFolder", [](const TempFile& f) { return f.path() + "/x"; }, ENOTDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RomImageOpen, UnreadableFileIsAnAccessFailure) {
  TempFile file(ImageBuilder(64).bytes());
  ASSERT_EQ(::chmod(file.path().c_str(), 0), 0);
  // Permission bits do not stop a process such as root that may override them, so mode 0 alone
  // would not guarantee EACCES. The object has to stay alive across the open.
  test::WithoutFileOverride unprivileged;
  RomImage rom;
  const OpenStatus opened = rom.OpenRomImage(file.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, OpenFailure::Kind::AccessFailure);
  EXPECT_EQ(opened.error().failure.error, EACCES);
  EXPECT_FALSE(rom.isOpen());
}

TEST(RomImageOpen, SecondOpenReportsAlreadyOpenAndKeepsTheFirstImage) {
  TempFile first(ImageBuilder(64, 1).bytes());
  TempFile second(ImageBuilder(64, 2).bytes());
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(first.path()).ok());
  // The three paths are another file, the file already open and an empty one. The empty path gives
  // ENOENT on a closed image but AlreadyOpen here, so the open state decides before the path is
  // looked at.
  for (const std::string& path : {second.path(), first.path(), std::string()}) {
    const OpenStatus opened = rom.OpenRomImage(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error().kind, OpenFailure::Kind::AlreadyOpen) << path;
    EXPECT_EQ(opened.error().failure.reason, "an image is open already");
  }
  EXPECT_EQ(rom.path(), first.path());
  EXPECT_EQ(rom.ReadRomByte(5), first.read()[5]);
  EXPECT_TRUE(rom.WriteRomByte(5, 0xAB));
  // The file is read while the image is still open, so a written byte must be visible to other
  // readers without a sync or close.
  EXPECT_EQ(first.read()[5], 0xAB);
  EXPECT_EQ(second.read(), ImageBuilder(64, 2).bytes());
}

TEST(RomImageOpen, ReadOnlyFileOpensForViewingAndEveryWriteFails) {
  const Bytes original = ImageBuilder(kImageSize, 3).bytes();
  TempFile file(original);
  ASSERT_EQ(::chmod(file.path().c_str(), 0444), 0);
  test::WithoutFileOverride unprivileged;
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  EXPECT_TRUE(rom.isReadOnly());
  EXPECT_EQ(rom.ReadRomByte(100), original[100]);
  // XOR with 0xFF flips every bit, 0x3C becoming 0xC3 for example, so the value always differs
  // from the stored byte and a write that got through could not go unnoticed in the final
  // comparison.
  const Status written = rom.WriteRomByte(100, static_cast<std::uint8_t>(original[100] ^ 0xFF));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().error, EROFS);
  EXPECT_EQ(written.error().reason, "the file is open read-only");
  rom.CloseRomImage();
  EXPECT_EQ(file.read(), original);
}

// With three bytes, offset 2 is the last one in the file and 3 the first beyond it. The largest
// 32-bit offset checks that a huge value is not taken as a negative position or wrapped back into
// the file.
TEST(RomImageRead, PastTheEndOfAShortFileYieldsZero) {
  TempFile file(Bytes{0x11, 0x22, 0x33});
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  EXPECT_EQ(rom.ReadRomByte(2), 0x33);
  EXPECT_EQ(rom.ReadRomByte(3), 0);
  EXPECT_EQ(rom.ReadRomByte(kBackgroundPatternBase), 0);
  EXPECT_EQ(rom.ReadRomByte(0xFFFFFFFFu), 0);
}

TEST(RomImageRead, AReadErrorIsCountedButAReadPastTheEndIsNot) {
  const Bytes original = ImageBuilder(64, 5).bytes();
  TempFile file(original);
  test::FaultyIo io;
  // The faults are tied to offsets, not to the number of reads: offset 9 still reads normally, and
  // 10 fails each time it is asked for.
  io.failReadsAt({10, 20}, EIO);
  RomImage rom(io);
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  EXPECT_EQ(rom.ReadRomByte(9), original[9]);
  EXPECT_EQ(rom.ReadRomByte(64), 0);
  EXPECT_EQ(rom.ReadRomByte(100000), 0);
  EXPECT_EQ(rom.readErrors(), 0u) << "past the end is no error";
  // The returned 0 looks the same as a read past the end; only the counter tells them apart. It
  // counts failed reads rather than distinct offsets, so 10, 20 and 10 again make three.
  EXPECT_EQ(rom.ReadRomByte(10), 0);
  EXPECT_EQ(rom.ReadRomByte(20), 0);
  EXPECT_EQ(rom.ReadRomByte(10), 0);
  EXPECT_EQ(rom.readErrors(), 3u);
  EXPECT_EQ(rom.lastReadError(), EIO);
  // A new open starts counting again.
  rom.CloseRomImage();
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  EXPECT_EQ(rom.readErrors(), 0u);
}

TEST(RomImageSync, SyncsTheOpenFileAndFailsWithNoneOpen) {
  TempFile file(ImageBuilder(64).bytes());
  test::FaultyIo io;
  RomImage rom(io);
  EXPECT_EQ(rom.SyncRomImage().error().reason, "no ROM image is open");
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  EXPECT_TRUE(rom.SyncRomImage());
  // The count is 1 after two calls: the first, with no image open, was refused before it reached
  // the file access layer.
  EXPECT_EQ(io.syncs(), 1u);
  io.failSync(ENOSPC);
  const Status synced = rom.SyncRomImage();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().error, ENOSPC);
  EXPECT_EQ(synced.error().reason, std::strerror(ENOSPC));
}

TEST(RomImageSync, ADeviceWithNothingToSyncCountsAsSynced) {
  // /dev/null takes every write and cannot be synced (EINVAL): nothing
  // written to it is waiting for a disk.
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage("/dev/null").ok());
  ASSERT_TRUE(rom.WriteRomByte(0, 1));
  // EINVAL from the sync is the one error seen here that becomes success; ENOSPC in the test above
  // stays a failure.
  EXPECT_TRUE(rom.SyncRomImage());
}

TEST(RomImageClose, AFailedCloseIsReportedAndTheImageIsClosedAnyway) {
  TempFile file(ImageBuilder(64).bytes());
  test::FaultyIo io;
  io.failClose(EIO);
  RomImage rom(io);
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  EXPECT_FALSE(rom.wroteSinceOpen());
  ASSERT_TRUE(rom.WriteRomByte(3, 0x42));
  const Status closed = rom.CloseRomImage();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().error, EIO);
  EXPECT_EQ(closed.error().reason, std::strerror(EIO));
  EXPECT_FALSE(rom.isOpen());
  EXPECT_TRUE(rom.wroteSinceOpen()) << "kept after the close, for its report";
  // The second close succeeds without reaching the file layer, as the count of 1 below shows.
  // Closing a descriptor again after a failed close could hit an unrelated file that has since
  // been given the same number.
  EXPECT_TRUE(rom.CloseRomImage()) << "nothing open: nothing to fail";
  EXPECT_EQ(io.closes(), 1u);
  EXPECT_EQ(file.read()[3], 0x42);
}

TEST(RomImageRead, EmptyFileOpensAndReadsZero) {
  TempFile file(Bytes{});
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  // In an empty file even offset 0 lies past the end. The open sets no minimum size, so callers
  // cannot take a successful open as proof that there is data.
  EXPECT_EQ(rom.ReadRomByte(0), 0);
}

TEST(RomImageClose, ClosingTwiceOrWithNothingOpenIsHarmless) {
  TempFile file(ImageBuilder(64).bytes());
  RomImage rom;
  rom.CloseRomImage();
  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  rom.CloseRomImage();
  rom.CloseRomImage();
  EXPECT_FALSE(rom.isOpen());
  // After a close, a read quietly gives 0 while a write reports failure, so a caller that must
  // tell a real 0 from a closed image has to ask isOpen().
  EXPECT_EQ(rom.ReadRomByte(0), 0);
  EXPECT_FALSE(rom.WriteRomByte(0, 1));
  EXPECT_EQ(file.read(), ImageBuilder(64).bytes());
  // And the image can be opened again.
  EXPECT_TRUE(rom.OpenRomImage(file.path()).ok());
}

TEST(RomImageWrite, ADeviceThatRefusesWritesReportsFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  RomImage rom;
  ASSERT_TRUE(rom.OpenRomImage("/dev/full").ok());
  // /dev/full opens normally and refuses each write with ENOSPC. The error must come back from
  // this very call, which it would not if the byte were buffered until a sync or close.
  const Status written = rom.WriteRomByte(kStartLevelOffset, 1);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().error, ENOSPC);
}

// Waiting for the writer's lock: at once when it is held already, and a
// failure that says why when the image cannot be written at all.
TEST(RomImageWriterLock, WaitingForTheLockSucceedsWhenHeldAndSaysWhyWhenItCannot) {
  const Bytes original = ImageBuilder(64).bytes();
  TempFile file(original);
  RomImage rom;
  const Status none = rom.WaitForWriteLock();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().error, EBADF);
  EXPECT_EQ(none.error().reason, "no ROM image is open");

  ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
  EXPECT_TRUE(rom.WaitForWriteLock()) << "the image holds its lock since the open";
  rom.CloseRomImage();

  // The file itself is writable here, so the EROFS below comes from the requested mode and not
  // from its permissions.
  ASSERT_TRUE(rom.OpenRomImage(file.path(), OpenMode::ReadOnly).ok());
  const Status viewing = rom.WaitForWriteLock();
  ASSERT_FALSE(viewing);
  EXPECT_EQ(viewing.error().error, EROFS);
  EXPECT_EQ(viewing.error().reason, "the file is open read-only");
  EXPECT_EQ(file.read(), original);
}

// An image that locks only to write: others may take the lock between its
// writes, never during one, and it writes nothing outside one.
TEST(RomImageWriterLock, AnImageThatLocksToWriteHoldsTheLockOnlyAroundAWrite) {
  // All the images in this test live in one process and still have to exclude each other, so the
  // lock must belong to each open image and not to the process.
  const Bytes original = ImageBuilder(64).bytes();
  TempFile file(original);
  RomImage editor;
  ASSERT_TRUE(editor.OpenRomImage(file.path(), OpenMode::ReadWrite, WriterLockHeld::WhileWriting).ok());
  EXPECT_TRUE(editor.locksOnlyToWrite());
  EXPECT_FALSE(editor.WriteRomByte(1, 0xAA)) << "a write outside BeginWrite and EndWrite";
  EXPECT_EQ(file.read(), original);

  {
    // The inner scope matters: its end destroys the tool, which lets go of the lock, and the
    // BeginWrite after it can succeed only then.
    RomImage tool;
    ASSERT_TRUE(tool.OpenRomImage(file.path()).ok());
    EXPECT_FALSE(tool.lockedElsewhere()) << "merely open, the image holds no lock";
    ASSERT_TRUE(tool.WriteRomByte(2, 0xBB));
    // The tool holds its lock until it closes: the editor waits, then gives up.
    const Status locked = editor.BeginWrite(50);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().error, EWOULDBLOCK);
    EXPECT_NE(locked.error().reason.find("is writing to the file"), std::string::npos) << locked.error().reason;
    // A BeginWrite that failed does not count as begun, so the write is refused just as it was
    // before.
    EXPECT_FALSE(editor.WriteRomByte(1, 0xAA));
  }

  ASSERT_TRUE(editor.BeginWrite(50));
  EXPECT_TRUE(editor.WriteRomByte(1, 0xAA));
  RomImage during;
  // A lock held elsewhere does not make the open fail; it is only reported through
  // lockedElsewhere(), so callers have to check that themselves.
  ASSERT_TRUE(during.OpenRomImage(file.path()).ok());
  EXPECT_TRUE(during.lockedElsewhere()) << "the lock is held through the write";
  during.CloseRomImage();
  editor.EndWrite();
  RomImage after;
  ASSERT_TRUE(after.OpenRomImage(file.path()).ok());
  EXPECT_FALSE(after.lockedElsewhere()) << "and let go after it";
  after.CloseRomImage();

  // Both writers' bytes must survive: the editor's at 1 and the tool's at 2, with every other byte
  // as it was.
  Bytes expected = original;
  expected[1] = 0xAA;
  expected[2] = 0xBB;
  EXPECT_EQ(file.read(), expected);
}

}  // namespace
}  // namespace trinket
