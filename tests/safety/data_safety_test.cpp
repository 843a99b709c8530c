// Data safety through the window: for every level of a generated image,
// seeded random edits with the mouse and the controls, then a save into the
// level's own slot and one into another slot, each compared with the whole
// file before it. Saves whose writes fail part-way, whose sync fails, on a
// device that refuses every write: never "Saved!". Levels that read with
// errors are never saved, and a failed close is reported.
#include <QApplication>
#include <QComboBox>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"
#include "safety/safety_support.h"
#include "sample_image.h"
#include "support/faulty_io.h"

namespace trinket {
namespace {

using test::Bytes;
using test::Differences;
using test::EditorTest;
using test::LevelBytes;
using test::LevelIn;

constexpr std::uint32_t kImageSeed = 0xDA7A5AFE;
constexpr int kEditsPerLevel = 12;

Bytes Image() { return sample::MakeSampleImage(sample::SampleOptions{kImageSeed}); }

bool GapUnchanged(const Bytes& before, const Bytes& after) {
  return std::equal(before.begin() + kTileMapGapStart, before.begin() + kTileMapGapEnd,
                    after.begin() + kTileMapGapStart);
}

class EditingTest : public EditorTest {
 protected:
  // Clears the status line so that only this save can put "Saved!" there.
  void pressSave() {
    form->Label1->clear();
    clickButton(form->Command3);
  }
};

// A level in memory as the test expects it, and the slot bytes (0..529, in
// save order) that an edit wrote.
struct Expected {
  LevelBytes level;
  std::set<int> edited;
  void tile(int p, int t) {
    level.tiles[p] = static_cast<std::uint8_t>(t);
    edited.insert(p);
  }
  void object(int o, int value) {
    level.objects[o] = static_cast<std::uint8_t>(value);
    edited.insert(kLevelTileCount + o);
  }
};

class DataSafety : public EditingTest, public ::testing::WithParamInterface<int> {
 protected:
  // One seeded edit, made through the window, and what it must do.
  void edit(std::mt19937& random, Expected& e) {
    const int width = form->session.level().RowWidth;
    const int rows = kLevelTileCount / width;
    auto anyCell = [&] { return std::pair{int(random() % width), int(random() % rows)}; };
    switch (random() % 6) {
      case 0: {  // paint a stroke of one to four cells with a tile from the palette
        const int tile = static_cast<int>(random() % 256);
        pickTile(tile);
        const int cells = 1 + static_cast<int>(random() % 4);
        auto [c, r] = anyCell();
        press(form->PicEditing, Qt::LeftButton, {16.0 * c + 8, 16.0 * r + 8});
        e.tile(c + width * r, tile);
        for (int i = 1; i < cells; ++i) {
          std::tie(c, r) = anyCell();
          move(form->PicEditing, {16.0 * c + 8, 16.0 * r + 8});
          e.tile(c + width * r, tile);
        }
        release(form->PicEditing, Qt::LeftButton, {16.0 * c + 8, 16.0 * r + 8});
        break;
      }
      case 1: {  // pick from the list, place with a left press
        const int object = static_cast<int>(random() % kObjectCount);
        pickFromList(object);
        const auto [c, r] = anyCell();
        clickCell(Qt::LeftButton, c, r);
        e.object(kObjectTable[object].offset, c);
        e.object(kObjectTable[object].offset + 1, r);
        break;
      }
      case 2: {  // pick an object on the map with a right press, place it
        std::vector<int> onMap;
        for (const ObjectEntry& o : kObjectTable) {
          if (e.level.objects[o.offset] < width && e.level.objects[o.offset + 1] < rows) {
            onMap.push_back(o.offset);
          }
        }
        if (onMap.empty()) break;
        const int chosen = onMap[random() % onMap.size()];
        const int c = e.level.objects[chosen];
        const int r = e.level.objects[chosen + 1];
        clickCell(Qt::RightButton, c, r);
        // The first object of the cell in list order is the one picked.
        const int picked = std::find_if(kObjectTable.begin(), kObjectTable.end(), [&](const ObjectEntry& o) {
                             return e.level.objects[o.offset] == c && e.level.objects[o.offset + 1] == r;
                           })->offset;
        const auto [nc, nr] = anyCell();
        clickCell(Qt::LeftButton, nc, nr);
        e.object(picked, nc);
        e.object(picked + 1, nr);
        break;
      }
      case 3: {  // an item's type
        const int item = static_cast<int>(random() % 4);
        const int type = static_cast<int>(random() % 10);
        form->VScroll1->setValue(kFirstItem + item);
        form->VScroll2->setValue(type);
        e.object(ItemTypeOffset(kFirstItem + item), type);
        break;
      }
      case 4: {
        const int orientation = static_cast<int>(random() % 2);
        form->Combo2->setCurrentIndex(orientation);
        e.object(kOrientationByte, orientation);
        break;
      }
      case 5: {
        const int tune = static_cast<int>(random() % 3);
        form->Combo1->setCurrentIndex(tune);
        e.object(kTuneByte, tune);
        break;
      }
    }
    ASSERT_FALSE(form->session.level().PlacingObject);
  }
};

TEST_P(DataSafety, ASaveChangesOnlyTheTargetSlotAndThereOnlyWhatWasEdited) {
  const int level = GetParam();
  std::mt19937 random(0x5AFE0000u + static_cast<std::uint32_t>(level));
  const Bytes original = Image();
  openImage(original);
  if (level != 0) form->HScroll1->setValue(level);  // loads it
  Expected e{LevelIn(original, level), {}};
  ASSERT_EQ(form->session.level().LevelTiles, e.level.tiles);
  ASSERT_EQ(form->session.level().LevelObjects, e.level.objects);

  for (int i = 0; i < kEditsPerLevel; ++i) {
    edit(random, e);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(form->session.level().LevelTiles, e.level.tiles);

  // Into its own slot.
  pressSave();
  EXPECT_EQ(form->Label1->text(), "Saved!");
  const Bytes first = fileNow();
  EXPECT_EQ(Differences(test::AfterSave(original, level, e.level), first), std::vector<RomOffset>{});
  EXPECT_EQ(test::DifferencesOutside(original, first, test::SlotOffsets(level)), std::vector<RomOffset>{});
  for (RomOffset d : Differences(original, first)) {
    int i = 0;
    while (test::SlotOffset(level, i) != d) ++i;
    EXPECT_EQ(e.edited.count(i), 1u) << "slot byte " << i << " changed but was not edited";
  }
  EXPECT_TRUE(GapUnchanged(original, first));

  // Into another level's slot: automatic loading off, the selector moved.
  const int other = (level + 1 + static_cast<int>(random() % (kLevelCount - 1))) % kLevelCount;
  click(form->Check2, Qt::LeftButton, {4, 4});
  ASSERT_FALSE(form->Check2->isChecked());
  form->HScroll1->setValue(other);
  EXPECT_EQ(form->session.level().LevelTiles, e.level.tiles) << "moving the selector must not load";
  pressSave();
  EXPECT_EQ(form->Label1->text(), "Saved!");
  const Bytes second = fileNow();
  EXPECT_EQ(Differences(test::AfterSave(first, other, e.level), second), std::vector<RomOffset>{});
  EXPECT_EQ(test::DifferencesOutside(first, second, test::SlotOffsets(other)), std::vector<RomOffset>{});
  EXPECT_TRUE(GapUnchanged(original, second));

  // Both slots load back as the edited level.
  click(form->Check2, Qt::LeftButton, {4, 4});
  for (int slot : {level, other}) {
    form->HScroll1->setValue(slot);
    clickButton(form->Command2);
    EXPECT_EQ(form->session.level().LevelTiles, e.level.tiles) << "slot " << slot;
    EXPECT_EQ(form->session.level().LevelObjects, e.level.objects) << "slot " << slot;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, DataSafety, ::testing::Range(0, kLevelCount));

// ---------------------------------------------------------------------------
// Writes that fail part-way.

// The same window, with file access that fails where a test asks.
class FaultyDisk : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    makeWindow(io);
  }
  test::FaultyIo io;
};

class FailingSave : public FaultyDisk, public ::testing::WithParamInterface<int> {};

TEST_P(FailingSave, NeverSaysSavedAndLeavesOnlyTheBytesWrittenBeforeTheFailure) {
  const int failAt = GetParam();
  const int level = 33;
  openImage(Image());
  form->HScroll1->setValue(level);
  Expected e{LevelIn(fileNow(), level), {}};
  // Edits at both ends of the tile map and in the record, so that every
  // failure point leaves a different file.
  pickTile(0xA7);
  const int width = form->session.level().RowWidth;
  for (int p : {0, 1, 239, 240, 478, 479}) {
    clickCell(Qt::LeftButton, p % width, p / width);
    e.tile(p, 0xA7);
  }
  form->Combo1->setCurrentIndex((e.level.objects[kTuneByte] + 1) % 3);
  e.object(kTuneByte, form->Combo1->currentIndex());
  pickFromList(19);
  clickCell(Qt::LeftButton, 5, 6);
  e.object(kObjectTable[19].offset, 5);
  e.object(kObjectTable[19].offset + 1, 6);

  const Bytes before = fileNow();
  io.failWrite(static_cast<std::size_t>(failAt));
  pressSave();
  EXPECT_NE(form->Label1->text(), "Saved!");
  ASSERT_EQ(prompts.messages.size(), 1u) << "a failed save must say so";
  EXPECT_EQ(Differences(test::AfterSave(before, level, e.level, failAt - 1), fileNow()),
            std::vector<RomOffset>{});

  // Once the disk takes writes again, the same save goes through.
  io.reset();
  pressSave();
  EXPECT_EQ(form->Label1->text(), "Saved!");
  EXPECT_EQ(Differences(test::AfterSave(before, level, e.level), fileNow()), std::vector<RomOffset>{});
}

// The first and last tile byte, the run boundary inside the map, the first
// and last record byte and the bytes the editor keeps without knowing them.
INSTANTIATE_TEST_SUITE_P(WriteNumber, FailingSave,
                         ::testing::Values(1, 2, 240, 480, 481, 482, 483, 500, 529, 530));

// ---------------------------------------------------------------------------
// A sync that fails: every byte was written, none is known to be on the disk.

TEST_F(FaultyDisk, AFailedSyncNeverShowsSavedAndSaysTheBytesMayNotBeOnTheDisk) {
  openImage(Image());
  pickTile(0x21);
  clickCell(Qt::LeftButton, 2, 3);
  io.failSync(EIO);
  pressSave();
  EXPECT_NE(form->Label1->text(), "Saved!");
  EXPECT_EQ(form->Label1->text(), "Save not confirmed: Input/output error");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "Save failed");
  EXPECT_EQ(prompts.messages[0].text,
            "Level 1 may not have been saved: every byte was written, but the system could not "
            "confirm that they reached the disk (Input/output error).\n\nThe level's slot on the "
            "disk may hold the new level, the old one, or part of each. Save again once the disk "
            "works, or check the file.");

