// The editor from the menu to the file: opening (and every way it fails),
// closing, reloading graphics, loading and saving levels, the automatic load,
// and the starting level.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <set>
#include <sys/stat.h>

#include "gui_support/editor_fixture.h"
#include "gui_support/scripted_file_dialog.h"
#include "platform/mouse_up_check_box.h"
#include "sample_image.h"
#include "support/faulty_io.h"
#include "support/privileges.h"

namespace trinket {
namespace {

using test::Bytes;
using test::Differences;
using test::EditorTest;
using test::Tamper;
using test::ImageBuilder;
using test::ScriptedFileDialog;
using test::TempFile;

// Drives the editor through its menu, buttons and scroll bar, then compares window, session and
// file with a copy of the image made beforehand. The fixture writes a sample image to a temporary
// file but leaves it closed, so a test can first change the file's contents, its mode or the
// automatic load setting. Opening goes through openThroughMenu, which queues the dialog's answer
// and triggers the menu action. Saves are judged by reading the file again and looking at which
// bytes differ from the copy, so a stray write shows up as well as a missing one.
class CommandsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    original = sample::MakeSampleImage();
    file = std::make_unique<TempFile>(original);
  }
  // "Open Rom..." answered with `path`, or cancelled.
  void openThroughMenu(const std::optional<std::string>& path) {
    // The answer is queued before the action is triggered, because the dialog is asked for it
    // while trigger() is still running.
    if (path) {
      dialog.choose(*path);
    } else {
      dialog.cancel();
    }
    form->mnuOpenrom->trigger();
    QApplication::processEvents();
  }
  bool romControlsEnabled() const {
    return form->Command1->isEnabled() && form->Command2->isEnabled() &&
           form->Command3->isEnabled() && form->HScroll1->isEnabled() &&
           form->mnuStuff->menuAction()->isEnabled();
  }
  // Not the negation of romControlsEnabled(): if some controls are on and others off, both return
  // false. A test that expects either state therefore also fails on a half-updated window.
  bool romControlsDisabled() const {
    return !form->Command1->isEnabled() && !form->Command2->isEnabled() &&
           !form->Command3->isEnabled() && !form->HScroll1->isEnabled() &&
           !form->mnuStuff->menuAction()->isEnabled();
  }
  ScriptedFileDialog dialog;
  Bytes original;
};

TEST_F(CommandsTest, FirstOpenCancelledChangesNothing) {
  openThroughMenu(std::nullopt);
  ASSERT_EQ(dialog.seen.size(), 1u);
  EXPECT_EQ(dialog.seen[0].title, "Open ROM...");
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_FALSE(form->session.rom().isOpen());
  EXPECT_TRUE(romControlsDisabled());
  // The label still has its initial text, so the cancelled open put no status or object name
  // there.
  EXPECT_EQ(form->Label1->text(), "Label1");
}

TEST_F(CommandsTest, OpenDecodesGraphicsLoadsTheLevelAndNamesTheObject) {
  openThroughMenu(file->path());
  ASSERT_TRUE(form->session.rom().isOpen());
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(romControlsEnabled());
  EXPECT_EQ(form->Command1->text(), "Reload GFX From Rom");
  EXPECT_EQ(form->Command2->text(), "Load Level 1");
  EXPECT_EQ(form->Command3->text(), "Save to Level 1");
  EXPECT_EQ(form->Label1->text(), "Player");
  // The sample's first level lies across: the canvas is drawn 32 cells by 15.
  ASSERT_EQ(original[ObjectRecordOffset(0)], 0);
  // 32 cells of 16 pixels make 512, and 15 rows of 16 make 240. The widget must have the same size
  // as the surface it shows.
  EXPECT_EQ(form->session.canvases().PicEditing.width(), 512);
  EXPECT_EQ(form->session.canvases().PicEditing.height(), 240);
  EXPECT_EQ(form->PicEditing->size(), QSize(512, 240));
  EXPECT_TRUE(std::equal(form->session.level().LevelTiles.begin(), form->session.level().LevelTiles.end(),
                         original.begin() + TileMapOffset(0)));
  // Byte 0 of the object record is the orientation and byte 1 the tune. Both serve directly as
  // list indexes.
  EXPECT_EQ(form->Combo1->currentIndex(), original[ObjectRecordOffset(0) + 1]);
  EXPECT_EQ(form->Combo2->currentIndex(), original[ObjectRecordOffset(0)]);
  EXPECT_FALSE(form->VScroll2->isVisible()) << "object 0 is a character";
  EXPECT_EQ(file->read(), original) << "opening writes nothing";
}

