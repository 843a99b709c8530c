// The editing session's routines, each in the order the editor runs it.
#include "session/editing_session.h"

#include <algorithm>
#include <cerrno>
#include <type_traits>
#include <utility>

#include "graphics/level_renderer.h"
#include "rom/object_table.h"
#include "session/starting_level.h"

namespace trinket {

namespace {

// The object list index of the object whose column byte is at `offset`;
// none for an offset that is no object's.
std::optional<int> ObjectAtOffset(int offset) {
  for (int k = 0; k < kObjectCount; ++k) {
    if (kObjectTable[static_cast<std::size_t>(k)].offset == offset) return k;
  }
  return std::nullopt;
}

}  // namespace

// Takes the image's writer lock for the time it lives, when the session
// locks only to write; otherwise the lock is held since the open.
class EditingSession::WriteLock {
 public:
  explicit WriteLock(EditingSession& session) : rom_(session.rom_), taken_(rom_.BeginWrite(0)) {
    if (!taken_ && taken_.error().error == EWOULDBLOCK && session.writerPatienceMs_ > 0) {
      if (session.observer_) session.observer_->waitingForWriter(rom_.lockHolder());
      taken_ = rom_.BeginWrite(session.writerPatienceMs_);
    }
  }
  ~WriteLock() { rom_.EndWrite(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  // How taking the lock ended.
  const Status& taken() const { return taken_; }

 private:
  RomImage& rom_;
  Status taken_;
};

EditingSession::EditingSession(FileIo& io, SessionObserver* observer)
    : rom_(io),
      graphics_(
          rom_, canvases_,
          [this](const std::string& caption) {
            if (observer_) observer_->graphicsProgress(caption);
          },
          [this] {
            if (observer_) observer_->graphicsWorking();
          }),
      observer_(observer) {}

// --- The image. -------------------------------------------------------------

OpenStatus EditingSession::openImage(const std::string& path, OpenMode mode) {
  const OpenStatus opened =
      rom_.OpenRomImage(path, mode, lockOnlyToWrite_ ? WriterLockHeld::WhileWriting : WriterLockHeld::WhileOpen);
  if (opened) {
    forgetDisk();
    if (const std::optional<files::FileStamp> stamp = files::StampOf(rom_.descriptor())) {
      openFile_ = stamp->identity;
    }
  }
  return opened;
}

OpenStatus EditingSession::reopenImage() {
  const std::string path = rom_.path();
  // What was loaded from the old file stays known: a slot the new file
  // holds otherwise is one the user has not seen, and a save over it asks.
  const std::array<std::optional<SlotBytes>, kLevelCount> known = knownSlots_;
  const std::optional<std::uint8_t> start = knownStart_;
  rom_.CloseRomImage();
  forgetDisk();
  const OpenStatus opened = openImage(path);
  if (opened) {
    knownSlots_ = known;
    knownStart_ = start;
  }
  return opened;
}

Status EditingSession::closeImage() {
  unsaved_ = false;
  forgetHistory();
  forgetDisk();
  return rom_.CloseRomImage();
}

void EditingSession::forgetDisk() {
  openFile_.reset();
  graphicsStamp_.reset();
  knownSlots_.fill(std::nullopt);
  knownStart_.reset();
}

// --- The image on disk. -----------------------------------------------------

files::PathCheck EditingSession::checkPath() const {
  if (!rom_.isOpen() || !openFile_) return {files::PathStanding::Unknown, EBADF};
  return files::CheckPath(rom_.path(), *openFile_);
}

const std::optional<SlotBytes>& EditingSession::knownSlot(int slot) const {
  static const std::optional<SlotBytes> kNone;
  return IsLevelIndex(slot) ? knownSlots_[static_cast<std::size_t>(slot)] : kNone;
}

std::optional<SlotBytes> EditingSession::slotOnDisk(int slot) const {
  SlotBytes bytes;
  const LevelRead read = LoadLevelCounted(rom_, slot, bytes.tiles, bytes.objects);
  if (!read.clean()) return std::nullopt;
  return bytes;
}

namespace {

bool SameSurface(const Surface& a, const Surface& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::equal(a.bits(), a.bits() + static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height()),
                    b.bits());
}

}  // namespace

DiskChange EditingSession::checkDisk() {
  DiskChange change;
  const files::PathCheck path = checkPath();
  change.file = path.standing;
  change.error = path.error;
  if (path.standing != files::PathStanding::Same) return change;
  if (loadedSlot_) {
    if (const std::optional<SlotBytes>& known = knownSlot(*loadedSlot_)) {
      change.levelOnDisk = slotOnDisk(*loadedSlot_);
      change.level = change.levelOnDisk != *known;
    }
  }
  // Decoding takes a while: only when the file was written since the
  // graphics were decoded.
  const std::optional<files::FileStamp> stamp = files::StampOf(rom_.descriptor());
  if (!stamp || stamp != graphicsStamp_) {
    Canvases now;
    LoadGameGraphics(rom_, now);
    change.graphics = !SameSurface(now.PicTiles, canvases_.PicTiles) || !SameSurface(now.PicSprites, canvases_.PicSprites);
    // Unchanged, the pictures shown are those of the file as it is now.
    if (!change.graphics) graphicsStamp_ = stamp;
  }
  return change;
}

void EditingSession::noteOwnWrite(const std::optional<files::FileStamp>& before) {
  if (before && before == graphicsStamp_) graphicsStamp_ = files::StampOf(rom_.descriptor());
}

Status EditingSession::waitForWriteLock() { return rom_.WaitForWriteLock(); }

void EditingSession::reloadGraphics() {
  // Stamped before the reads: a write while they run shows as a change.
  const std::optional<files::FileStamp> stamp = files::StampOf(rom_.descriptor());
  if (observer_) observer_->graphicsLoadBegan();
  graphics_.LoadTileGraphics();
  graphics_.LoadSpriteGraphics();
  if (observer_) observer_->graphicsLoadEnded();
  graphicsStamp_ = stamp;
}

void EditingSession::loadTileGraphics() {
  graphicsStamp_.reset();  // the sprites may be older
  graphics_.LoadTileGraphics();
}

void EditingSession::loadSpriteGraphics() {
  graphicsStamp_.reset();
  graphics_.LoadSpriteGraphics();
}

GraphicsWriteResult EditingSession::writeGraphics(const std::vector<ByteWrite>& writes) {
  WriteLock lock(*this);
  return WriteGraphicsBytes(rom_, writes);
}

// --- Levels. ----------------------------------------------------------------

bool EditingSession::loadLevel(int slot, std::optional<ListChoice> lists) {
  if (!IsLevelIndex(slot)) return false;
  // What a stroke has painted so far belongs to the level being replaced.
  if (stroke_) {
    recordStroke();
    beginStrokeCells();
  }
  // A script's changes are one step of their own, which a load cannot be
  // part of.
  const bool keep = !grouping_ && (unsaved_ || history_.canUndoALoad());
  LoadStep step;
  if (keep) step.before = snapshot(lists);
  if (!level_.load(rom_, slot)) return false;
  unsaved_ = false;
  loadedSlot_ = slot;
  // What the file held, to tell later whether another program changed it.
  knownSlots_[static_cast<std::size_t>(slot)] =
      level_.savable() ? std::optional<SlotBytes>(SlotBytes{level_.LevelTiles, level_.LevelObjects}) : std::nullopt;
  selection_.reset();
  if (keep) {
    step.slot = slot;
    step.after = snapshot(std::nullopt);
    history_.record(std::move(step));
    changed();
  } else {
    // The steps belong to the level that was replaced, and so do the
    // selected cells.
    forgetHistory();
  }
  levelChanged();
  return true;
}

LevelSnapshot EditingSession::snapshot(std::optional<ListChoice> lists) const {
  return {level_.contents(), loadedSlot_, unsaved_, selection_, lists};
}

void EditingSession::restore(const LevelSnapshot& snapshot) {
  level_.restore(snapshot.level);
  loadedSlot_ = snapshot.slot;
  unsaved_ = snapshot.unsaved;
  selection_ = snapshot.selection;
}

void EditingSession::renderLevel(bool showSprites) {
  level_.layOut();
  canvases_.PicEditing.resize(kTileSize * level_.RowWidth, kTileSize * MapRowsFor(level_.RowWidth));
  DrawLevelMap(canvases_.PicEditing, level_.LevelTiles, level_.RowWidth, canvases_.PicTiles);
  if (showSprites) renderSprites(true);
}

SaveOutcome EditingSession::saveLevel(int slot, std::optional<std::uint8_t> orientation,
                                      std::optional<std::uint8_t> tune,
                                      const std::optional<SlotBytes>& overwrite) {
  // The buffers of start-up hold zeros, and those of a read with errors
  // zeros where the file has bytes: neither may overwrite a level.
  if (!level_.loaded()) return {SaveOutcome::Kind::NothingLoaded, {}, 0, std::nullopt};
  if (!level_.savable()) return {SaveOutcome::Kind::ReadWithErrors, {}, 0, std::nullopt};
  WriteLock lock(*this);
  if (!lock.taken()) {
    // Refused before the first byte: the file is as it was.
    return {SaveOutcome::Kind::Failed, SaveResult::StoppedAt(TileMapOffset(slot), 0, lock.taken().error()), 0, std::nullopt};
  }
  const std::optional<files::FileStamp> before = files::StampOf(rom_.descriptor());
  if (rom_.locksOnlyToWrite() && IsLevelIndex(slot)) {
    // Under the lock, so that nothing changes between the look and the
    // write: the file the path names, and the slot as this session knows it.
    SaveOutcome refused;
    const files::PathCheck path = checkPath();
    switch (path.standing) {
      case files::PathStanding::Same:
        break;
      case files::PathStanding::Replaced:
        refused.kind = SaveOutcome::Kind::Replaced;
        return refused;
      case files::PathStanding::Gone:
        refused.kind = SaveOutcome::Kind::Gone;
        return refused;
      case files::PathStanding::Unknown:
        refused.kind = SaveOutcome::Kind::Unchecked;
        refused.error = path.error;
        return refused;
    }
    if (const std::optional<SlotBytes>& known = knownSlot(slot)) {
      const std::optional<SlotBytes> now = slotOnDisk(slot);
      if (!now) {
        refused.kind = SaveOutcome::Kind::Unchecked;
        refused.error = rom_.lastReadError() != 0 ? rom_.lastReadError() : EIO;
        return refused;
      }
      if (*now != *known && *now != overwrite) {
        refused.kind = SaveOutcome::Kind::ChangedOnDisk;
        refused.onDisk = now;
        return refused;
      }
    }
  }
  const SaveResult result =
      SaveLevel(rom_, slot, orientation, tune, level_.LevelTiles, level_.LevelObjects);
  if (IsLevelIndex(slot)) {
    // After a failed write the slot may hold a mix: nothing is known of it.
    knownSlots_[static_cast<std::size_t>(slot)] =
        result.ok ? std::optional<SlotBytes>(SlotBytes{level_.LevelTiles, level_.LevelObjects}) : std::nullopt;
  }
  noteOwnWrite(before);
  if (result.ok) unsaved_ = false;
  levelChanged();
  return {result.ok ? SaveOutcome::Kind::Saved : SaveOutcome::Kind::Failed, result, 0, std::nullopt};
}

SaveResult EditingSession::saveInto(int slot, const LevelTileBuffer& tiles,
                                    const LevelObjectBuffer& objects) {
  LevelObjectBuffer record = objects;  // SaveLevel stores the lists' bytes into its copy
  WriteLock lock(*this);
  return SaveLevel(rom_, slot, std::nullopt, std::nullopt, tiles, record);
}

Result<PlayedLevel, NotPlayable> EditingSession::playedLevel(
    int slot, std::optional<std::uint8_t> orientation, std::optional<std::uint8_t> tune) const {
  if (!rom_.isOpen()) return NotPlayable::NoImage;
  if (!level_.loaded()) return NotPlayable::NothingLoaded;
  if (!level_.savable()) return NotPlayable::ReadWithErrors;
  PlayedLevel played;
  played.level = slot;
  played.tiles = level_.LevelTiles;
  played.objects = level_.LevelObjects;
  played.orientation = orientation;
  played.tune = tune;
  return played;
}

// --- The starting level_. ----------------------------------------------------

std::uint8_t EditingSession::readStartingLevel() {
  const std::size_t errors = rom_.readErrors();
  startLevel_ = rom_.ReadRomByte(kStartLevelOffset);
  if (rom_.readErrors() == errors) {
    knownStart_ = startLevel_;
  } else {
    knownStart_.reset();
  }
  return startLevel_;
}

StartingLevelChange EditingSession::changeStartingLevel(const std::string& answer) {
  const std::optional<std::uint8_t> value = ParseStartingLevel(answer);
  if (!value) return {StartingLevelOutcome::NotChanged, {}};
  return storeStartingLevel(*value);
}

StartingLevelChange EditingSession::storeStartingLevel(std::uint8_t value) {
  WriteLock lock(*this);
  if (lock.taken() && rom_.locksOnlyToWrite()) {
    if (checkPath().standing != files::PathStanding::Same) return {StartingLevelOutcome::NotTheFile, {}};
    if (knownStart_) {
      const std::size_t errors = rom_.readErrors();
      const std::uint8_t now = rom_.ReadRomByte(kStartLevelOffset);
      if (rom_.readErrors() == errors && now != *knownStart_) {
        startLevel_ = now;
        knownStart_ = now;
        return {StartingLevelOutcome::ChangedOnDisk, {}};
      }
    }
  }
  startLevel_ = value;
  const std::optional<files::FileStamp> before = files::StampOf(rom_.descriptor());
  const Status written = rom_.WriteRomByte(kStartLevelOffset, startLevel_);
  noteOwnWrite(before);
  if (!written) {
    knownStart_.reset();
    return {StartingLevelOutcome::WriteFailed, written.error()};
  }
  knownStart_ = value;
  if (const Status synced = rom_.SyncRomImage(); !synced) return {StartingLevelOutcome::SyncFailed, synced.error()};
  return {StartingLevelOutcome::Changed, {}};
}

// --- Drawing. ---------------------------------------------------------------

void EditingSession::renderTile(int pstn) {
  // Until a level has been drawn there are no rows to place a cell in, and
  // the renderer draws nothing.
  DrawMapCell(canvases_.PicEditing, level_.LevelTiles, level_.RowWidth, canvases_.PicTiles, pstn);
}

void EditingSession::renderSprites(bool showSprites) {
  if (showSprites) {
    DrawLevelObjects(canvases_.PicEditing, level_.LevelObjects, canvases_.PicSprites);
  } else {
    EraseLevelObjects(canvases_.PicEditing, level_.LevelTiles, level_.LevelObjects, level_.RowWidth,
                      canvases_.PicTiles);
  }
}

void EditingSession::clearPreview() {
  canvases_.PicSprite.resize(kSpriteSlotWidth, kSpriteStripHeight);
  canvases_.PicSprite.clear();
}

void EditingSession::drawPreview(int object) {
  BitBlt(canvases_.PicSprite, 0, 0, kSpriteSlotWidth, kSpriteStripHeight, canvases_.PicSprites,
         kSpriteSlotWidth * PreviewSpriteOf(level_.LevelObjects, object), 0);
}

// --- Painting. --------------------------------------------------------------

void EditingSession::startStroke() {
  stopPainting();  // a press while a stroke is open (a lost release) ends it first
  level_.startPainting();
  beginStrokeCells();
}

void EditingSession::beginStrokeCells() {
  stroke_ = PaintStep{};
  strokeIndex_.fill(-1);
}

std::optional<MapCell> EditingSession::paintAt(double x, double y) {
  const std::optional<MapCell> before = level_.Painting ? level_.cellAt(x, y) : std::nullopt;
  const std::uint8_t old = before ? level_.LevelTiles[static_cast<std::size_t>(before->position)] : 0;
  const std::optional<MapCell> cell = level_.paintAt(x, y);
  if (!cell) return cell;
  BitBlt(canvases_.PicEditing, kTileSize * cell->column, kTileSize * cell->row, kTileSize,
         kTileSize, canvases_.PicTiles, kTileSize * level_.SelectedTile, 0);
  if (stroke_) {
    std::vector<StrokeCell>& cells = stroke_->cells;
    std::int16_t& index = strokeIndex_[static_cast<std::size_t>(cell->position)];
    if (index < 0) {
      index = static_cast<std::int16_t>(cells.size());
      cells.push_back({cell->position, old, level_.SelectedTile});
    } else {
      cells[static_cast<std::size_t>(index)].after = level_.SelectedTile;
    }
  }
  return cell;
}

void EditingSession::stopPainting() {
  level_.stopPainting();
  if (stroke_) recordStroke();
}

void EditingSession::recordStroke() {
  PaintStep step = std::move(*stroke_);
  stroke_.reset();
  // Cells painted with the tile they held change nothing to undo.
  std::erase_if(step.cells, [](const StrokeCell& c) { return c.before == c.after; });
  if (!step.cells.empty()) record(std::move(step));
}

void EditingSession::releaseOnCanvas(bool leftButton, bool showSprites) {
  stopPainting();
  if (leftButton) renderSprites(showSprites);
}

std::optional<std::uint8_t> EditingSession::readTile(double x, double y) {
  stopPainting();
  return level_.tileAt(x, y);
}

void EditingSession::chooseTile(std::uint8_t tile) {
  level_.SelectedTile = tile;
  BitBlt(canvases_.PicTile, 0, 0, kTileSize, kTileSize, canvases_.PicTiles, kTileSize * tile, 0);
}

bool EditingSession::selectTile(double x, double y) {
  if (!level_.selectTileAt(x, y)) return false;
  chooseTile(level_.SelectedTile);
  return true;
}

// --- Objects. ---------------------------------------------------------------

bool EditingSession::pickFromList(int object) {
  if (!level_.pickFromList(object)) return false;
  // The object vanishes while it waits for its new cell: its cell and the
  // one above are repainted from the map, whatever its group.
  renderTile(level_.pickedCell());
  renderTile(level_.cellAbovePicked());
  return true;
}

bool EditingSession::pickAt(double x, double y) {
  // No match keeps an earlier pick, which is taken off the canvas again.
  if (!level_.pickAt(x, y)) return false;
  renderTile(level_.pickedCell());
  renderTile(level_.cellAbovePicked());
  return true;
}

bool EditingSession::placeObject(double x, double y) {
  stopPainting();
  const int offset = level_.PickedOffset;
  const std::uint8_t column = level_.LevelObjects[static_cast<std::size_t>(offset)];
  const std::uint8_t row = level_.LevelObjects[static_cast<std::size_t>(offset + 1)];
  const std::optional<int> object = ObjectAtOffset(offset);
  // The model refuses a place with no pick pending; every pick names an
  // object.
  if (!level_.placeAt(x, y) || !object) return false;
  PlaceStep step;
  step.object = *object;
  step.beforeColumn = column;
  step.beforeRow = row;
  step.afterColumn = level_.LevelObjects[static_cast<std::size_t>(offset)];
  step.afterRow = level_.LevelObjects[static_cast<std::size_t>(offset + 1)];
  if (step.afterColumn != column || step.afterRow != row) record(std::move(step));
  return true;
}

bool EditingSession::changeItemType(int object, int type, bool showSprites) {
  const std::uint8_t before = level_.itemType(object);
  if (!level_.storeItemType(object, type)) return false;
  if (before != level_.itemType(object)) {
    record(ItemTypeStep{object, before, level_.itemType(object)});
  }
  renderSprites(showSprites);
  return true;
}

// --- Single changes. -------------------------------------------------------

bool EditingSession::setTile(int column, int row, std::uint8_t tile) {
  if (level_.RowWidth == 0) level_.layOut();
  if (column < 0 || column >= level_.RowWidth || row < 0 || row >= MapRowsFor(level_.RowWidth)) return false;
  stopPainting();
  const int position = column + row * level_.RowWidth;
  std::uint8_t& cell = level_.LevelTiles[static_cast<std::size_t>(position)];
  if (cell == tile) return true;
  PaintStep step;
  step.cells.push_back({position, cell, tile});
  cell = tile;
  renderTile(position);
  record(std::move(step));
  return true;
}

bool EditingSession::moveObject(int object, int column, int row, bool showSprites) {
  if (level_.RowWidth == 0) level_.layOut();
  if (!IsObjectIndex(object) || column < 0 || column >= level_.RowWidth || row < 0 ||
      row >= MapRowsFor(level_.RowWidth)) {
    return false;
  }
  stopPainting();
  const int offset = kObjectTable[static_cast<std::size_t>(object)].offset;
  std::uint8_t& c = level_.LevelObjects[static_cast<std::size_t>(offset)];
  std::uint8_t& r = level_.LevelObjects[static_cast<std::size_t>(offset + 1)];
  if (c == column && r == row) return true;
  PlaceStep step;
  step.object = object;
  step.beforeColumn = c;
  step.beforeRow = r;
  step.afterColumn = static_cast<std::uint8_t>(column);
  step.afterRow = static_cast<std::uint8_t>(row);
  eraseObject(object);
  c = step.afterColumn;
  r = step.afterRow;
  renderSprites(showSprites);
  record(std::move(step));
  return true;
}

// --- A script's changes. ----------------------------------------------------

bool EditingSession::changeAsOneStep(const std::string& name, const std::function<bool()>& change,
                                     bool showSprites) {
  stopPainting();
  const LevelTileBuffer tiles = level_.LevelTiles;
  const LevelObjectBuffer objects = level_.LevelObjects;
  const auto putBack = [&] {
    grouping_ = false;
    level_.LevelTiles = tiles;
    level_.LevelObjects = objects;
    redrawLevel(showSprites);
  };
  grouping_ = true;
  bool ok = false;
  try {
    ok = change();
  } catch (...) {
    putBack();
    throw;
  }
  if (!ok) {
    putBack();
    levelChanged();
    return false;
  }
  grouping_ = false;
  ScriptStep step;
  step.script = name;
  for (int i = 0; i < kLevelTileCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (tiles[at] != level_.LevelTiles[at]) step.cells.push_back({i, tiles[at], level_.LevelTiles[at]});
  }
  for (int i = 0; i < kLevelObjectBytes; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (objects[at] != level_.LevelObjects[at]) step.record.push_back({i, objects[at], level_.LevelObjects[at]});
  }
  if (!step.cells.empty() || !step.record.empty()) record(std::move(step));
  return true;
}

void EditingSession::redrawLevel(bool showSprites) {
  DrawLevelMap(canvases_.PicEditing, level_.LevelTiles, level_.RowWidth, canvases_.PicTiles);
  renderSprites(showSprites);
}

// --- Undo and redo. ---------------------------------------------------------

// Applies one step of the history, forward (Redo) or back (Undo), to the
// level in memory and repaints the cells it changed; the objects are drawn
// again after it. One call operator for each kind of step.
class EditingSession::StepApplier {
 public:
  StepApplier(EditingSession& session, bool forward) : s_(session), forward_(forward) {}

