// The window at start-up, its enable rule, the level selector's captions,
// Page Up and Page Down, the question before quitting or logging off, and
// its teardown.
#include <QAction>
#include <filesystem>
#include <functional>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>

#include "gui_support/editor_fixture.h"
#include "gui_support/scripted_file_dialog.h"
#include "platform/mouse_up_check_box.h"
#include "platform/shape.h"
#include "sample_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;

// Nothing is added here: form, prompts, file and helpers such as key, click and openImage come
// from EditorTest. GoogleTest builds a new fixture object for each test, so no test may count on
// what another did to the fixture.
class WindowTest : public EditorTest {};

TEST_F(WindowTest, StartsWithEveryControlAtItsPlace) {
  EXPECT_EQ(form->windowTitle(), "Trinket");
  EXPECT_EQ(form->client->size(), QSize(581, 588));
  // The client area begins right under the menu bar, whatever height the platform style gives that
  // bar. The geometries below are relative to the client, so they hold for every style.
  EXPECT_EQ(form->client->y(), form->menuBar()->height());

  struct Place {
    const char* name;
    QWidget* widget;
    QRect geometry;
    bool visible;
  };
  // Each rectangle is x, y, width, height in client coordinates. PicTileBox at 280 with width 289
  // ends at 569, and Shape2 at 272 with width 305 ends at 577, which leaves a margin of 8 on both
  // sides. Moving a frame therefore means moving the canvas in it by the same amount.
  const Place places[] = {
      {"Shape1", form->Shape1, {0, 0, 529, 257}, true},
      {"PicEditing", form->PicEditing, {8, 8, 513, 241}, true},
      {"Check1", form->Check1, {0, 256, 89, 17}, true},
      {"Command1", form->Command1, {0, 288, 201, 33}, true},
      {"Command2", form->Command2, {0, 328, 201, 33}, true},
      {"Command3", form->Command3, {0, 368, 201, 33}, true},
      {"HScroll1", form->HScroll1, {0, 408, 233, 25}, true},
      {"Combo1", form->Combo1, {8, 440, 137, 21}, true},
      {"Combo2", form->Combo2, {8, 464, 137, 21}, true},
      {"Check2", form->Check2, {8, 536, 113, 25}, true},
      {"PicTiles", form->PicTiles, {208, 264, 256, 16}, false},
      {"PicSprites", form->PicSprites, {208, 280, 16, 16}, false},
      {"VScroll1", form->VScroll1, {232, 264, 17, 153}, true},
      {"VScroll2", form->VScroll2, {248, 264, 17, 153}, true},
      {"PicSprite", form->PicSprite, {208, 336, 17, 17}, true},
      {"Shape2", form->Shape2, {272, 256, 305, 305}, true},
      {"PicTileBox", form->PicTileBox, {280, 264, 289, 289}, true},
      {"PicTile", form->PicTile, {552, 240, 17, 17}, true},
      {"Label1", form->Label1, {8, 568, 569, 17}, true},
  };
  for (const Place& p : places) {
    EXPECT_EQ(p.widget->geometry(), p.geometry) << p.name;
    // QWidget::isVisible() is true only when every ancestor is shown as well, so the rows marked
    // true also need the window itself to be on screen.
    EXPECT_EQ(p.widget->isVisible(), p.visible) << p.name;
    // geometry() is measured from the parent, so the numbers above mean what they say only while
    // each control is a direct child of the client.
    EXPECT_EQ(p.widget->parentWidget(), form->client) << p.name;
  }
  // The frames lie beneath everything else.
  EXPECT_EQ(form->client->children().indexOf(form->Shape1), 0);
  // Qt keeps child widgets in stacking order with the lowest first, so the indexes 0 and 1 put
  // both frames below the controls drawn over them.
  EXPECT_EQ(form->client->children().indexOf(form->Shape2), 1);
}