TEST_F(CommandsTest, OpenWithoutAutomaticLoadLeavesTheCanvasAlone) {
  form->Check2->setChecked(false);
  openThroughMenu(file->path());
  EXPECT_EQ(form->Command1->text(), "Reload GFX From Rom");
  EXPECT_EQ(form->Command3->text(), "Save to Level 1");
  // A row width of 0 is the state before any level is loaded. The 513 pixel width and the 0xFF8080
  // pixel below show that the canvas was neither resized nor drawn on, although the graphics were
  // decoded.
  EXPECT_EQ(form->session.level().RowWidth, 0);
  EXPECT_EQ(form->session.level().LevelTiles, LevelTileBuffer{});
  EXPECT_EQ(form->session.canvases().PicEditing.width(), 513);
  EXPECT_EQ(form->session.canvases().PicEditing.pixel(100, 100), 0xFF8080u);
}

TEST_F(CommandsTest, OpenWhileOpenShowsTheMessageAndKeepsTheImage) {
  openThroughMenu(file->path());
  TempFile other(ImageBuilder(kImageSize, 99).bytes());
  // Runs once with another file chosen and once with the dialog cancelled; the outcome must be the
  // same. Messages are cleared each round so that the count of one belongs to that round alone.
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>(other.path()), std::optional<std::string>()}) {
    prompts.messages.clear();
    openThroughMenu(answer);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "You already have a rom open.");
    EXPECT_EQ(prompts.messages[0].title, "Error");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(form->session.rom().path(), file->path());
    EXPECT_TRUE(romControlsEnabled());
  }
}

TEST_F(CommandsTest, CloseThenOpenAndCancelReopensThePreviousFile) {
  openThroughMenu(file->path());
  form->HScroll1->setValue(5);
  form->mnuCloseRom->trigger();
  EXPECT_FALSE(form->session.rom().isOpen());
  EXPECT_TRUE(romControlsDisabled());
  // Closing keeps the selector and the level in memory. The reopen below relies on the selector,
  // since its value decides which level is loaded: 5 gives level 6.
  EXPECT_EQ(form->HScroll1->value(), 5);
  const LevelTileBuffer kept = form->session.level().LevelTiles;
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), original.begin() + TileMapOffset(5)));

  Tamper(form->session.level().LevelTiles).fill(0);  // so that the reload shows
  openThroughMenu(std::nullopt);
  ASSERT_TRUE(form->session.rom().isOpen());
  EXPECT_EQ(form->session.rom().path(), file->path());
  EXPECT_EQ(dialog.seen.back().request.fileName, file->path()) << "the dialog starts on it";
  EXPECT_EQ(form->session.level().LevelTiles, kept) << "the same level number is loaded";
  EXPECT_EQ(form->Command2->text(), "Load Level 6");
}

