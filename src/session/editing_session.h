// One editing session: the open image, the level in memory, the canvases
// and graphics strips, and the undo history, with one routine for each thing
// the editor does to them. Each routine makes its calls to the level model
// and the drawing code in the order the editor's behaviour needs; the window
// reads its controls, calls one routine per event and shows the result. A
// fuzz target or a tool drives the same routines with no window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "files/file_identity.h"
#include "files/result.h"
#include "graphics/canvases.h"
#include "graphics/game_graphics.h"
#include "graphics/graphics_strips.h"
#include "level/level.h"
#include "rom/level_records.h"
#include "rom/rom_image.h"
#include "session/cell_block.h"
#include "session/played_level.h"
#include "session/undo_history.h"

namespace trinket {

// What a session tells whoever shows it: a graphics load beginning, its
// progress captions, that it is still working, its end; a change of what
// Undo and Redo would do; and a change of the level.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void graphicsLoadBegan() {}
  virtual void graphicsProgress(const std::string& /*caption*/) {}
  virtual void graphicsWorking() {}
  virtual void graphicsLoadEnded() {}
  virtual void historyChanged() {}
  // The level in memory or its slot in the image changed: an edit recorded,
  // undone or redone, a level loaded or saved.
  virtual void levelChanged() {}
  // A write waits for another program (`holder`, in words) to finish its
  // own, for a while at most.
  virtual void waitingForWriter(const std::string& /*holder*/) {}
};

// A level's bytes in the image: its tile map and its object record.
struct SlotBytes {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  bool operator==(const SlotBytes&) const = default;
};

// The save command's outcome.
struct SaveOutcome {
  enum class Kind {
    Saved,
    NothingLoaded,   // the buffers hold the zeros of start-up
    ReadWithErrors,  // the level in memory has bytes that could not be read
    Failed,          // a write or the sync failed; `result` says which
    // Refused before the first byte, the file as it was (an editor's
    // session looks before it writes):
    Replaced,        // the path names another file now than the one open
    Gone,            // nothing is at the path any more
    Unchecked,       // the path or the slot could not be looked at; `error`
    ChangedOnDisk,   // the slot holds other bytes than were last loaded or
                     // saved here: `onDisk`
  };
  Kind kind = Kind::Failed;
  SaveResult result;
  int error = 0;
  std::optional<SlotBytes> onDisk;
};

// What changed in the image on disk since the session last read or wrote
// it, as far as the window shows it.
struct DiskChange {
  files::PathStanding file = files::PathStanding::Same;
  int error = 0;          // for PathStanding::Unknown
  bool level = false;     // the slot the level in memory came from holds other bytes
  std::optional<SlotBytes> levelOnDisk;  // those bytes
  bool graphics = false;  // the graphics decode to other pictures
  bool shown() const { return level || graphics; }
};

// The starting-level command's outcome after the question was answered.
enum class StartingLevelOutcome {
  NotChanged,   // no byte in 0..255 in the answer (or Cancel): nothing written
  Changed,      // written and on the disk
  WriteFailed,  // the byte was not written
  SyncFailed,   // written, but the disk did not confirm it
  // An editor's session, before writing: nothing written.
  NotTheFile,     // the path names another file now, or none
  ChangedOnDisk,  // the byte is no longer the one last read or written here
};

// A change of the starting level: its outcome and, when the write or the
// sync failed, that failure.
struct StartingLevelChange {
  StartingLevelOutcome outcome = StartingLevelOutcome::NotChanged;
  Failure failure;
};

// What an Undo or Redo applied: the step, and its name in the Edit menu.
struct AppliedStep {
  EditStep step;
  std::string name;  // "Paint", "Place Player", "Item Type", "Load Level 4"
};

// Why the level in memory cannot be played (or saved).
enum class NotPlayable {
  NoImage,         // no image is open
  NothingLoaded,   // the buffers hold the zeros of start-up
  ReadWithErrors,  // the level in memory has bytes that could not be read
};

class EditingSession {
 public:
  explicit EditingSession(FileIo& io = FileIo::system(), SessionObserver* observer = nullptr);
  EditingSession(const EditingSession&) = delete;
  EditingSession& operator=(const EditingSession&) = delete;