  // A save is done only once its sync is: "Saved!" follows the sync.
  io.reset();
  pressSave();
  EXPECT_EQ(form->Label1->text(), "Saved!");
  EXPECT_EQ(io.syncs(), 1u);
  EXPECT_EQ(io.writes(), static_cast<std::size_t>(test::kSlotBytes));
}

TEST_F(FaultyDisk, AStartingLevelWhoseWriteOrSyncFailsIsReported) {
  openImage(Image());
  prompts.inputs.push_back("9");
  io.failSync(EIO);
  form->mnuStartingLevel->trigger();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "The starting level may not have been changed: the byte was written, but the system "
            "could not confirm that it reached the disk (Input/output error).");

  prompts.messages.clear();
  io.reset();
  prompts.inputs.push_back("10");
  form->mnuStartingLevel->trigger();
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(io.syncs(), 1u);
  EXPECT_EQ(fileNow()[kStartLevelOffset], 10);

  // A write that fails says its own reason, and nothing is synced.
  prompts.messages.clear();
  io.reset();
  io.failWrite(1, ENOSPC);
  prompts.inputs.push_back("11");
  form->mnuStartingLevel->trigger();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "The starting level was not changed: No space left on device.");
  EXPECT_EQ(io.syncs(), 0u);
  EXPECT_EQ(fileNow()[kStartLevelOffset], 10);
}