TEST_F(CommandsTest, SaveIntoTheSameSlotWritesOnlyTheEditedBytes) {
  openThroughMenu(file->path());
  form->HScroll1->setValue(2);
  const int rowWidth = form->session.level().RowWidth;
  // Paint one cell with tile 0x3D: pick it in the palette, press on the map.
  click(form->PicTileBox, Qt::LeftButton, {18 * 13 + 3, 18 * 3 + 3});
  ASSERT_EQ(form->session.level().SelectedTile, 0x3D);
  // Column 1, row 2 of the map. The click below at 21, 37 falls in that cell, since 21 / 16 is 1
  // and 37 / 16 is 2.
  const int cell = 1 + rowWidth * 2;
  // Taken before painting. If the cell already held 0x3D, its byte cannot differ after the save,
  // so it is left out of the expected offsets.
  const bool alreadyThere = form->session.level().LevelTiles[cell] == 0x3D;
  click(form->PicEditing, Qt::LeftButton, {16 + 5, 32 + 5});
  // Move the player to column 4, row 3.
  form->VScroll1->setValue(0);
  click(form->PicSprite, Qt::LeftButton, {3, 3});
  click(form->PicEditing, Qt::LeftButton, {4 * 16 + 2, 3 * 16 + 2});
  // Next tune.
  const int tune = (form->Combo1->currentIndex() + 1) % 3;
  form->Combo1->setCurrentIndex(tune);

  clickButton(form->Command3);
  EXPECT_EQ(form->Label1->text(), "Saved!");
  const Bytes after = file->read();
  // The offsets allowed to change: the player's column and row and the tune. The check runs one
  // way only, as a byte that already had its new value does not show up as a difference; the
  // values themselves are compared afterwards.
  std::set<RomOffset> expected{ObjectRecordOffset(2) + 2, ObjectRecordOffset(2) + 3,
                               ObjectRecordOffset(2) + 1};
  if (!alreadyThere) expected.insert(TileMapOffset(2) + cell);
  const std::vector<RomOffset> diff = Differences(original, after);
  for (RomOffset o : diff) EXPECT_TRUE(expected.count(o)) << std::hex << o;
  EXPECT_EQ(after[TileMapOffset(2) + cell], 0x3D);
  EXPECT_EQ(after[ObjectRecordOffset(2) + 2], 4);
  EXPECT_EQ(after[ObjectRecordOffset(2) + 3], 3);
  EXPECT_EQ(after[ObjectRecordOffset(2) + 1], tune);
}

TEST_F(CommandsTest, SaveIntoAnotherSlotCopiesTheLevelThere) {
  openThroughMenu(file->path());
  form->HScroll1->setValue(3);
  // Must come before the selector moves to 40. With automatic loading still on, that move would
  // load slot 40 over the level that is to be copied.
  form->Check2->setChecked(false);
  const LevelTileBuffer tiles = form->session.level().LevelTiles;
  const LevelObjectBuffer objects = form->session.level().LevelObjects;
  form->HScroll1->setValue(40);
  EXPECT_EQ(form->session.level().LevelTiles, tiles) << "no automatic load";
  EXPECT_EQ(form->Command3->text(), "Save to Level 41");
  clickButton(form->Command3);
  EXPECT_EQ(form->Label1->text(), "Saved!");

  const Bytes after = file->read();
  // Every changed byte must lie in slot 40, which also shows that slot 3, where the level came
  // from, was left as it was.
  for (RomOffset o : Differences(original, after)) EXPECT_TRUE(test::SlotOffsets(40).count(o)) << std::hex << o;
  EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), after.begin() + TileMapOffset(40)));
  EXPECT_TRUE(std::equal(objects.begin(), objects.end(), after.begin() + ObjectRecordOffset(40)));
}

TEST_F(CommandsTest, ChangingTheOrientationIsSavedButTheViewKeepsItsLayout) {
  openThroughMenu(file->path());
  ASSERT_EQ(form->Combo2->currentIndex(), 0) << "level 1 of the sample is horizontal";
  form->Combo2->setCurrentIndex(1);
  clickButton(form->Command3);
  EXPECT_EQ(file->read()[ObjectRecordOffset(0)], 1);
  EXPECT_EQ(form->session.level().LevelObjects[kOrientationByte], 1);
  // Choosing an orientation changes the byte in memory but not the row width, which still
  // describes how the canvas is laid out. Only the load below, reading back the saved 1, switches
  // it from 32 to 16.
  EXPECT_EQ(form->session.level().RowWidth, 32);
  clickButton(form->Command2);
  EXPECT_EQ(form->session.level().RowWidth, 16);
}

TEST_F(CommandsTest, PageUpLoadsTheNextLevel) {
  openThroughMenu(file->path());
  // Puts the focus on the palette first, so the key has to work while a widget other than the
  // level selector has it.
  form->PicTileBox->setFocus();
  key(Qt::Key_PageUp);
  EXPECT_EQ(form->HScroll1->value(), 1);
  EXPECT_TRUE(std::equal(form->session.level().LevelTiles.begin(), form->session.level().LevelTiles.end(),
                         original.begin() + TileMapOffset(1)));
  EXPECT_EQ(form->Command2->text(), "Load Level 2");
}

