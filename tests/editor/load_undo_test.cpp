// A level loaded over unsaved edits, in the window: Page Up, Page Down, the
// load button and the selector's own automatic load each leave a step
// "Load Level N" in the Edit menu; Undo shows the earlier level with its
// edits exactly as its load showed it (selector, captions, lists, layout,
// canvas, title), and Redo the level loaded.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "graphics/level_renderer.h"
#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;

constexpr int kPlayer = kObjectTable[0].offset;

// Levels 1 and 3 horizontal with tune 1, level 2 vertical with tune 3; each
// map its own; the player at 3, 2.
Bytes LevelsImage() {
  ImageBuilder image(kImageSize, 31);
  image.distinctSprites();
  return image.distinctLevels(3, 60, 180).bytes();
}

class LoadUndoTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    openImage(LevelsImage());
    name = QString::fromStdString(std::filesystem::path(file->path()).filename().string());
  }

  void undoKey() { key(Qt::Key_Z, Qt::ControlModifier); }
  void redoKey() { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
  void paintCell(int column, int row, int tile) {
    pickTile(tile);
    click(form->PicEditing, Qt::LeftButton, {16.0 * column + 8, 16.0 * row + 8});
  }

  // What the window shows of the level in memory and around it.
  struct Shown {
    int selector;
    QString loadCaption, saveCaption;
    int tune, orientation;
    LevelTileBuffer tiles;
    LevelObjectBuffer objects;
    QRect loadButton;  // where the layout put it
    QString title;
    bool operator==(const Shown&) const = default;
  };
  Shown shown() const {
    return {form->HScroll1->value(), form->Command2->text(), form->Command3->text(),
            form->Combo1->currentIndex(), form->Combo2->currentIndex(), form->session.level().LevelTiles,
            form->session.level().LevelObjects, form->Command2->geometry(), form->windowTitle()};
  }

  // The canvas is a fresh render of the bytes in memory, laid out for their
  // orientation, and the screen shows it.
  void expectCanvasIsAFreshRender(const char* when) {
    const Level& level = form->session.level();
    const int width = RowWidthFor(level.LevelObjects[kOrientationByte]);
    const Surface& canvas = form->session.canvases().PicEditing;
    ASSERT_EQ(level.RowWidth, width) << when;
    ASSERT_EQ(canvas.width(), kTileSize * width) << when;
    ASSERT_EQ(canvas.height(), kTileSize * MapRowsFor(width)) << when;
    Surface fresh = canvas;  // the map covers all of it
    DrawLevelMap(fresh, level.LevelTiles, width, form->session.canvases().PicTiles);
    DrawLevelObjects(fresh, level.LevelObjects, form->session.canvases().PicSprites);
    EXPECT_TRUE(blockEquals(canvas, 0, 0, canvas.width(), canvas.height(), fresh, 0, 0)) << when;
    EXPECT_EQ(screenDifferences(form->PicEditing), 0) << when;
  }

  QString name;
};