// ---------------------------------------------------------------------------
// Read errors: what could not be read shows as 0 and must never be saved.

TEST_F(FaultyDisk, ALevelReadWithErrorsIsNeverSavedUntilALevelReadsCleanly) {
  const Bytes original = Image();
  io.failReadsAt({TileMapOffset(3) + 7, ObjectRecordOffset(3) + 40});
  openImage(original);
  ASSERT_TRUE(prompts.messages.empty()) << "level 1 reads cleanly";
  form->HScroll1->setValue(3);  // loads level 4

  EXPECT_EQ(form->Label1->text(), "Read error: level 4 was not read completely (Input/output error)");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "Read error");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Critical);
  EXPECT_EQ(prompts.messages[0].text,
            "Level 4 could not be read completely: 2 of its 530 bytes gave a read error "
            "(Input/output error) and show as 0.\n\nThis level will not be saved, so that those "
            "zeros cannot overwrite the bytes in the file. Load a level that reads without errors "
            "to save again.");
  EXPECT_EQ(form->session.level().LevelTiles[7], 0);

  // Neither into its own slot, nor, with the selector moved, into another.
  pressSave();
  EXPECT_EQ(form->Label1->text(), "Not saved: the level in memory was read with errors.");
  click(form->Check2, Qt::LeftButton, {4, 4});
  ASSERT_FALSE(form->Check2->isChecked());
  form->HScroll1->setValue(10);
  pressSave();
  EXPECT_EQ(form->Label1->text(), "Not saved: the level in memory was read with errors.");
  EXPECT_EQ(fileNow(), original);
  EXPECT_EQ(prompts.messages.size(), 1u);

  // A level that reads cleanly can be saved again.
  clickButton(form->Command2);
  EXPECT_EQ(prompts.messages.size(), 1u);
  pressSave();
  EXPECT_EQ(form->Label1->text(), "Saved!");
  EXPECT_EQ(fileNow(), original);
}

