// An editor's session and the image on disk: what another program changed
// is seen (the level's slot, the graphics, the file replaced or deleted),
// the session's own writes are not taken for a change, and a save or a
// starting level written over a change, or into a file the path no longer
// names, is refused before its first byte.
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "session/editing_session.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;
using test::TempFile;
namespace fs = std::filesystem;

class DiskCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    image = ImageBuilder(kImageSize, 9).startLevel(4).bytes();
    file = std::make_unique<TempFile>(image);
    session.lockOnlyToWrite(50);
    ASSERT_TRUE(session.openImage(file->path()).ok());
    session.reloadGraphics();
    ASSERT_TRUE(session.loadLevel(2));
    session.renderLevel(true);
  }
  // Another program writes into the file, as an import does.
  void writeElsewhere(RomOffset offset, std::uint8_t value) {
    RomImage other;
    ASSERT_TRUE(other.OpenRomImage(file->path()).ok());
    ASSERT_TRUE(other.WriteRomByte(offset, value));
  }
  void paintOneCell() {
    session.chooseTile(static_cast<std::uint8_t>(session.level().LevelTiles[0] + 1));
    session.startStroke();
    ASSERT_TRUE(session.paintAt(1, 1));
    session.stopPainting();
  }

  Bytes image;
  std::unique_ptr<TempFile> file;
  EditingSession session;
};