TEST_F(LoadUndoTest, EveryWayOfLoadingOverUnsavedEditsIsUndoneAndRedone) {
  struct Case {
    const char* what;
    int from;  // the selector before
    std::function<void()> load;
    int to;
  };
  const Case cases[] = {
      {"Page Up", 0, [this] { key(Qt::Key_PageUp); }, 1},
      {"Page Down", 2, [this] { key(Qt::Key_PageDown); }, 1},
      {"the load button, the selector moved with automatic loading off", 0,
       [this] {
         form->Check2->setChecked(false);
         key(Qt::Key_PageUp);
         ASSERT_EQ(form->session.loadedSlot(), 0) << "no load yet";
         clickButton(form->Command2);
         form->Check2->setChecked(true);  // Undo must not load on its way back
       },
       1},
      {"the selector's automatic load", 0,
       [this] {
         // A click on the arrow at the bar's right end.
         click(form->HScroll1, Qt::LeftButton, QPoint(form->HScroll1->width() - 6, form->HScroll1->height() / 2));
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->session.closeImage();  // each case on an image of its own
    openImage(LevelsImage());
    form->HScroll1->setValue(c.from);
    ASSERT_EQ(form->session.loadedSlot(), c.from);
    const Shown loaded = shown();
    paintCell(4, 1, 201);
    paintCell(5, 1, 202);
    // A tune chosen in the list and not saved yet goes with the edits.
    form->Combo1->setCurrentIndex(1);
    const Shown edited = shown();
    ASSERT_NE(edited.tiles, loaded.tiles);
    ASSERT_TRUE(edited.title.endsWith("* — Trinket"));

    c.load();
    ASSERT_EQ(form->HScroll1->value(), c.to);
    const Shown other = shown();
    EXPECT_EQ(other.tiles, form->session.level().LevelTiles);
    EXPECT_EQ(other.title, name + " — Trinket") << "the level loaded has no edits";
    EXPECT_EQ(other.tune, 2);
    EXPECT_EQ(other.orientation, 1);
    EXPECT_EQ(form->mnuUndo->text(), QStringLiteral("Undo Load Level %1").arg(c.to + 1));
    expectCanvasIsAFreshRender("loaded");

    undoKey();
    EXPECT_EQ(shown(), edited) << "selector, captions, lists, bytes, layout and the unsaved mark";
    EXPECT_EQ(form->session.loadedSlot(), c.from) << "nothing loaded on the way";
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Undone: Load Level %1").arg(c.to + 1));
    EXPECT_EQ(form->mnuUndo->text(), "Undo Paint");
    EXPECT_EQ(form->mnuRedo->text(), QStringLiteral("Redo Load Level %1").arg(c.to + 1));
    expectCanvasIsAFreshRender("undone");

    // The edits before the load are still there to undo.
    undoKey();
    undoKey();
    EXPECT_EQ(form->session.level().LevelTiles, loaded.tiles);
    EXPECT_FALSE(form->mnuUndo->isEnabled());
    redoKey();
    redoKey();
    EXPECT_EQ(form->session.level().LevelTiles, edited.tiles);

    redoKey();
    EXPECT_EQ(shown(), other) << "the level loaded, as its load showed it";
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Redone: Load Level %1").arg(c.to + 1));
    EXPECT_FALSE(form->mnuRedo->isEnabled());
    expectCanvasIsAFreshRender("redone");
  }
}

TEST_F(LoadUndoTest, ASaveAfterAnUndoneLoadWritesTheEditsIntoTheirOwnSlotOnly) {
  paintCell(4, 1, 201);
  const LevelTileBuffer edited = form->session.level().LevelTiles;
  key(Qt::Key_PageUp);
  key(Qt::Key_PageUp);
  EXPECT_EQ(form->mnuUndo->text(), "Undo Load Level 3") << "loads in a row stack";
  undoKey();
  undoKey();
  ASSERT_EQ(form->HScroll1->value(), 0);
  const Bytes before = fileNow();
  clickButton(form->Command3);
  ASSERT_EQ(form->Label1->text(), "Saved!");
  Bytes want = before;
  std::copy(edited.begin(), edited.end(), want.begin() + TileMapOffset(0));
  EXPECT_EQ(fileNow(), want) << "level 1's tiles, and nothing else";
  EXPECT_EQ(form->windowTitle(), name + " — Trinket");
  // The loads can still be redone.
  redoKey();
  redoKey();
  EXPECT_EQ(form->HScroll1->value(), 2);
  EXPECT_EQ(form->Command3->text(), "Save to Level 3");
}

// Edits a load replaced are still unsaved edits: closing and quitting name
// them, until they are saved.
TEST_F(LoadUndoTest, ClosingAndQuittingAskWhileUndoCanBringBackUnsavedEdits) {
  paintCell(4, 1, 201);
  key(Qt::Key_PageUp);
  ASSERT_EQ(form->windowTitle(), name + " — Trinket") << "the level in memory has none";
  struct Ask {
    const char* what;
    std::function<bool()> act;  // true when the image was closed
    const char* question;
    const char* title;
  };
  const Ask asks[] = {
      {"Close Rom", [this] { form->mnuCloseRom->trigger(); return !form->session.rom().isOpen(); },
       "Level 1 has edits that have not been saved; Edit › Undo brings them back. Close the image without saving "
       "them?",
       "Close Rom"},
      {"quitting", [this] { return form->Form_Unload(); },
       "Level 1 has edits that have not been saved; Edit › Undo brings them back. Quit without saving them?", "Exit"},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.what);
    prompts.messages.clear();
    prompts.answers.push_back(MsgAnswer::No);
    EXPECT_FALSE(a.act());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, a.question);
    EXPECT_EQ(prompts.messages[0].title, a.title);
    EXPECT_TRUE(form->mnuUndo->isEnabled()) << "No keeps everything";
  }
  // Saved, they are lost no more: the usual question.
  undoKey();
  clickButton(form->Command3);
  ASSERT_EQ(form->Label1->text(), "Saved!");
  redoKey();
  ASSERT_EQ(form->HScroll1->value(), 1);
  prompts.messages.clear();
  prompts.answers.push_back(MsgAnswer::No);
  EXPECT_FALSE(form->Form_Unload());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Are you sure you want to quit?");
}

}  // namespace
}  // namespace trinket