TEST_F(CommandsTest, ReloadRebuildsTheStripsButNotTheCanvas) {
  openThroughMenu(file->path());
  // Copies rather than references, because the loop below clears the originals and these are what
  // the rebuilt strips are compared with.
  const Surface tiles = form->session.canvases().PicTiles;
  const Surface palette = form->session.canvases().PicTileBox;
  for (Surface* s : {&Tamper(form->session.canvases().PicEditing), &Tamper(form->session.canvases().PicTiles),
                     &Tamper(form->session.canvases().PicTileBox)}) {
    s->clear();
  }
  clickButton(form->Command1);
  EXPECT_EQ(form->Command1->text(), "Reload GFX From Rom");
  EXPECT_TRUE(blockEquals(form->session.canvases().PicTiles, 0, 0, tiles.width(), tiles.height(), tiles, 0, 0));
  EXPECT_TRUE(blockEquals(form->session.canvases().PicTileBox, 0, 0, palette.width(), palette.height(), palette, 0, 0));
  // The level is not drawn again: the canvas stays cleared.
  const Surface& canvas = Tamper(form->session.canvases().PicEditing);
  EXPECT_TRUE(blockEquals(canvas, 0, 0, canvas.width(), canvas.height(),
                          Surface(canvas.width(), canvas.height(), 0xFF8080), 0, 0));
  EXPECT_EQ(file->read(), original);
}

TEST_F(CommandsTest, UnknownTuneAndOrientationBytesGoBackUnchanged) {
  // Orientation 7 and tune 200 have no entry in the lists, so both show no selection (-1). Saving
  // must not turn that -1 into a byte; the unchanged file proves that the values from the image
  // were kept.
  file->write(ImageBuilder(kImageSize, 4).set(ObjectRecordOffset(0), {7, 200}).bytes());
  const Bytes before = file->read();
  openThroughMenu(file->path());
  EXPECT_EQ(form->Combo1->currentIndex(), -1);
  EXPECT_EQ(form->Combo2->currentIndex(), -1);
  EXPECT_EQ(form->session.level().RowWidth, 16) << "any orientation but 0 is vertical";
  clickButton(form->Command3);
  EXPECT_EQ(form->Label1->text(), "Saved!");
  EXPECT_EQ(file->read(), before);
}

TEST_F(CommandsTest, SaveBeforeAnyLoadWritesNothing) {
  // With automatic loading off, opening brings no level into memory. A save that went ahead would
  // write an empty buffer over level 1.
  form->Check2->setChecked(false);
  openThroughMenu(file->path());
  clickButton(form->Command3);
  EXPECT_EQ(file->read(), original);
  EXPECT_EQ(form->Label1->text(), "Not saved: no level has been loaded yet.");
}

TEST_F(CommandsTest, SaveToAReadOnlyImageSaysItFailed) {
  ASSERT_EQ(::chmod(file->path().c_str(), 0444), 0);
  // Root can write to a file whatever its mode says, so the test gives up that privilege before
  // the open. The object has to live until the save has been tried.
  test::WithoutFileOverride unprivileged;
  openThroughMenu(file->path());
  ASSERT_TRUE(form->session.rom().isReadOnly());
  clickButton(form->Command3);
  EXPECT_NE(form->Label1->text(), "Saved!");
  EXPECT_TRUE(form->Label1->text().startsWith("Not saved"));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("was not saved")) << prompts.messages[0].text.toStdString();
  EXPECT_TRUE(prompts.messages[0].text.contains("read-only"));
  EXPECT_EQ(file->read(), original);
}

