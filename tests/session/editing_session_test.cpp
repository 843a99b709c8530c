// The editing session with no window: what a step of the history holds, its
// bound, what forgets it and what keeps it, the graphics load's reports, and
// the starting-level command.
#include "session/editing_session.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rom/object_table.h"
#include "support/faulty_io.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;
using test::TempFile;

// Each loaded tile is its cell number modulo 100, so it lies between 0 and 99, and a stroke with
// tile 100 or above changes whatever cell it touches. Slots 0 and 1 hold the same map and record,
// with the player at column 3, row 2, and the starting level is 3; the tests below compare against
// these numbers.
Bytes SessionImage() {
  ImageBuilder image(kImageSize, 5);
  LevelTileBuffer tiles;
  for (int i = 0; i < kLevelTileCount; ++i) tiles[i] = static_cast<std::uint8_t>(i % 100);
  LevelObjectBuffer objects{};
  objects[kObjectTable[0].offset] = 3;
  objects[kObjectTable[0].offset + 1] = 2;
  image.levelTiles(0, tiles).levelObjects(0, objects);
  image.levelTiles(1, tiles).levelObjects(1, objects);
  image.startLevel(3);
  return image.bytes();
}

// Records what the session reports, in order.
class Recorder : public SessionObserver {
 public:
  void graphicsLoadBegan() override { events.push_back("began"); }
  void graphicsProgress(const std::string& caption) override { events.push_back(caption); }
  void graphicsWorking() override { ++working; }
  void graphicsLoadEnded() override { events.push_back("ended"); }
  void historyChanged() override { ++historyChanges; }
  std::vector<std::string> events;
  int working = 0;
  int historyChanges = 0;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { open(FileIo::system()); }

  // Also called from within a test to start over on another FileIo. Assigning the new session
  // destroys the old one before the old TempFile is dropped, and the new file holds a fresh
  // SessionImage, so nothing an earlier part of the test wrote to disk carries over. A failed
  // ASSERT in here ends only this function, not a test that called it.
  void open(FileIo& io) {
    session = std::make_unique<EditingSession>(io, &recorder);
    file = std::make_unique<TempFile>(SessionImage());
    ASSERT_TRUE(session->openImage(file->path()).ok());
    session->reloadGraphics();
    ASSERT_TRUE(session->loadLevel(0));
    session->renderLevel(true);
  }

  // Pixel coordinate of the middle of a cell 16 pixels wide: cell 5 spans 80 to 95 and gives 88.
  // Static, so the captureless lambdas in a case table can call it.
  static double Centre(int cell) { return 16.0 * cell + 8; }
  void paint(std::uint8_t tile, std::initializer_list<std::pair<int, int>> cells) {
    session->chooseTile(tile);
    session->startStroke();
    for (auto [c, r] : cells) session->paintAt(Centre(c), Centre(r));
    session->releaseOnCanvas(true, true);
  }

  // Declared before the session, so it is destroyed after it and the pointer the session was given
  // stays valid throughout.
  Recorder recorder;
  test::FaultyIo io;  // outlives the session, which closes through it
  std::unique_ptr<EditingSession> session;
  std::unique_ptr<TempFile> file;
};

// Traced in row 0, where position equals column: cell 1 goes 1, 150, 151 and is kept once with
// before 1 and after 151; cell 2 goes from 2 to 150; cell 3 gets the 3 it already holds and the
// press at x = -5 hits no cell, so two entries remain.
TEST_F(SessionTest, AStrokeHoldsEachCellItChangedOnceWithItsFirstTile) {
  const LevelTileBuffer loaded = session->level().LevelTiles;
  session->chooseTile(150);
  session->startStroke();
  session->paintAt(Centre(1), Centre(0));
  session->paintAt(Centre(2), Centre(0));
  session->chooseTile(151);  // the same cell again, another tile
  session->paintAt(Centre(1), Centre(0));
  session->chooseTile(loaded[3]);  // a cell painted with the tile it holds
  session->paintAt(Centre(3), Centre(0));
  session->paintAt(-5, Centre(0));  // off the map
  session->releaseOnCanvas(true, true);

  const EditStep* next = session->history().nextUndo();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(StepName(*next), "Paint");
  const auto* step = std::get_if<PaintStep>(next);
  ASSERT_NE(step, nullptr);
  ASSERT_EQ(step->cells.size(), 2u);
  EXPECT_EQ(step->cells[0].position, 1);
  EXPECT_EQ(step->cells[0].before, loaded[1]);
  EXPECT_EQ(step->cells[0].after, 151);
  EXPECT_EQ(step->cells[1].position, 2);

  ASSERT_TRUE(session->undo(true));
  EXPECT_EQ(session->level().LevelTiles, loaded);
}

