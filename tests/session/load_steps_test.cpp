// Loading a level over unsaved edits: the load is a step of the history
// that Undo takes back to the earlier level, edits and all, and Redo loads
// again; a load with nothing unsaved forgets the history as it always has.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/level_renderer.h"
#include "rom/object_table.h"
#include "session/editing_session.h"
#include "support/faulty_io.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;
using test::TempFile;

constexpr int kPlayer = kObjectTable[0].offset;

// Four levels with maps of their own; level 2 (slot 1) is vertical and
// plays tune 3, the others are horizontal with tune 1. The player stands at
// 3, 2 everywhere.
Bytes LoadsImage() {
  ImageBuilder image(kImageSize, 9);
  return image.distinctLevels(4, 40, 120).bytes();
}

class LoadStepTest : public ::testing::Test {
 protected:
  void SetUp() override { open(FileIo::system()); }

  // Builds everything anew, so a test may call it again for a clean start or another FileIo. The
  // expected maps are taken from the file's raw bytes and not from the session, which keeps them
  // independent of the loading code they are compared with.
  void open(FileIo& io) {
    session = std::make_unique<EditingSession>(io);
    file = std::make_unique<TempFile>(LoadsImage());
    ASSERT_TRUE(session->openImage(file->path()).ok());
    session->reloadGraphics();
    load(0);
    const Bytes bytes = file->read();
    for (int slot = 0; slot < 4; ++slot) {
      LevelTileBuffer& tiles = fromFile[slot];
      for (int i = 0; i < kLevelTileCount; ++i) tiles[static_cast<std::size_t>(i)] = bytes[static_cast<std::size_t>(TileMapOffset(slot) + i)];
    }
  }
  void load(int slot) {
    ASSERT_TRUE(session->loadLevel(slot));
    session->renderLevel(true);
  }
  // Sets cell (column, row) to `tile` with a one-cell stroke.
  void paint(int column, int row, std::uint8_t tile) {
    session->chooseTile(tile);
    session->startStroke();
    session->paintAt(16.0 * column + 8, 16.0 * row + 8);
    session->releaseOnCanvas(true, true);
  }
  const LevelTileBuffer& tiles() const { return session->level().LevelTiles; }
  std::string undoName() const {
    return session->history().nextUndo() ? StepName(*session->history().nextUndo()) : "";
  }
  std::string redoName() const {
    return session->history().nextRedo() ? StepName(*session->history().nextRedo()) : "";
  }

  // The canvas is what a fresh render of the bytes in memory draws, at the
  // size of the level's orientation.
  bool canvasFollowsTheBytes() const {
    const Level& level = session->level();
    // The width comes from the orientation byte in the record, not from RowWidth, so a level whose
    // layout lags behind its byte fails here before a pixel is compared.
    const int width = RowWidthFor(level.LevelObjects[kOrientationByte]);
    if (level.RowWidth != width) return false;
    const Surface& shown = session->canvases().PicEditing;
    if (shown.width() != kTileSize * width || shown.height() != kTileSize * MapRowsFor(width)) return false;
    // The map covers the whole canvas: nothing of the copy is left.
    Surface fresh = shown;
    DrawLevelMap(fresh, level.LevelTiles, width, session->canvases().PicTiles);
    DrawLevelObjects(fresh, level.LevelObjects, session->canvases().PicSprites);
    return std::equal(shown.bits(), shown.bits() + static_cast<std::size_t>(shown.width()) * shown.height(),
                      fresh.bits());
  }

  test::FaultyIo io;  // outlives the session, which closes through it
  std::unique_ptr<EditingSession> session;
  std::unique_ptr<TempFile> file;
  // The maps the file holds, by slot counted from 0. The table test writes a saved map back into
  // it, so later steps compare with what was saved.
  std::map<int, LevelTileBuffer> fromFile;
};