TEST_F(WindowTest, StartsWithTheDesignContentAndState) {
  EXPECT_EQ(form->Label1->text(), "Label1");
  EXPECT_EQ(form->Check1->text(), "Show Sprites");
  EXPECT_TRUE(form->Check1->isChecked());
  EXPECT_EQ(form->Check2->text(), "Automatically Load Levels");
  EXPECT_TRUE(form->Check2->isChecked());
  EXPECT_EQ(form->Command1->text(), "Reload Graphics From Rom");
  EXPECT_EQ(form->Command2->text(), "Load Level 1");
  EXPECT_EQ(form->Command3->text(), "Save Level");
  for (QWidget* w : std::initializer_list<QWidget*>{form->Command1, form->Command2, form->Command3,
                                                    form->HScroll1}) {
    EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
  }
  // A QMenu is switched on and off through its menuAction(), the entry in the menu bar, which is
  // why the menu is not in the list of widgets above.
  EXPECT_FALSE(form->mnuStuff->menuAction()->isEnabled());
  for (QWidget* w : std::initializer_list<QWidget*>{form->PicEditing, form->PicTileBox,
                                                    form->VScroll1, form->VScroll2, form->PicSprite,
                                                    form->Check1, form->Check2, form->Combo1,
                                                    form->Combo2}) {
    EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
  }

  EXPECT_EQ(form->HScroll1->minimum(), 0);
  // The selector counts levels from 0 while the captions count from 1: value 0 goes with "Load
  // Level 1" and the maximum 63 with "Load Level 64".
  EXPECT_EQ(form->HScroll1->maximum(), 63);
  EXPECT_EQ(form->HScroll1->value(), 0);
  EXPECT_EQ(form->VScroll1->maximum(), 19);
  EXPECT_EQ(form->VScroll2->maximum(), 9);
  for (QScrollBar* bar : {form->HScroll1, form->VScroll1, form->VScroll2}) {
    EXPECT_EQ(bar->singleStep(), 1);
    // Qt's own default page step is 10. With 1, a click in the trough moves a bar by a single
    // level or row, just as an arrow does.
    EXPECT_EQ(bar->pageStep(), 1);
  }

  // An index of -1 means that nothing is chosen although the items are there. A plain QComboBox
  // picks its first item by itself when it is filled, so the selection has to be kept empty on
  // purpose.
  EXPECT_EQ(form->Combo1->currentIndex(), -1);
  EXPECT_EQ(form->Combo2->currentIndex(), -1);
  EXPECT_FALSE(form->Combo1->isEditable());
  const QStringList tunes{"0: Tune 1 - Blue/Brown", "1: Tune 2 - Green/Blue/Purple",
                          "2: Tune 3 - Brown/Grey"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(form->Combo1->itemText(i), tunes[i]);
  EXPECT_EQ(form->Combo2->itemText(0), "0: Horizontal");
  EXPECT_EQ(form->Combo2->itemText(1), "1: Vertical");

  // Colours of the frames (the canvases' are the canvases' own test).
  EXPECT_EQ(form->Shape1->fillColor(), QColor(0xFFC0C0));
  // This QColor constructor reads 0xRRGGBB and ignores the alpha byte: 0xFF8080 is an opaque
  // colour with red 255, green 128 and blue 128.
  EXPECT_EQ(form->Shape1->borderColor(), QColor(0xFF8080));
  EXPECT_EQ(form->Shape2->fillColor(), QColor(0xC0C0FF));
  EXPECT_EQ(form->Shape2->borderColor(), QColor(0x8080FF));
  // The check box takes the fill of Shape1 as its background because the two overlap: it starts at
  // y 256, the last row of a frame that is 257 high.
  EXPECT_EQ(form->Check1->palette().color(QPalette::Window), QColor(0xFFC0C0));
  EXPECT_EQ(form->session.level().RowWidth, 0);
  EXPECT_EQ(form->session.level().SelectedTile, 0);
}

TEST_F(WindowTest, MenusHoldTheirItemsWithShortcutsOnlyForUndoAndRedo) {
  const QList<QAction*> bar = form->menuBar()->actions();
  // An assertion, not an expectation: the indexes 0 to 6 below would run past the end of a shorter
  // list.
  ASSERT_EQ(bar.size(), 7);
  EXPECT_EQ(bar[0]->text(), "File");
  EXPECT_EQ(bar[1]->text(), "Edit");
  EXPECT_EQ(bar[2]->text(), "ROM Settings");
  EXPECT_EQ(bar[3]->text(), "Test");  // its own test: test_play_test.cpp
  EXPECT_EQ(bar[4]->text(), "Tools");  // Tools and View: editing_tools_test.cpp
  EXPECT_EQ(bar[5]->text(), "View");
  EXPECT_EQ(bar[6]->text(), "Scripts");  // its own test: tests/script/scripts_menu_test.cpp
  // Undo and Redo come first; the cell commands follow them.
  QList<QAction*> edit = form->mnuEdit->actions();
  ASSERT_GE(edit.size(), 2);
  QStringList commands;
  for (QAction* a : edit.mid(2)) {
    // toString() gives the portable form of the shortcut, so the text does not depend on the
    // language of the desktop. An item without a shortcut keeps the blank that joins the two
    // parts, hence the trailing space in "Replace Tile... ".
    if (!a->isSeparator()) commands.append(a->text() + " " + a->shortcut().toString());
  }
  EXPECT_EQ(commands, (QStringList{"Cut Ctrl+X", "Copy Ctrl+C", "Paste Ctrl+V", "Delete Del", "Select All Ctrl+A",
                                   "Select None Ctrl+Shift+A", "Replace Tile... "}));
  edit = edit.mid(0, 2);
  EXPECT_EQ(edit[0]->text(), "Undo");
  EXPECT_EQ(edit[1]->text(), "Redo");
  EXPECT_EQ(edit[0]->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Z")});
  // The order of the list matters: Qt treats the first entry as the primary shortcut, the one that
  // shortcut() returns.
  EXPECT_EQ(edit[1]->shortcuts(),
            (QList<QKeySequence>{QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}));
  // Nothing to undo or redo in a new window.
  EXPECT_FALSE(edit[0]->isEnabled());
  EXPECT_FALSE(edit[1]->isEnabled());
  const QList<QAction*> file = form->mnuFile->actions();
  ASSERT_EQ(file.size(), 3);
  EXPECT_EQ(file[0]->text(), "Open Rom...");
  EXPECT_EQ(file[1]->text(), "Close Rom");
  EXPECT_EQ(file[2]->text(), "Exit");
  ASSERT_EQ(form->mnuStuff->actions().size(), 1);
  EXPECT_EQ(form->mnuStuff->actions()[0]->text(), "Starting Level");
  // "Starting Level" reports itself enabled even though its menu is disabled at start-up. The
  // enable rule works on the menu's own action and leaves the items in it alone.
  for (QAction* a : file + form->mnuStuff->actions()) {
    EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  }
}

TEST_F(WindowTest, TabWalksTheFocusOrder) {
  // No image is opened here. The four controls that start disabled are switched on by hand, so
  // that the walk meets all 14 stops.
  form->Command1->setEnabled(true);  // a disabled control takes no focus
  form->Command2->setEnabled(true);
  form->Command3->setEnabled(true);
  form->HScroll1->setEnabled(true);
  QWidget* order[] = {form->Command1, form->PicTile, form->PicTileBox, form->Command2,
                      form->PicEditing, form->HScroll1, form->Command3, form->PicSprite,
                      form->VScroll1, form->Check1, form->VScroll2, form->Combo1,
                      form->Combo2, form->Check2};
  form->Command1->setFocus();
  QApplication::processEvents();
  // The focus already stands on order[0], so the first Tab must reach order[1]. Each step goes on
  // from the last one, so a single wrong stop also shifts the steps after it.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i]) << "step " << i;
  }
}

TEST_F(WindowTest, OpeningEnablesExactlyTheFiveRomControlsAndClosingDisablesThem) {
  // The list has four widgets; the fifth control of the test's name is the menu mnuStuff, which
  // expectState checks through its action.
  const std::initializer_list<QWidget*> five{form->Command1, form->Command2, form->Command3,
                                             form->HScroll1};
  // Controls that work with or without an image.
  const std::initializer_list<QWidget*> always{form->PicEditing, form->PicTileBox, form->PicSprite,
                                               form->VScroll1, form->Check1, form->Check2,
                                               form->Combo1, form->Combo2};
  auto expectState = [&](bool open, const char* when) {
    for (QWidget* w : five) EXPECT_EQ(w->isEnabled(), open) << when << ": " << w->objectName().toStdString();
    EXPECT_EQ(form->mnuStuff->menuAction()->isEnabled(), open) << when;
    for (QWidget* w : always) EXPECT_TRUE(w->isEnabled()) << when;
    for (QAction* a : form->mnuFile->actions()) EXPECT_TRUE(a->isEnabled()) << when;
    EXPECT_TRUE(form->mnuFile->menuAction()->isEnabled()) << when;
  };
  expectState(false, "at start-up");

  file = std::make_unique<test::TempFile>(sample::MakeSampleImage());
  test::ScriptedFileDialog dialog;
  // The answer has to be in place before the menu item is triggered: trigger() runs the handler at
  // once, and the image is expected to be open as soon as it returns.
  dialog.choose(file->path());
  form->mnuOpenrom->trigger();
  ASSERT_TRUE(form->session.rom().isOpen());
  expectState(true, "after Open Rom...");
  // A disabled control takes no clicks: now the load button loads.
  test::Tamper(form->session.level().LevelTiles).fill(0);
  // The buffer was just filled with zeros, so a difference from an empty buffer shows that the
  // click loaded something. This needs a sample level with at least one tile that is not 0.
  clickButton(form->Command2);
  EXPECT_NE(form->session.level().LevelTiles, LevelTileBuffer{});

  form->mnuCloseRom->trigger();
  expectState(false, "after Close Rom");
  // The same marker works the other way round here: if the click still reached the button, a load
  // would put other tiles over the zeros.
  test::Tamper(form->session.level().LevelTiles).fill(0);
  clickButton(form->Command2);
  EXPECT_EQ(form->session.level().LevelTiles, LevelTileBuffer{}) << "the load button takes no click";
}

TEST_F(WindowTest, SelectorCaptionsFollowTheThumbAndTheValue) {
  form->Check2->setChecked(false);  // captions only, no level loads
  form->RomEnabled();
  // While the slider is held down, a new position moves the thumb without changing the value,
  // provided that tracking is off. The captions must therefore follow the position during a drag,
  // not the value.
  form->HScroll1->setSliderDown(true);
  form->HScroll1->setSliderPosition(9);  // a drag: the scroll event
  EXPECT_EQ(form->Command2->text(), "Load Level 10");
  EXPECT_EQ(form->Command3->text(), "Save to Level 10");
  EXPECT_EQ(form->HScroll1->value(), 0) << "the value changes only when the drag ends";
  // Letting go makes Qt take the thumb's position over as the value, so 9 arrives here without a
  // call to setValue.
  form->HScroll1->setSliderDown(false);
  EXPECT_EQ(form->HScroll1->value(), 9);
  // Setting the value without a drag is the second way to the captions, tried at the upper end of
  // the range: 63 + 1 gives level 64.
  form->HScroll1->setValue(63);
  EXPECT_EQ(form->Command2->text(), "Load Level 64");
  EXPECT_EQ(form->Command3->text(), "Save to Level 64");
}

// Level L's tile map holds L in every cell, so the canvas tells which level
// was loaded last.
Bytes LevelNumberImage() {
  ImageBuilder image(kImageSize, 3);
  for (int level = 0; level < kLevelCount; ++level) {
    // The value is the index counted from 0, so the level shown as "Level 5" is full of 4s. After
    // a load, LevelTiles[0] can be compared with the selector's value directly.
    LevelTileBuffer tiles;
    tiles.fill(static_cast<std::uint8_t>(level));
    image.levelTiles(level, tiles);
    image.levelObjects(level, LevelObjectBuffer{});
  }
  return image.bytes();
}

// from and to are selector values counted from 0. A row where both are equal says that the key
// must change nothing, and so must not load either. The name becomes part of the test's name.
struct PageCase {
  const char* name;
  Qt::Key key;
  int from;
  int to;
};

class PageKeys : public EditorTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageKeys, StepTheSelectorAndLoadTheLevel) {
  const PageCase& c = GetParam();
  openImage(LevelNumberImage());
  // With automatic loading on, this line can load a level itself. The marker must be written after
  // it, or that load would wipe the marker out before the key is pressed.
  form->HScroll1->setValue(c.from);
  // A focused QScrollBar answers the page keys itself. Giving VScroll1 the focus shows that the
  // window takes the key first, since otherwise this bar could move away from 0.
  form->VScroll1->setFocus();
  QApplication::processEvents();
  // 0xEE is 238, beyond the highest level index of 63, so no load from this image can leave the
  // same value in the cell.
  test::Tamper(form->session.level().LevelTiles).fill(0xEE);  // tells whether a load ran