TEST(CommandsPartialWrite, ASaveThatFailsPartWaySaysSoAndWhere) {
  test::ScriptedPrompts prompts;
  test::FaultyIo io;
  io.failWritesFrom(101);  // a disk that fills up after 100 bytes
  // Built without the fixture, since this form needs the faulty I/O. The prompts and the I/O
  // object are declared first so that they outlive the form using them.
  Form1 form(prompts, io);
  TempFile file(sample::MakeSampleImage());
  ASSERT_TRUE(form.session.openImage(file.path()).ok());
  // The session was opened directly and not from the menu, so the window's own step after an open
  // is called by hand.
  form.RomLoaded();
  form.Command3_Click();
  EXPECT_NE(form.Label1->text(), "Saved!");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("not saved completely"));
  // 0x74 is 116, or 100 bytes past offset 16. The number thus depends on where the save starts
  // writing as well as on the limit of 100 bytes, and changing either means changing it here.
  EXPECT_TRUE(prompts.messages[0].text.contains("0x74")) << prompts.messages[0].text.toStdString();
  EXPECT_TRUE(prompts.messages[0].text.contains("No space left on device"));
}

struct StartCase {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* answer;  // nullptr: Cancel
  int written;         // -1: nothing written
};

class StartingLevel : public CommandsTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartingLevel, AnswersAreTakenOrIgnoredSilently) {
  // Replaces the sample before the open, so that the prompt has a known current level, 3, to show
  // and to offer as default.
  file->write(ImageBuilder(kImageSize, 6).startLevel(3).bytes());
  const Bytes before = file->read();
  openThroughMenu(file->path());
  const StartCase& c = GetParam();
  // For Cancel nothing is queued. An empty answer is a case of its own and is queued as an empty
  // string.
  if (c.answer != nullptr) prompts.inputs.push_back(c.answer);
  form->mnuStartingLevel->trigger();

  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].prompt, "Which level should you start on? Currently: 3");
  EXPECT_EQ(prompts.asked[0].title, "Starting Level");
  EXPECT_EQ(prompts.asked[0].defaultAnswer, "3");
  EXPECT_TRUE(prompts.messages.empty());
  const Bytes after = file->read();
  if (c.written < 0) {
    EXPECT_EQ(after, before);
  } else {
    // The level is stored in one byte, so a taken answer changes exactly one, or none when the
    // answer is the 3 already there.
    EXPECT_EQ(Differences(before, after).size(), c.written == 3 ? 0u : 1u);
    EXPECT_EQ(after[kStartLevelOffset], c.written);
  }
}

// The edges of what is accepted: 255 is the largest value a byte holds and 256 is ignored. Spaces
// and a plus sign are allowed, and fractions are rounded with halves going up, so 2.5 gives 3
// where rounding to even would give 2. Hex and exponent forms are ignored even though 16 and 100
// would fit. The twenty-digit number is beyond 64 bits, so it must not wrap round into range.
INSTANTIATE_TEST_SUITE_P(
    Answers, StartingLevel,
    ::testing::Values(StartCase{"Twelve", "12", 12}, StartCase{"Zero", "0", 0},
                      StartCase{"Max", "255", 255}, StartCase{"Spaces", "  7 ", 7},
                      StartCase{"Fraction", "4.4", 4}, StartCase{"HalfRoundsUp", "2.5", 3},
                      StartCase{"Plus", "+9", 9}, StartCase{"Unchanged", "3", 3},
                      StartCase{"TooBig", "256", -1}, StartCase{"Negative", "-1", -1},
                      StartCase{"Word", "ten", -1}, StartCase{"Empty", "", -1},
                      StartCase{"Cancel", nullptr, -1}, StartCase{"Hex", "0x10", -1},
                      StartCase{"Exponent", "1e2", -1}, StartCase{"Huge", "99999999999999999999", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, AFailedStartingLevelWriteIsReported) {
  ASSERT_EQ(::chmod(file->path().c_str(), 0444), 0);
  test::WithoutFileOverride unprivileged;
  openThroughMenu(file->path());
  // A valid answer, so the read-only file is the only thing that can stop the write. Unlike an
  // answer that is ignored, this failure has to produce a message.
  prompts.inputs.push_back("12");
  form->mnuStartingLevel->trigger();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("not changed"));
  EXPECT_EQ(file->read(), original);
}

}  // namespace
}  // namespace trinket