TEST_F(LoadStepTest, LoadsOverUnsavedEditsAreStepsUndoneAndRedoneInOrder) {
  enum Kind { Paint, Load, Undo, Redo, Save };
  // Undo and Redo do not use `arg`. Slots count from 0 while step names count from 1, so slot 1
  // goes with "Load Level 2".
  struct Op {
    Kind kind;
    int arg;                 // the cell's column for Paint (row 1, tile 200 + column), the slot for Load and Save
    const char* tiles;       // the map after it: a slot's as in the file, with the painted columns after '+'
    int slot;                // the slot the level in memory came from
    bool unsaved;
    const char* undo;        // what Undo would do next, and Redo
    const char* redo;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
  };
  // Whether a load is a step does not depend only on the level in memory. In the stacked loads
  // level 2 has no edits when level 3 is loaded, yet the history stays, since the paint on level 1
  // is still not in the file. Once that paint is saved, a load empties both sides of the history.
  // `unsaved` also stays true after undoing back to the map as loaded.
  const Case cases[] = {
      {"edits, a load, and back and forth over it",
       {{Paint, 5, "0+5", 0, true, "Paint", ""},
        {Load, 1, "1", 1, false, "Load Level 2", ""},
        {Undo, 0, "0+5", 0, true, "Paint", "Load Level 2"},
        {Undo, 0, "0", 0, true, "", "Paint"},
        {Redo, 0, "0+5", 0, true, "Paint", "Load Level 2"},
        {Redo, 0, "1", 1, false, "Load Level 2", ""},
        {Undo, 0, "0+5", 0, true, "Paint", "Load Level 2"}}},
      {"nothing unsaved: a load forgets the history",
       {{Load, 1, "1", 1, false, "", ""},
        {Paint, 5, "1+5", 1, true, "Paint", ""},
        {Save, 1, "1+5", 1, false, "Paint", ""},
        {Load, 0, "0", 0, false, "", ""}}},
      {"several loads in a row stack, the edits at the bottom",
       {{Paint, 5, "0+5", 0, true, "Paint", ""},
        {Load, 1, "1", 1, false, "Load Level 2", ""},
        {Load, 2, "2", 2, false, "Load Level 3", ""},
        {Load, 3, "3", 3, false, "Load Level 4", ""},
        {Undo, 0, "2", 2, false, "Load Level 3", "Load Level 4"},
        {Undo, 0, "1", 1, false, "Load Level 2", "Load Level 3"},
        {Undo, 0, "0+5", 0, true, "Paint", "Load Level 2"},
        {Redo, 0, "1", 1, false, "Load Level 2", "Load Level 3"},
        {Redo, 0, "2", 2, false, "Load Level 3", "Load Level 4"},
        {Redo, 0, "3", 3, false, "Load Level 4", ""}}},
      {"edits on each level, and a level loaded again from the file",
       {{Paint, 5, "0+5", 0, true, "Paint", ""},
        {Load, 1, "1", 1, false, "Load Level 2", ""},
        {Paint, 6, "1+6", 1, true, "Paint", ""},
        {Load, 0, "0", 0, false, "Load Level 1", ""},
        {Paint, 7, "0+7", 0, true, "Paint", ""},
        {Undo, 0, "0", 0, true, "Load Level 1", "Paint"},
        {Undo, 0, "1+6", 1, true, "Paint", "Load Level 1"},
        {Undo, 0, "1", 1, true, "Load Level 2", "Paint"},
        {Undo, 0, "0+5", 0, true, "Paint", "Load Level 2"},
        {Redo, 0, "1", 1, true, "Load Level 2", "Paint"},
        {Redo, 0, "1+6", 1, true, "Paint", "Load Level 1"},
        {Redo, 0, "0", 0, true, "Load Level 1", "Paint"},
        {Redo, 0, "0+7", 0, true, "Paint", ""}}},
      {"a save after an undone load saves the earlier level, and Redo still loads",
       {{Paint, 5, "0+5", 0, true, "Paint", ""},
        {Load, 1, "1", 1, false, "Load Level 2", ""},
        {Undo, 0, "0+5", 0, true, "Paint", "Load Level 2"},
        {Save, 0, "0+5", 0, false, "Paint", "Load Level 2"},
        {Redo, 0, "1", 1, false, "Load Level 2", ""},
        {Undo, 0, "0+5", 0, false, "Paint", "Load Level 2"},
        {Load, 2, "2", 2, false, "", ""}}},
      {"an edit after an undone load: the load can no longer be redone",
       {{Paint, 5, "0+5", 0, true, "Paint", ""},
        {Load, 1, "1", 1, false, "Load Level 2", ""},
        {Undo, 0, "0+5", 0, true, "Paint", "Load Level 2"},
        {Paint, 6, "0+56", 0, true, "Paint", ""},
        {Undo, 0, "0+5", 0, true, "Paint", "Paint"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh file and history for each case; fromFile is read anew as well, which drops the maps
    // saved by the case before.
    open(FileIo::system());
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      const Op& op = c.ops[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      switch (op.kind) {
        case Paint: paint(op.arg, 1, static_cast<std::uint8_t>(200 + op.arg)); break;
        case Load: load(op.arg); break;
        case Undo: ASSERT_TRUE(session->undo(true)); break;
        case Redo: ASSERT_TRUE(session->redo(true)); break;
        case Save:
          ASSERT_EQ(session->saveLevel(op.arg, std::nullopt, std::nullopt).kind, SaveOutcome::Kind::Saved);
          // The file now holds the map in memory, so the slot's digit alone stands for it; columns
          // still listed after '+' just set the same value again.
          fromFile[op.arg] = tiles();
          break;
      }
      const std::string want = op.tiles;
      // The first character is the slot, and each one from index 2 on is a column of row 1. "1+6"
      // is slot 1, 16 cells wide, with cell 6 + 16 = 22 set to 206; "0+56" is slot 0, 32 wide,
      // with cells 37 and 38 set to 205 and 206. One character per column limits the table to
      // columns 0 to 9.
      LevelTileBuffer expected = fromFile.at(want[0] - '0');
      const int width = RowWidthFor(session->level().LevelObjects[kOrientationByte]);
      for (std::size_t k = 2; k < want.size(); ++k) {
        const int column = want[k] - '0';
        expected[static_cast<std::size_t>(column + width)] = static_cast<std::uint8_t>(200 + column);
      }
      EXPECT_EQ(tiles(), expected) << op.tiles;
      EXPECT_EQ(session->loadedSlot(), op.slot);
      EXPECT_EQ(session->hasUnsavedEdits(), op.unsaved);
      EXPECT_EQ(undoName(), op.undo);
      EXPECT_EQ(redoName(), op.redo);
      EXPECT_TRUE(canvasFollowsTheBytes());
    }
  }
}

TEST_F(LoadStepTest, ALoadKeepsTheWholeLevelItReplacedAndWhatWentWithIt) {
  // Without an unsaved edit the load would forget the history and there would be no step to look
  // into.
  paint(5, 1, 205);
  session->selectCells({1, 1, 3, 2});
  session->pickFromList(0);  // the player waits for a cell
  const Level::Contents edited = session->level().contents();
  // The window says what its lists show: another tune than the record's.
  ASSERT_TRUE(session->loadLevel(1, ListChoice{0, 1}));
  session->renderLevel(true);
  EXPECT_FALSE(session->selection()) << "a load clears the selection";
  EXPECT_TRUE(session->level().PlacingObject) << "and leaves a pick pending";
  const Level::Contents loaded = session->level().contents();
  // A selection unlike the one made before the load, so that redo can be seen to bring back this
  // one and undo the other.
  session->selectCells({0, 0, 2, 2});

  // The second argument is what the window's lists show at that moment: the load filed {0, 1} with
  // the level it replaced, and this undo files {1, 2} with the level it leaves, which the redo
  // then hands out.
  std::optional<AppliedStep> undone = session->undo(true, ListChoice{1, 2});
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->name, "Load Level 2");
  // Points into `undone`, so it is valid only while that optional keeps its value; after the redo
  // it is set anew from `redone`.
  const auto* step = std::get_if<LoadStep>(&undone->step);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->slot, 1);
  EXPECT_EQ(step->before.lists, (ListChoice{0, 1})) << "the lists as they were, for the window";
  EXPECT_EQ(session->level().LevelTiles, edited.tiles);
  EXPECT_EQ(session->level().LevelObjects, edited.objects);
  EXPECT_EQ(session->level().RowWidth, 32);
  ASSERT_TRUE(session->selection());
  EXPECT_EQ(*session->selection(), (CellRect{1, 1, 3, 2}));
  EXPECT_TRUE(session->level().PlacingObject);

  std::optional<AppliedStep> redone = session->redo(true);
  ASSERT_TRUE(redone);
  step = std::get_if<LoadStep>(&redone->step);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->after.lists, (ListChoice{1, 2})) << "what the lists showed when Undo left it";
  EXPECT_EQ(session->level().LevelTiles, loaded.tiles);
  EXPECT_EQ(session->level().LevelObjects, loaded.objects);
  EXPECT_EQ(session->level().RowWidth, 16) << "laid out as the load laid it out";
  ASSERT_TRUE(session->selection());
  EXPECT_EQ(*session->selection(), (CellRect{0, 0, 2, 2})) << "the selection it had when Undo left it";
}