  void operator()(const PaintStep& step) const { cells(step.cells); }

  void operator()(const PlaceStep& step) const {
    s_.eraseObject(step.object);
    const int offset = kObjectTable[static_cast<std::size_t>(step.object)].offset;
    s_.level_.LevelObjects[static_cast<std::size_t>(offset)] = forward_ ? step.afterColumn : step.beforeColumn;
    s_.level_.LevelObjects[static_cast<std::size_t>(offset + 1)] = forward_ ? step.afterRow : step.beforeRow;
  }

  void operator()(const CellToolStep& step) const { cells(step.cells); }

  void operator()(const ScriptStep& step) const {
    for (const StrokeCell& c : step.cells) {
      s_.level_.LevelTiles[static_cast<std::size_t>(c.position)] = forward_ ? c.after : c.before;
    }
    for (const StrokeCell& c : step.record) {
      s_.level_.LevelObjects[static_cast<std::size_t>(c.position)] = forward_ ? c.after : c.before;
    }
    // Objects may have moved anywhere: the whole map again, then them.
    DrawLevelMap(s_.canvases_.PicEditing, s_.level_.LevelTiles, s_.level_.RowWidth, s_.canvases_.PicTiles);
  }

  void operator()(const LoadStep& step) const {
    s_.restore(forward_ ? step.after : step.before);
    // Laid out and drawn whole, as the load drew it; the objects follow.
    s_.level_.layOut();
    // The cells were selected on the layout of their time: a save that
    // changed the orientation lays the level out anew only now, and the
    // selection keeps to the map as it is now.
    if (s_.selection_) s_.selectCells(*s_.selection_);
    s_.canvases_.PicEditing.resize(kTileSize * s_.level_.RowWidth, kTileSize * MapRowsFor(s_.level_.RowWidth));
    DrawLevelMap(s_.canvases_.PicEditing, s_.level_.LevelTiles, s_.level_.RowWidth, s_.canvases_.PicTiles);
  }