  key(c.key);

  EXPECT_EQ(form->HScroll1->value(), c.to);
  EXPECT_TRUE(form->HScroll1->isEnabled());
  EXPECT_EQ(form->Command2->text(), QStringLiteral("Load Level %1").arg(c.to + 1));
  EXPECT_EQ(form->Command3->text(), QStringLiteral("Save to Level %1").arg(c.to + 1));
  // For DownFromTen the selector goes from 10 to 9, the caption reads "Load Level 10", and the
  // first cell holds 9. For UpAtTheEnd nothing moves, and the cell still holds 0xEE.
  const int expectedTile = c.from == c.to ? 0xEE : c.to;  // no change, no load
  EXPECT_EQ(form->session.level().LevelTiles[0], expectedTile);
  EXPECT_EQ(form->VScroll1->value(), 0) << "the focused control does not see the key too";
}

// Page Up goes to the higher level number and Page Down to the lower. The two end cases show that
// the selector stops at 63 and at 0 and does not wrap round. GoogleTest accepts only letters,
// digits and underscores in the generated names, so the case names have no blanks.
INSTANTIATE_TEST_SUITE_P(Keys, PageKeys,
                         ::testing::Values(PageCase{"UpFromZero", Qt::Key_PageUp, 0, 1},
                                           PageCase{"UpAtTheEnd", Qt::Key_PageUp, 63, 63},
                                           PageCase{"DownFromTen", Qt::Key_PageDown, 10, 9},
                                           PageCase{"DownAtZero", Qt::Key_PageDown, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, PageKeysWithNoImageOpenDoNothing) {
  form->PicTileBox->setFocus();
  QApplication::processEvents();
  // Key_A stands for a key that has no meaning for the selector. PicTileBox can hold the focus
  // because it is enabled without an image, so the keys do reach the window.
  for (Qt::Key k : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_A}) {
    key(k);
    EXPECT_FALSE(form->HScroll1->isEnabled());
    EXPECT_EQ(form->HScroll1->value(), 0);
  }
  EXPECT_EQ(form->Label1->text(), "Label1");
}

TEST_F(WindowTest, PageUpKeepsTheFocusOnTheSelector) {
  openImage(LevelNumberImage());
  form->HScroll1->setFocus();
  QApplication::processEvents();
  key(Qt::Key_PageUp);
  // Exactly 1, not 2: the window and the focused selector must not both act on the same key press.
  EXPECT_EQ(form->HScroll1->value(), 1);
  // Qt takes the focus away from a widget that gets disabled, so switching the selector off even
  // briefly during a load would fail here.
  EXPECT_TRUE(form->HScroll1->hasFocus());
}

struct QuitCase {
  const char* name;
  // A plain function pointer is enough, because the lambdas in the table capture nothing and get
  // the window as their argument.
  void (*close)(Form1&);
};

class Quit : public EditorTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(Quit, NoKeepsEverythingAndYesClosesTheImageAndTheWindow) {
  openImage(LevelNumberImage());
  prompts.answers = {MsgAnswer::No};
  GetParam().close(*form);
  QApplication::processEvents();
  // One message, by either way out: a menu item that asks and then closes the window must not make
  // the close ask again.
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Are you sure you want to quit?");
  EXPECT_EQ(prompts.messages[0].title, "Exit");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Question);
  EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->session.rom().isOpen());

  prompts.answers = {MsgAnswer::Yes};
  // The same window is closed a second time, which shows that an answer of No leaves nothing
  // behind: the question comes again and the count goes to 2.
  GetParam().close(*form);
  QApplication::processEvents();
  EXPECT_EQ(prompts.messages.size(), 2u);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->session.rom().isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, Quit,
    ::testing::Values(QuitCase{"ExitMenu", [](Form1& f) { f.mnuExit->trigger(); }},
                      QuitCase{"CloseButton", [](Form1& f) { f.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, QuitWithNoImageOpenEndsWithoutError) {
  // The answer is laid ready in case the question is put. The test does not count messages here;
  // it checks that the window goes away with no image to close.
  prompts.answers = {MsgAnswer::Yes};
  form->mnuExit->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
}

bool RomControlsEnabled(const Form1& f) {
  return f.Command1->isEnabled() && f.Command2->isEnabled() && f.Command3->isEnabled() &&
         f.HScroll1->isEnabled() && f.mnuStuff->menuAction()->isEnabled();
}
// This is not the negation of RomControlsEnabled: with four controls on and one off, both
// functions return false. Each one demands that all five agree, so a half-switched window fails
// either check.
bool RomControlsDisabled(const Form1& f) {
  return !f.Command1->isEnabled() && !f.Command2->isEnabled() && !f.Command3->isEnabled() &&
         !f.HScroll1->isEnabled() && !f.mnuStuff->menuAction()->isEnabled();
}

TEST_F(WindowTest, LoggingOffAsksAndNoKeepsTheImage) {
  openImage(LevelNumberImage());
  prompts.answers = {MsgAnswer::No};
  // The handler is called directly, without a real logout. Its result says whether the logout may
  // go on: false after No, true after Yes.
  EXPECT_FALSE(form->Session_CommitData()) << "the logout is cancelled";
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Are you sure you want to quit?");
  EXPECT_TRUE(form->session.rom().isOpen());
  EXPECT_TRUE(RomControlsEnabled(*form));
}

TEST_F(WindowTest, ALogoutSaidYesToLeavesTheWindowAsCloseRomDoes) {
  openImage(LevelNumberImage());
  // Automatic loading is on, so this brings in the level filled with 4s. That is the value
  // expected further down, when the image is closed but its level is still shown.
  form->HScroll1->setValue(4);
  prompts.answers = {MsgAnswer::Yes};
  EXPECT_TRUE(form->Session_CommitData());
  // Another program may still cancel the logout: the window then goes on
  // with no image and none of the commands that need one.
  EXPECT_FALSE(form->session.rom().isOpen());
  EXPECT_TRUE(RomControlsDisabled(*form));
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->session.level().LevelTiles[0], 4) << "the level stays on view, as after Close Rom";
  // The selector could still rise from 4 to 63, so a value that stays at 4 shows that the key is
  // ignored without an image, not that an end was reached.
  key(Qt::Key_PageUp);
  EXPECT_EQ(form->HScroll1->value(), 4);

  // When the session goes on to close the window, the question is not asked
  // a second time.
  form->close();
  QApplication::processEvents();
  // Still the one message from Session_CommitData: the Yes given there also covers the close that
  // follows.
  EXPECT_EQ(prompts.messages.size(), 1u);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowTest, AfterACancelledLogoutANewImageMakesQuittingAskAgain) {
  openImage(LevelNumberImage());
  prompts.answers = {MsgAnswer::Yes};
  ASSERT_TRUE(form->Session_CommitData());
  // Opening an image must take back the Yes given to the logout. If it stayed in force, the close
  // below would shut the window without a question.
  openImage(LevelNumberImage());
  EXPECT_TRUE(RomControlsEnabled(*form));
  prompts.answers = {MsgAnswer::No};
  form->close();
  QApplication::processEvents();
  // One message came from the logout and one from the close. The No to the second keeps the window
  // and the new image.
  EXPECT_EQ(prompts.messages.size(), 2u);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->session.rom().isOpen());
}