  // --- What the session owns, to look at. Every change goes through one of
  // the routines below, so the history's bytes stay true. -----------------
  const RomImage& rom() const { return rom_; }
  const Level& level() const { return level_; }
  // The starting-level byte as last read or stored.
  std::uint8_t startingLevel() const { return startLevel_; }
  const Canvases& canvases() const { return canvases_; }

  // --- The image. ----------------------------------------------------------
  // An editor's session takes the image's writer lock only while it writes
  // (from the next open on), so that the tool's commands can write into the
  // image while it is merely open; a session that finds the lock held at a
  // write waits up to `patienceMs` for it, then refuses the write. Other
  // sessions hold the lock from the open to the close.
  static constexpr int kWriterPatienceMs = 2000;
  void lockOnlyToWrite(int patienceMs = kWriterPatienceMs) {
    lockOnlyToWrite_ = true;
    writerPatienceMs_ = patienceMs;
  }
  // Opens the image; ReadOnly for a session that only reads and draws.
  OpenStatus openImage(const std::string& path, OpenMode mode = OpenMode::ReadWrite);
  // Opens the file its path names now in place of the open one (which
  // another program replaced), keeping the level in memory, its unsaved
  // edits and the history. The graphics are not decoded again. The slots
  // loaded or saved stay known as they were, so that a save into a slot the
  // new file holds otherwise asks first. On failure no image is open.
  OpenStatus reopenImage();

  // --- The image on disk (an editor's session). -----------------------------
  // Whether the image's path still names the file open here.
  files::PathCheck checkPath() const;
  // Looks at the image for what others changed: the path, the bytes of the
  // slot the level in memory came from, and the graphics. Changes nothing.
  DiskChange checkDisk();
  // The slot's bytes as this session last loaded or saved them; none when
  // it has not, or the file was changed since by a write that failed.
  const std::optional<SlotBytes>& knownSlot(int slot) const;
  // Closes the image (nothing when none is open) and forgets the history.
  // Fails when the system reported an error on closing.
  Status closeImage();
  // Waits until no other program holds the image's writer lock, and takes
  // it; see RomImage::WaitForWriteLock.
  Status waitForWriteLock();
  // Decodes the tile strip, the palette and the sprite strip afresh; or the
  // tiles and palette alone, or the sprites alone.
  void reloadGraphics();
  void loadTileGraphics();
  void loadSpriteGraphics();
  // Writes graphics bytes into the image and syncs it (see
  // WriteGraphicsBytes); the strips are not decoded again.
  GraphicsWriteResult writeGraphics(const std::vector<ByteWrite>& writes);

  // --- Levels. -------------------------------------------------------------
  // Loads level `slot` into memory; false, changing nothing, for a slot
  // outside 0..63. A load loses no edit: while the level in memory has
  // unsaved edits (a stroke being painted counts, and is recorded first),
  // or Undo can still reach a level an earlier load replaced, the load is
  // one step of the history, "Load Level N": Undo puts the level back as it
  // was, with its edits, the slot it came from, its unsaved mark, its
  // selected cells and the `lists` given here (what the tune and
  // orientation lists showed), and the steps before it stay; Redo gives the
  // level as the load left it. Otherwise the load forgets the history, as
  // it always has. Either way the selection is cleared and a pending pick
  // stays pending.
  bool loadLevel(int slot, std::optional<ListChoice> lists = std::nullopt);
  // Lays the level out for its orientation (RowWidth), sizes the canvas to
  // the map, draws every cell and, when `showSprites`, the objects over them.
  void renderLevel(bool showSprites);
  // Saves the level in memory into `slot` with the lists' orientation and
  // tune (none keeps the buffer's byte). The history is kept. An editor's
  // session first makes sure the path still names its file and that the
  // slot holds what it last loaded or saved there, or else `overwrite`: the
  // bytes a ChangedOnDisk outcome showed, which the user agreed to replace.
  SaveOutcome saveLevel(int slot, std::optional<std::uint8_t> orientation,
                        std::optional<std::uint8_t> tune,
                        const std::optional<SlotBytes>& overwrite = std::nullopt);
  // Saves the given buffers into `slot` as they are, as an import does; the
  // level in memory and the history are left alone.
  SaveResult saveInto(int slot, const LevelTileBuffer& tiles, const LevelObjectBuffer& objects);
  // The level in memory as test-play would run it in `slot`, or why it
  // cannot be played (the save's own checks).
  Result<PlayedLevel, NotPlayable> playedLevel(int slot, std::optional<std::uint8_t> orientation,
                                               std::optional<std::uint8_t> tune) const;