  void operator()(const ItemTypeStep& step) const {
    // A type that is not drawn leaves nothing behind: the cell is repainted
    // from the map before the objects are drawn again.
    s_.eraseObject(step.object);
    s_.level_.LevelObjects[static_cast<std::size_t>(ItemTypeOffset(step.object))] =
        forward_ ? step.after : step.before;
  }

 private:
  void cells(const std::vector<StrokeCell>& changed) const {
    for (const StrokeCell& c : changed) {
      s_.level_.LevelTiles[static_cast<std::size_t>(c.position)] = forward_ ? c.after : c.before;
      s_.renderTile(c.position);
    }
  }

  EditingSession& s_;
  bool forward_;
};

std::optional<AppliedStep> EditingSession::undo(bool showSprites, std::optional<ListChoice> lists) {
  return travel(false, showSprites, lists);
}

std::optional<AppliedStep> EditingSession::redo(bool showSprites, std::optional<ListChoice> lists) {
  return travel(true, showSprites, lists);
}

std::optional<AppliedStep> EditingSession::travel(bool forward, bool showSprites,
                                                  std::optional<ListChoice> lists) {
  stopPainting();
  std::optional<EditStep> step = forward ? history_.takeRedo() : history_.takeUndo();
  if (!step) return std::nullopt;
  if (auto* load = std::get_if<LoadStep>(&*step)) {
    // The level left behind, as it is now (a save may have stored the
    // lists' bytes in it since), is the one the way back gives.
    (forward ? load->before : load->after) = snapshot(lists);
    *history_.lastTaken(!forward) = *load;
  }
  // Any edit undone or redone leaves edits no save has written; a load puts
  // back the mark its level had.
  unsaved_ = true;
  std::visit(StepApplier{*this, forward}, *step);
  renderSprites(showSprites);
  changed();
  levelChanged();
  std::string name = StepName(*step);
  return AppliedStep{std::move(*step), std::move(name)};
}

void EditingSession::eraseObject(int object) {
  // As a pick takes it off: its cell and the one above, from the map.
  const int offset = kObjectTable[static_cast<std::size_t>(object)].offset;
  const int c = level_.LevelObjects[static_cast<std::size_t>(offset)];
  const int r = level_.LevelObjects[static_cast<std::size_t>(offset + 1)];
  renderTile(c + r * level_.RowWidth);
  renderTile(c + (r - 1) * level_.RowWidth);
}

void EditingSession::record(EditStep step) {
  unsaved_ = true;
  // A script's calls are one step, recorded when it ends.
  if (grouping_) return;
  history_.record(std::move(step));
  changed();
  levelChanged();
}

void EditingSession::forgetHistory() {
  // A stroke still being painted goes on in the level now in memory.
  if (stroke_) beginStrokeCells();
  if (!history_.canUndo() && !history_.canRedo()) return;
  history_.clear();
  changed();
}

void EditingSession::changed() {
  if (observer_) observer_->historyChanged();
}

void EditingSession::levelChanged() {
  if (observer_) observer_->levelChanged();
}

}  // namespace trinket