// The picture boxes show the window's canvases; destroying the window must
// let go of them before the canvases go, even with paints still pending.
TEST(WindowTeardown, AWindowWithPendingPaintsIsDestroyedCleanly) {
  // The prompts and the file stand outside the loop, so they outlive both windows built in it.
  test::ScriptedPrompts prompts;
  test::TempFile file(sample::MakeSampleImage());
  // The shown window has repaints waiting when it is destroyed. The hidden one covers a window
  // that was never on screen, where QWidget::update() queues nothing.
  for (bool shown : {true, false}) {
    auto form = std::make_unique<Form1>(prompts);
    if (shown) {
      form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), test::kWindowWaitMs));
    }
    ASSERT_TRUE(form->session.openImage(file.path()).ok());
    form->RomLoaded();  // draws every canvas; their repaints are queued, not done
    test::Tamper(form->session.canvases().PicEditing).setPixel(3, 3, 0x123456);
    form->PicEditing->update();
    // The window must go before any events are processed. Running the event loop first would carry
    // out the repaints, and nothing would be pending at the teardown.
    form.reset();
    QApplication::processEvents();  // the queued repaints find nobody
  }
}

}  // namespace
}  // namespace trinket

namespace trinket {
namespace {

// The title names the open image and marks unsaved edits as the desktop
// does; the save button's tooltip names the slot the level came from.
TEST_F(WindowTest, TheTitleAndTheSaveButtonSayWhereTheEditsAre) {
  openImage(sample::MakeSampleImage());
  const QString name = QString::fromStdString(std::filesystem::path(file->path()).filename().string());
  // The steps build on each other in one window: each row states what the title and tooltip must
  // show after its own action and all those before it.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool star;
    const char* tooltip;  // its start, or "" for none
  };
  const auto paint = [this] {
    // One more than the tile now in the cell, so the click is sure to change it; painting the same
    // tile would be no edit. The remainder keeps the number in a byte: 255 gives 0.
    pickTile((form->session.level().LevelTiles[3] + 1) % 256);
    // x = 3 * 16 + 8 = 56 and y = 8 is the middle of the fourth 16-pixel cell in the top row, the
    // cell with index 3 read above.
    click(form->PicEditing, Qt::LeftButton, {3 * 16 + 8, 8});
  };
  // An undo after the save sets the star again, because the level in memory then differs from the
  // one just written. Selector value 4 appears in the tooltip as level 5.
  const Step steps[] = {
      {"opened", [] {}, false, "The level in memory was loaded from level 1"},
      {"painted", paint, true, "The level in memory was loaded from level 1 and has unsaved edits"},
      {"saved", [this] { clickButton(form->Command3); }, false, "The level in memory was loaded from level 1"},
      {"undone after the save", [this] { form->mnuUndo->trigger(); }, true, "The level in memory was loaded"},
      {"another level loaded", [this] { form->HScroll1->setValue(4); }, false,
       "The level in memory was loaded from level 5"},
      {"painted again", paint, true, "The level in memory was loaded from level 5 and"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    // The star follows the file name directly, before the dash: an edited a.bin reads "a.bin* —
    // Trinket".
    EXPECT_EQ(form->windowTitle(), name + (s.star ? "*" : "") + QStringLiteral(" — Trinket"));
    EXPECT_TRUE(form->Command3->toolTip().startsWith(s.tooltip)) << form->Command3->toolTip().toStdString();
  }
  // The last step left unsaved edits behind, so a Yes is ready before Close Rom is triggered.
  prompts.answers.push_back(MsgAnswer::Yes);
  form->mnuCloseRom->trigger();
  EXPECT_EQ(form->windowTitle(), "Trinket");
  EXPECT_EQ(form->Command3->toolTip(), "");
}

}  // namespace
}  // namespace trinket