TEST_F(SessionTest, TheHistoryKeepsItsNewestStepsUpToItsBound) {
  const std::size_t strokes = UndoHistory::kMaxSteps + 5;
  // Tiles 100 and 101 take turns so that each stroke changes the cell, which loads as 65 (cell 165
  // modulo 100).
  for (std::size_t i = 0; i < strokes; ++i) {
    paint(static_cast<std::uint8_t>(100 + i % 2), {{5, 5}});
  }
  EXPECT_EQ(session->history().size(), UndoHistory::kMaxSteps);
  std::size_t undone = 0;
  while (session->undo(true)) ++undone;
  // The strokes with i from 0 to 4 have dropped out of the history, so undoing the rest stops at
  // what i = 4 painted, which is 100 + 0.
  EXPECT_EQ(undone, UndoHistory::kMaxSteps);
  // The oldest steps are gone: the cell holds what the sixth stroke left.
  EXPECT_EQ(session->level().LevelTiles[5 + 32 * 5], 100);
}

TEST_F(SessionTest, UndoEndsAStrokeInProgressAndUndoesIt) {
  const LevelTileBuffer loaded = session->level().LevelTiles;
  session->chooseTile(150);
  session->startStroke();
  session->paintAt(Centre(4), Centre(4));
  // No release comes first: undo has to close the open stroke into a step itself and then take
  // that step back, or the painted cell would stay outside the history.
  const std::optional<AppliedStep> undone = session->undo(true);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->name, "Paint");
  EXPECT_FALSE(session->level().Painting) << "moves after it paint nothing";
  EXPECT_FALSE(session->paintAt(Centre(5), Centre(4)));
  EXPECT_EQ(session->level().LevelTiles, loaded);
}

TEST_F(SessionTest, LoadingAndClosingForgetTheHistorySavingKeepsIt) {
  paint(150, {{1, 1}});
  ASSERT_EQ(session->saveLevel(0, std::nullopt, std::nullopt).kind, SaveOutcome::Kind::Saved);
  EXPECT_TRUE(session->history().canUndo());

  // The save left nothing unsaved, so the load below forgets the history instead of becoming a
  // step of it.
  const int before = recorder.historyChanges;
  ASSERT_TRUE(session->loadLevel(1));
  EXPECT_FALSE(session->history().canUndo());
  EXPECT_EQ(recorder.historyChanges, before + 1) << "the window's menu hears of it";

  paint(150, {{1, 1}});
  session->undo(true);
  ASSERT_TRUE(session->history().canRedo());
  EXPECT_TRUE(session->closeImage());
  EXPECT_FALSE(session->history().canUndo());
  EXPECT_FALSE(session->history().canRedo());

  // A level outside the image's 64 changes nothing, the history included.
  paint(150, {{1, 1}});
  EXPECT_FALSE(session->loadLevel(64));
  EXPECT_TRUE(session->history().canUndo());
}

TEST_F(SessionTest, PlacementsAndItemTypesAreStepsOnlyWhenTheyChangeAByte) {
  // Placing the player at 3, 2 again succeeds, as the returned true shows, yet leaves the same two
  // bytes, so there is no step. A place uses up the pick, hence the second pickFromList.
  session->pickFromList(0);
  EXPECT_TRUE(session->placeObject(Centre(3), Centre(2)));  // its own cell again
  EXPECT_FALSE(session->history().canUndo());
  session->pickFromList(0);
  EXPECT_TRUE(session->placeObject(Centre(9), Centre(1)));
  ASSERT_TRUE(session->history().canUndo());
  EXPECT_EQ(StepName(*session->history().nextUndo()), "Place Player");

  const int item = kFirstItem;
  const std::uint8_t type = session->level().itemType(item);
  EXPECT_TRUE(session->changeItemType(item, type, true));
  EXPECT_EQ(StepName(*session->history().nextUndo()), "Place Player") << "the same type is no step";
  EXPECT_FALSE(session->changeItemType(0, 3, true)) << "the player has no type";
  EXPECT_FALSE(session->changeItemType(item, kItemTypeCount, true));
  EXPECT_TRUE(session->changeItemType(item, (type + 1) % kItemTypeCount, true));
  EXPECT_EQ(StepName(*session->history().nextUndo()), "Item Type");
  // Steps come off newest first: this one restores the type, the next one the player's cell.
  session->undo(true);
  EXPECT_EQ(session->level().itemType(item), type);
  session->undo(true);
  EXPECT_EQ(session->level().LevelObjects[kObjectTable[0].offset], 3);
  EXPECT_EQ(session->level().LevelObjects[kObjectTable[0].offset + 1], 2);
}