  // --- The starting level. -------------------------------------------------
  // Reads the byte afresh.
  std::uint8_t readStartingLevel();
  // Stores the answer to the question when it names a byte, and syncs it.
  StartingLevelChange changeStartingLevel(const std::string& answer);
  // Stores the byte and syncs it.
  StartingLevelChange storeStartingLevel(std::uint8_t value);

  // --- Drawing. ------------------------------------------------------------
  // Repaints one map cell (below 0: cell 0; past the map: nothing).
  void renderTile(int pstn);
  // Draws the objects over the map, or with `showSprites` off takes them
  // off it.
  void renderSprites(bool showSprites);
  // The object preview: sized and cleared for a new object, then painted
  // with the sprite of object `object`.
  void clearPreview();
  void drawPreview(int object);

  // --- Painting. -----------------------------------------------------------
  // A left press begins a stroke, every move over a cell paints it (and
  // shows it at once), and the stroke ends when painting stops: on any
  // release, a right press, or an Undo. A stroke that changed a cell is one
  // step of the history.
  void startStroke();
  std::optional<MapCell> paintAt(double x, double y);
  void stopPainting();
  // The release of a button on the canvas: painting stops, and a left
  // release draws the objects again over what the stroke covered.
  void releaseOnCanvas(bool leftButton, bool showSprites);
  // The right-press read-out: stops painting; the tile under the point.
  std::optional<std::uint8_t> readTile(double x, double y);
  // A palette press: selects the tile under the point and shows it in the
  // preview. False for a point off the grid of tiles.
  bool selectTile(double x, double y);
  // Selects tile `tile` for painting, as a press on its palette cell does.
  void chooseTile(std::uint8_t tile);

  // --- Objects. ------------------------------------------------------------
  // Picks object `object` of the list, or the first object on the pressed
  // cell (false when none is there and no pick is pending), and takes the
  // picked object off the canvas until it is placed. False for a list index
  // that names no object.
  bool pickFromList(int object);
  bool pickAt(double x, double y);
  // Places the picked object in the cell under a left press; one step of the
  // history when it moved. Nothing is drawn until the release. False, with
  // nothing changed or recorded, when no pick is pending.
  bool placeObject(double x, double y);
  // Stores an item type chosen on the selector and draws the objects again.
  // One step of the history when the byte changed. False when `object` is
  // no item or `type` no type of the selector.
  bool changeItemType(int object, int type, bool showSprites);

  // --- Single changes, by cell and by object (scripts). --------------------
  // Sets one cell of the map in memory to `tile` and shows it: one step of
  // the history when it changed. False for a cell off the map.
  bool setTile(int column, int row, std::uint8_t tile);
  // Moves object `object` to (column, row), as a placement does; one step
  // when it moved. False for no object or a cell off the map.
  bool moveObject(int object, int column, int row, bool showSprites);

  // --- The editing tools (editing_tools.cpp). ------------------------------
  // The selected cells, cut to the map; none after a load. An empty
  // rectangle selects nothing.
  const std::optional<CellRect>& selection() const { return selection_; }
  void selectCells(CellRect rect);
  void selectAll();
  void selectNone();
  // The selected cells as a block (empty when nothing is selected), and how
  // many placed objects stand in them (a copy holds no objects).
  CellBlock copySelection() const;
  int objectsInSelection() const;
  // Each of these is one step of the history when it changed a cell, draws
  // the cells it changed and then the objects again, and returns how many
  // cells it changed. Cut and Delete give the selected cells SelectedTile
  // (Cut is what the window does after copying them).
  int cutSelection(bool showSprites = true);
  int deleteSelection(bool showSprites = true);
  // Pastes `block` with its top-left cell at (column, row); what lies off
  // the map is left out and said in the outcome.
  struct PasteOutcome {
    int changed = 0;
    int cellsOnMap = 0;
    bool clipped = false;
  };
  PasteOutcome pasteBlock(const CellBlock& block, int column, int row, bool showSprites = true);
  // A bucket fill with SelectedTile from the cell at (column, row): its
  // 4-connected region of the same tile, or with `everywhere` every cell of
  // that tile; inside the selection only, when there is one and the cell
  // lies in it (a cell outside it fills nothing).
  int fillAt(int column, int row, bool everywhere, bool showSprites = true);
  // Every use of tile `from` becomes `to`: in the selection with
  // `inSelection` (nothing when none), else in the whole level.
  int replaceTile(std::uint8_t from, std::uint8_t to, bool inSelection, bool showSprites = true);