TEST_F(DiskCheck, ChangesByAnotherProgramAreSeenAndTheSessionsOwnAreNot) {
  DiskChange none = session.checkDisk();
  EXPECT_EQ(none.file, files::PathStanding::Same);
  EXPECT_FALSE(none.shown());

  paintOneCell();
  ASSERT_EQ(session.saveLevel(2, std::nullopt, std::nullopt).kind, SaveOutcome::Kind::Saved);
  ASSERT_EQ(session.storeStartingLevel(7).outcome, StartingLevelOutcome::Changed);
  EXPECT_FALSE(session.checkDisk().shown()) << "its own writes are no change";

  struct Case {
    const char* what;
    RomOffset offset;
    bool level, graphics;
  };
  const Case cases[] = {
      {"a tile of the level shown", TileMapOffset(2) + 5, true, false},
      {"a byte of its record", ObjectRecordOffset(2) + 9, true, false},
      {"another level", TileMapOffset(3), false, false},
      {"a background pattern", BackgroundPatternOffset(session.level().LevelTiles[0] % 200) + 1, false, true},
      {"a metatile", MetatileOffset(17), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = file->read();
    writeElsewhere(c.offset, static_cast<std::uint8_t>(before[c.offset] ^ 0x5A));
    const DiskChange change = session.checkDisk();
    EXPECT_EQ(change.level, c.level);
    EXPECT_EQ(change.graphics, c.graphics);
    // Seen again until the session reads what changed.
    EXPECT_EQ(session.checkDisk().graphics, c.graphics);
    if (c.graphics) session.reloadGraphics();
    if (c.level) {
      ASSERT_TRUE(session.loadLevel(2));
    }
    EXPECT_FALSE(session.checkDisk().shown());
  }
}

TEST_F(DiskCheck, ASaveOverAChangedSlotIsRefusedUntilAgreedToWithTheBytesSeen) {
  paintOneCell();
  writeElsewhere(TileMapOffset(2) + 100, 0xEE);
  const Bytes changed = file->read();

  const SaveOutcome refused = session.saveLevel(2, std::nullopt, std::nullopt);
  ASSERT_EQ(refused.kind, SaveOutcome::Kind::ChangedOnDisk);
  ASSERT_TRUE(refused.onDisk);
  EXPECT_EQ(refused.onDisk->tiles[100], 0xEE);
  EXPECT_EQ(file->read(), changed) << "nothing written";
  EXPECT_TRUE(session.hasUnsavedEdits());

  // Changed once more after the question: the answer was about other bytes.
  writeElsewhere(TileMapOffset(2) + 101, 0xEF);
  EXPECT_EQ(session.saveLevel(2, std::nullopt, std::nullopt, refused.onDisk).kind, SaveOutcome::Kind::ChangedOnDisk);

  const SaveOutcome again = session.saveLevel(2, std::nullopt, std::nullopt);
  ASSERT_EQ(again.kind, SaveOutcome::Kind::ChangedOnDisk);
  ASSERT_EQ(session.saveLevel(2, std::nullopt, std::nullopt, again.onDisk).kind, SaveOutcome::Kind::Saved);
  EXPECT_TRUE(test::LevelIn(file->read(), 2) ==
              (test::LevelBytes{session.level().LevelTiles, session.level().LevelObjects}));
  EXPECT_FALSE(session.checkDisk().level);

  // A slot never loaded nor saved here is not compared.
  writeElsewhere(TileMapOffset(5), 0x01);
  EXPECT_EQ(session.saveLevel(5, std::nullopt, std::nullopt).kind, SaveOutcome::Kind::Saved);
}

TEST_F(DiskCheck, AFileReplacedOrDeletedIsNeverWrittenAgain) {
  paintOneCell();
  const std::string kept = file->directory() + "/kept.nes";  // the open file, by a second name
  fs::create_hard_link(file->path(), kept);

  // Renamed over the path.
  Bytes theirs = ImageBuilder(kImageSize, 33).bytes();
  const std::string fresh = file->directory() + "/fresh.nes";
  { TempFile made(theirs, "unused.nes"); fs::copy_file(made.path(), fresh); }
  fs::rename(fresh, file->path());
  EXPECT_EQ(session.checkDisk().file, files::PathStanding::Replaced);
  EXPECT_EQ(session.saveLevel(2, std::nullopt, std::nullopt).kind, SaveOutcome::Kind::Replaced);
  EXPECT_EQ(session.storeStartingLevel(9).outcome, StartingLevelOutcome::NotTheFile);
  EXPECT_EQ(test::ReadWholeFile(kept), image) << "the file no path leads to is left alone";
  EXPECT_EQ(file->read(), theirs);

  // Opened again at the path: the edits and the history stay, and the save
  // goes into the file the path names.
  ASSERT_TRUE(session.reopenImage().ok());
  EXPECT_TRUE(session.hasUnsavedEdits());
  EXPECT_TRUE(session.history().canUndo());
  // The new file's slot is not the level that was loaded from the old one:
  // a save over it is agreed to first.
  const SaveOutcome unseen = session.saveLevel(2, std::nullopt, std::nullopt);
  ASSERT_EQ(unseen.kind, SaveOutcome::Kind::ChangedOnDisk);
  ASSERT_EQ(session.saveLevel(2, std::nullopt, std::nullopt, unseen.onDisk).kind, SaveOutcome::Kind::Saved);
  EXPECT_TRUE(test::LevelIn(file->read(), 2) ==
              (test::LevelBytes{session.level().LevelTiles, session.level().LevelObjects}));
  EXPECT_EQ(test::ReadWholeFile(kept), image);

  // Deleted: refused, and nothing is made at the path.
  fs::remove(file->path());
  EXPECT_EQ(session.checkDisk().file, files::PathStanding::Gone);
  EXPECT_EQ(session.saveLevel(2, std::nullopt, std::nullopt).kind, SaveOutcome::Kind::Gone);
  EXPECT_FALSE(fs::exists(file->path()));
}

TEST_F(DiskCheck, TheStartingLevelIsNotWrittenOverAChangeMadeWhileTheQuestionWasOpen) {
  ASSERT_EQ(session.readStartingLevel(), 4);
  writeElsewhere(kStartLevelOffset, 11);
  EXPECT_EQ(session.changeStartingLevel("6").outcome, StartingLevelOutcome::ChangedOnDisk);
  EXPECT_EQ(file->read()[kStartLevelOffset], 11);
  EXPECT_EQ(session.startingLevel(), 11) << "what the file holds, for the next question";
  EXPECT_EQ(session.changeStartingLevel("6").outcome, StartingLevelOutcome::Changed);
  EXPECT_EQ(file->read()[kStartLevelOffset], 6);
}

}  // namespace
}  // namespace trinket