namespace trinket {
namespace {

// Quitting with unsaved edits says so and asks; without, the usual question.
TEST_F(WindowTest, QuittingWithUnsavedEditsSaysSoFirst) {
  struct Case {
    const char* what;
    bool edit;
    MsgAnswer answer;
    const char* question;
  };
  // The order matters: No leaves the image open with its edits for the second row, and Yes closes
  // it, so the third row starts from a freshly opened image without edits.
  const Case cases[] = {
      {"unsaved, No", true, MsgAnswer::No, "Level 1 has edits that have not been saved. Quit without saving them?"},
      {"unsaved, Yes", true, MsgAnswer::Yes, "Level 1 has edits that have not been saved. Quit without saving them?"},
      {"saved", false, MsgAnswer::Yes, "Are you sure you want to quit?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This opens an image in the first and third rounds; the second goes on with the one that No
    // kept.
    if (!form->session.rom().isOpen()) openImage(sample::MakeSampleImage());
    const Bytes before = fileNow();
    if (c.edit) {
      pickTile((form->session.level().LevelTiles[3] + 1) % 256);
      click(form->PicEditing, Qt::LeftButton, {3 * 16 + 8, 8});
    }
    prompts.messages.clear();
    prompts.answers.push_back(c.answer);
    // Form_Unload is called directly, so its result can be checked: true means that quitting may
    // go on, and the image must then be closed.
    const bool quit = form->Form_Unload();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, c.question);
    EXPECT_EQ(prompts.messages[0].title, "Exit");
    EXPECT_EQ(quit, c.answer == MsgAnswer::Yes);
    EXPECT_EQ(form->session.rom().isOpen(), !quit);
    // Compared with the bytes read before the edit, so even the Yes that drops the edits must
    // leave the file untouched.
    EXPECT_EQ(fileNow(), before) << "nothing is saved on the way out";
  }
}

}  // namespace
}  // namespace trinket