  // --- A script's changes, as one step. ------------------------------------
  // Runs `change`, which edits the level in memory through the calls above,
  // and records everything it changed as one step of the history named
  // `name` (the script's). When `change` returns false (the script failed),
  // the level is put back as it was and drawn again, and nothing is
  // recorded. Returns what `change` returned.
  bool changeAsOneStep(const std::string& name, const std::function<bool()>& change, bool showSprites);

  // --- Undo and redo. ------------------------------------------------------
  const UndoHistory& history() const { return history_; }
  // Whether the level in memory holds edits no save has written: an edit,
  // an Undo or a Redo makes it so; a load, a save and a close end it; an
  // Undo or Redo across a load gives back the mark of the level it shows.
  bool hasUnsavedEdits() const { return unsaved_; }
  // The slot the level in memory was loaded from; none before a load.
  std::optional<int> loadedSlot() const { return loadedSlot_; }
  // Undoes (redoes) the last step: restores the level in memory and redraws
  // what changed. Nothing when there is no such step. Going across a load,
  // the level left behind is kept for the way back as it is now, with
  // `lists` as what the lists show; the level arrived at is laid out and
  // drawn whole, as a load draws it.
  std::optional<AppliedStep> undo(bool showSprites, std::optional<ListChoice> lists = std::nullopt);
  std::optional<AppliedStep> redo(bool showSprites, std::optional<ListChoice> lists = std::nullopt);

 private:
  class StepApplier;
  // Undo and Redo: takes the step from one side of the history, applies it
  // in that direction and redraws what it changed.
  std::optional<AppliedStep> travel(bool forward, bool showSprites, std::optional<ListChoice> lists);
  // The level in memory as a load step keeps it, and putting one back.
  LevelSnapshot snapshot(std::optional<ListChoice> lists) const;
  void restore(const LevelSnapshot& snapshot);
  // Records what the stroke being painted has changed so far, as a step of
  // its own; painting goes on.
  void recordStroke();
  void eraseObject(int object);
  void record(EditStep step);
  void forgetHistory();
  void changed();
  // Writes the changes of a tool into the map, draws them and records them
  // as one step of `tool`.
  int applyTool(CellTool tool, const std::vector<CellEdit>& changes, bool showSprites);
  void levelChanged();
  // Redraws the whole map and the objects over it.
  void redrawLevel(bool showSprites);
  // Holds the writer lock for one write of an editor's session.
  class WriteLock;
  // The slot's bytes as the file holds them now; none on a read error.
  std::optional<SlotBytes> slotOnDisk(int slot) const;
  // What is known of the file: forgotten on every open and close.
  void forgetDisk();
  // The stamp after a write of ours, when the graphics were known to match
  // the file before it.
  void noteOwnWrite(const std::optional<files::FileStamp>& before);

  RomImage rom_;
  bool lockOnlyToWrite_ = false;
  int writerPatienceMs_ = kWriterPatienceMs;
  // The file opened, the stamp it had when the graphics were last decoded
  // (or written by us), and the bytes last loaded or saved.
  std::optional<files::FileIdentity> openFile_;
  std::optional<files::FileStamp> graphicsStamp_;
  std::array<std::optional<SlotBytes>, kLevelCount> knownSlots_{};
  std::optional<std::uint8_t> knownStart_;
  Level level_;
  std::uint8_t startLevel_ = 0;
  Canvases canvases_;
  GraphicsStrips graphics_;
  bool unsaved_ = false;
  std::optional<int> loadedSlot_;
  SessionObserver* observer_;
  std::optional<CellRect> selection_;
  UndoHistory history_;
  // Inside changeAsOneStep: the steps of its calls are not recorded.
  bool grouping_ = false;
  // The stroke being painted: its cells so far, and where each cell stands
  // in that list (-1 for none yet), so a long stroke costs no search.
  std::optional<PaintStep> stroke_;
  std::array<std::int16_t, kLevelTileCount> strokeIndex_{};
  void beginStrokeCells();
};

}  // namespace trinket