// ---------------------------------------------------------------------------
// A close that fails: after a save, what was saved may not be on the disk.

struct CloseCase {
  const char* name;
  bool saveFirst;
  bool quit;  // the window's close instead of "Close Rom"
};

class FailingClose : public FaultyDisk, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(FailingClose, IsReportedAndWarnsOfLostSavesWhenThereWereAny) {
  const CloseCase& c = GetParam();
  openImage(Image());
  if (c.saveFirst) {
    pressSave();
    ASSERT_EQ(form->Label1->text(), "Saved!");
  }
  io.failClose(EIO);
  if (c.quit) {
    prompts.answers = {MsgAnswer::Yes};
    form->close();
  } else {
    form->mnuCloseRom->trigger();
  }
  QApplication::processEvents();

  EXPECT_FALSE(form->session.rom().isOpen());
  EXPECT_EQ(io.closes(), 1u);
  EXPECT_EQ(form->Label1->text(), "Closing the ROM image failed: Input/output error");
  std::vector<QString> boxes;
  for (const auto& m : prompts.messages) {
    if (m.buttons == MsgButtons::Ok) boxes.push_back(m.text);
  }
  if (c.saveFirst) {
    EXPECT_EQ(boxes, std::vector<QString>{
                         "Closing the ROM image failed (Input/output error).\n\nThe levels saved "
                         "since it was opened may not have reached the disk: check the file before "
                         "you rely on it."});
  } else {
    EXPECT_EQ(boxes, std::vector<QString>{}) << "nothing was written that could be lost";
  }
  if (!c.quit) {
    EXPECT_FALSE(form->Command3->isEnabled());
  }
}

INSTANTIATE_TEST_SUITE_P(Closes, FailingClose,
                         ::testing::Values(CloseCase{"CloseRomAfterASave", true, false},
                                           CloseCase{"CloseRomWithNothingWritten", false, false},
                                           CloseCase{"QuitAfterASave", true, true},
                                           CloseCase{"QuitWithNothingWritten", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditingTest, ADeviceThatRefusesEveryWriteNeverShowsSaved) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ASSERT_TRUE(form->session.openImage("/dev/full").ok());
  form->RomLoaded();  // reads give zeros: a horizontal level of tile 0
  QApplication::processEvents();
  ASSERT_TRUE(form->session.level().loaded());
  pickTile(5);
  clickCell(Qt::LeftButton, 3, 3);
  pressSave();
  EXPECT_NE(form->Label1->text(), "Saved!");
  EXPECT_EQ(prompts.messages.size(), 1u);
  form->session.closeImage();
}

}  // namespace
}  // namespace trinket