TEST_F(LoadStepTest, AnUndoneLoadKeepsTheSelectionToTheMapAsTheLevelIsLaidOutNow) {
  // A save with the other orientation changes the byte; the map keeps its
  // layout until the level is drawn anew, and cells are selected on it.
  ASSERT_EQ(session->saveLevel(0, std::uint8_t{1}, std::nullopt).kind, SaveOutcome::Kind::Saved);
  // The byte now says 16 cells a row while the map still has 32; column 20 and the 32 x 15
  // selection below are possible only in that wider layout.
  ASSERT_EQ(session->level().RowWidth, 32);
  paint(20, 1, 220);
  session->selectAll();
  ASSERT_EQ(*session->selection(), (CellRect{0, 0, 32, 15}));
  load(2);

  ASSERT_TRUE(session->undo(true));
  EXPECT_EQ(session->level().RowWidth, 16) << "laid out by its orientation byte, as a load would";
  ASSERT_TRUE(session->selection());
  EXPECT_EQ(*session->selection(), (CellRect{0, 0, 16, 15})) << "the selected cells that lie on the map";
  // The copy must have the size of the selection, 16 x 15; a selection left at 32 columns would
  // reach past the 16-column map.
  const CellBlock copied = session->copySelection();
  EXPECT_EQ(copied.width, session->selection()->width);
  EXPECT_EQ(copied.height, session->selection()->height);
}