// With no pick pending there is no object to place: the record's first
// bytes are the orientation and the tune, which a place must never write,
// and nothing may be recorded that Undo would then "restore".
TEST_F(SessionTest, APlaceWithNoPickPendingChangesAndRecordsNothing) {
  struct Case {
    const char* name;
    void (*before)(EditingSession&);
  };
  const Case cases[] = {
      {"fresh", [](EditingSession&) {}},
      {"after a place", [](EditingSession& s) {
         ASSERT_TRUE(s.pickFromList(0));
         ASSERT_TRUE(s.placeObject(Centre(9), Centre(1)));
       }},
      {"after a list index past the list", [](EditingSession& s) { EXPECT_FALSE(s.pickFromList(kObjectCount)); }},
      {"after a negative list index", [](EditingSession& s) { EXPECT_FALSE(s.pickFromList(-1)); }},
      {"after a press on no object", [](EditingSession& s) { EXPECT_FALSE(s.pickAt(Centre(30), Centre(14))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(session->loadLevel(0));
    c.before(*session);
    const LevelObjectBuffer objects = session->level().LevelObjects;
    // Counted here and not taken as 0: the case that places the player leaves an unsaved edit, and
    // the next load over it is itself a step.
    const std::size_t steps = session->history().size();
    EXPECT_FALSE(session->placeObject(Centre(7), Centre(5)));
    EXPECT_EQ(session->level().LevelObjects, objects);
    EXPECT_EQ(session->history().size(), steps);
    EXPECT_FALSE(session->level().PlacingObject);
  }
  // And the level model refuses it on its own.
  Level level;
  // 0 and 1 differ from the cell 7, 5, so a place that wrote its column or row into these bytes
  // would show.
  level.LevelObjects[kOrientationByte] = 0;
  level.LevelObjects[kTuneByte] = 1;
  EXPECT_FALSE(level.placeAt(Centre(7), Centre(5)));
  EXPECT_EQ(level.LevelObjects[kOrientationByte], 0);
  EXPECT_EQ(level.LevelObjects[kTuneByte], 1);
}

TEST_F(SessionTest, AGraphicsLoadReportsItsBeginningEveryCaptionAndItsEnd) {
  // The fixture has already loaded the graphics once, so the reports of that load are cleared
  // before the one under test.
  recorder.events.clear();
  recorder.working = 0;
  session->reloadGraphics();
  const std::vector<std::string> expected = {"began",
                                             "Loading Tiles From Rom...",
                                             "Painting Tile Toolbox...",
                                             "Load Graphics From Rom",
                                             "Loading Sprites From Rom...",
                                             "Reload GFX From Rom",
                                             "ended"};
  EXPECT_EQ(recorder.events, expected);
  EXPECT_GT(recorder.working, 0) << "a slow load can show its progress";
}

TEST_F(SessionTest, TheStartingLevelIsWrittenOnlyForAByteAndEveryFailureIsSaid) {
  struct Case {
    const char* answer;
    StartingLevelOutcome outcome;
    std::uint8_t byte;
  };
  // The cases share one file and run in order: "12" is written as 12, " 7.5 " rounds to 8, and the
  // four refused answers must leave that 8. Moving a case changes the byte expected by those after
  // it.
  const Case cases[] = {
      {"12", StartingLevelOutcome::Changed, 12},   {" 7.5 ", StartingLevelOutcome::Changed, 8},
      {"256", StartingLevelOutcome::NotChanged, 8}, {"-1", StartingLevelOutcome::NotChanged, 8},
      {"word", StartingLevelOutcome::NotChanged, 8}, {"", StartingLevelOutcome::NotChanged, 8},
  };
  EXPECT_EQ(session->readStartingLevel(), 3);
  for (const Case& c : cases) {
    EXPECT_EQ(session->changeStartingLevel(c.answer).outcome, c.outcome) << c.answer;
    EXPECT_EQ(file->read()[kStartLevelOffset], c.byte) << c.answer;
    EXPECT_EQ(session->readStartingLevel(), c.byte) << c.answer;
  }

  // A new file with starting level 3 again, reached through io; the 3 expected after the failed
  // write comes from that image, not from the cases above.
  open(io);
  io.failWrite(1);
  const StartingLevelChange notWritten = session->changeStartingLevel("20");
  EXPECT_EQ(notWritten.outcome, StartingLevelOutcome::WriteFailed);
  EXPECT_EQ(notWritten.failure.error, ENOSPC);
  EXPECT_EQ(notWritten.failure.reason, std::strerror(ENOSPC));
  EXPECT_EQ(file->read()[kStartLevelOffset], 3);
  io.reset();
  // The write succeeds this time and only the sync fails, so the byte in the file is already 21
  // while the outcome still reports a failure.
  io.failSync();
  const StartingLevelChange notConfirmed = session->changeStartingLevel("21");
  EXPECT_EQ(notConfirmed.outcome, StartingLevelOutcome::SyncFailed);
  EXPECT_EQ(notConfirmed.failure.error, EIO);
  EXPECT_EQ(file->read()[kStartLevelOffset], 21) << "written, but not confirmed";
}

}  // namespace
}  // namespace trinket