TEST_F(LoadStepTest, AStrokeBeingPaintedWhenALoadComesIsAStepOfTheLevelItPainted) {
  session->chooseTile(210);
  session->startStroke();
  session->paintAt(16.0 * 4 + 8, 16.0 * 1 + 8);
  // The stroke is still open here: the load closes it as a Paint step, then puts its own step on
  // top, because the painted cell is unsaved.
  load(1);
  EXPECT_EQ(undoName(), "Load Level 2");
  // The button is still down: painting goes on in the level now in memory.
  session->paintAt(16.0 * 5 + 8, 16.0 * 1 + 8);
  session->releaseOnCanvas(true, true);
  EXPECT_EQ(undoName(), "Paint");
  // 5 + 16 because level 2 is vertical, 16 cells a row; the tile chosen before the load is still
  // the one painted.
  EXPECT_EQ(tiles()[5 + 16], 210);
  // Three undos in all: the paint in level 2, the load, and the paint in level 1 that the load
  // closed.
  ASSERT_TRUE(session->undo(true));
  EXPECT_EQ(tiles(), fromFile[1]);
  ASSERT_TRUE(session->undo(true));
  EXPECT_EQ(tiles()[4 + 32], 210) << "the cell painted before the load";
  ASSERT_TRUE(session->undo(true));
  EXPECT_EQ(tiles(), fromFile[0]);
  EXPECT_FALSE(session->history().canUndo());
}

TEST_F(LoadStepTest, AnUndoneLoadGivesBackWhetherTheLevelCanBeSaved) {
  open(io);
  paint(5, 1, 205);
  // One unreadable byte in slot 1's map. The load still succeeds, as load() asserts, but leaves
  // the level marked as not savable.
  io.failReadsAt({TileMapOffset(1) + 7});
  load(1);
  EXPECT_FALSE(session->level().savable());
  ASSERT_TRUE(session->undo(true));
  EXPECT_TRUE(session->level().savable()) << "level 1 read cleanly";
  // Reads work again from here, so the ReadWithErrors after the redo can only come from the state
  // kept with the step, not from a new failing read.
  io.reset();
  EXPECT_EQ(session->saveLevel(0, std::nullopt, std::nullopt).kind, SaveOutcome::Kind::Saved);
  ASSERT_TRUE(session->redo(true));
  EXPECT_EQ(session->saveLevel(1, std::nullopt, std::nullopt).kind, SaveOutcome::Kind::ReadWithErrors)
      << "the zeros of the failed read are back, and still never saved";
}

TEST_F(LoadStepTest, ALoadThatFailsChangesNothing) {
  paint(5, 1, 205);
  const LevelTileBuffer edited = tiles();
  // 64 and -1 lie just outside the slots 0 to 63. Both must be refused before the level in memory
  // is replaced or a step recorded, so the one paint stays the whole history.
  EXPECT_FALSE(session->loadLevel(64));
  EXPECT_FALSE(session->loadLevel(-1));
  EXPECT_EQ(tiles(), edited);
  EXPECT_EQ(undoName(), "Paint");
  EXPECT_EQ(session->history().size(), 1u);
  EXPECT_TRUE(session->hasUnsavedEdits());
}

}  // namespace
}  // namespace trinket
