// The editing session's routines, each in the order the editor runs it.
#include "session/editing_session.h"

#include <utility>

#include "graphics/level_renderer.h"
#include "rom/object_table.h"
#include "session/starting_level.h"

namespace trinket {

namespace {

// The object list index of the object whose column byte is at `offset`.
int ObjectAtOffset(int offset) {
  for (int k = 0; k < kObjectCount; ++k) {
    if (kObjectTable[static_cast<std::size_t>(k)].offset == offset) return k;
  }
  return 0;
}

}  // namespace

EditingSession::EditingSession(FileIo& io, SessionObserver* observer)
    : rom(io),
      graphics(
          rom, canvases,
          [this](const std::string& caption) {
            if (observer_) observer_->graphicsProgress(caption);
          },
          [this] {
            if (observer_) observer_->graphicsWorking();
          }),
      observer_(observer) {}

// --- The image. -------------------------------------------------------------

OpenResult EditingSession::openImage(const std::string& path, OpenMode mode) {
  return rom.OpenRomImage(path, mode);
}

bool EditingSession::closeImage() {
  forgetHistory();
  return rom.CloseRomImage();
}

void EditingSession::reloadGraphics() {
  if (observer_) observer_->graphicsLoadBegan();
  graphics.LoadTileGraphics();
  graphics.LoadSpriteGraphics();
  if (observer_) observer_->graphicsLoadEnded();
}

// --- Levels. ----------------------------------------------------------------

bool EditingSession::loadLevel(int slot) {
  if (!level.load(rom, slot)) return false;
  // The steps belong to the level that was replaced, and so do the
  // selected cells.
  forgetHistory();
  selection_.reset();
  levelChanged();
  return true;
}

void EditingSession::renderLevel(bool showSprites) {
  level.layOut();
  canvases.PicEditing.resize(kTileSize * level.RowWidth, kTileSize * MapRowsFor(level.RowWidth));
  DrawLevelMap(canvases.PicEditing, level.LevelTiles, level.RowWidth, canvases.PicTiles);
  if (showSprites) renderSprites(true);
}

SaveOutcome EditingSession::saveLevel(int slot, std::optional<std::uint8_t> orientation,
                                      std::optional<std::uint8_t> tune) {
  // The buffers of start-up hold zeros, and those of a read with errors
  // zeros where the file has bytes: neither may overwrite a level.
  if (!level.loaded()) return {SaveOutcome::Kind::NothingLoaded, {}};
  if (!level.savable()) return {SaveOutcome::Kind::ReadWithErrors, {}};
  const SaveResult result =
      SaveLevel(rom, slot, orientation, tune, level.LevelTiles, level.LevelObjects);
  levelChanged();
  return {result.ok ? SaveOutcome::Kind::Saved : SaveOutcome::Kind::Failed, result};
}

// --- The starting level. ----------------------------------------------------

std::uint8_t EditingSession::readStartingLevel() {
  StartLevel = rom.ReadRomByte(kStartLevelOffset);
  return StartLevel;
}

StartingLevelOutcome EditingSession::changeStartingLevel(const std::string& answer) {
  const std::optional<std::uint8_t> value = ParseStartingLevel(answer);
  if (!value) return StartingLevelOutcome::NotChanged;
  StartLevel = *value;
  if (!rom.WriteRomByte(kStartLevelOffset, StartLevel)) return StartingLevelOutcome::WriteFailed;
  if (!rom.SyncRomImage()) return StartingLevelOutcome::SyncFailed;
  return StartingLevelOutcome::Changed;
}

// --- Drawing. ---------------------------------------------------------------

void EditingSession::renderTile(int pstn) {
  // Until a level has been drawn there are no rows to place a cell in, and
  // the renderer draws nothing.
  DrawMapCell(canvases.PicEditing, level.LevelTiles, level.RowWidth, canvases.PicTiles, pstn);
}

void EditingSession::renderSprites(bool showSprites) {
  if (showSprites) {
    DrawLevelObjects(canvases.PicEditing, level.LevelObjects, canvases.PicSprites);
  } else {
    EraseLevelObjects(canvases.PicEditing, level.LevelTiles, level.LevelObjects, level.RowWidth,
                      canvases.PicTiles);
  }
}

void EditingSession::clearPreview() {
  canvases.PicSprite.resize(kSpriteSlotWidth, kSpriteStripHeight);
  canvases.PicSprite.clear();
}

void EditingSession::drawPreview(int object) {
  BitBlt(canvases.PicSprite, 0, 0, kSpriteSlotWidth, kSpriteStripHeight, canvases.PicSprites,
         kSpriteSlotWidth * PreviewSpriteOf(level.LevelObjects, object), 0);
}

// --- Painting. --------------------------------------------------------------

void EditingSession::startStroke() {
  stopPainting();  // a press while a stroke is open (a lost release) ends it first
  level.startPainting();
  beginStrokeCells();
}

void EditingSession::beginStrokeCells() {
  stroke_ = EditStep{};
  strokeIndex_.fill(-1);
}

std::optional<MapCell> EditingSession::paintAt(double x, double y) {
  const std::optional<MapCell> before = level.Painting ? level.cellAt(x, y) : std::nullopt;
  const std::uint8_t old = before ? level.LevelTiles[static_cast<std::size_t>(before->position)] : 0;
  const std::optional<MapCell> cell = level.paintAt(x, y);
  if (!cell) return cell;
  BitBlt(canvases.PicEditing, kTileSize * cell->column, kTileSize * cell->row, kTileSize,
         kTileSize, canvases.PicTiles, kTileSize * level.SelectedTile, 0);
  if (stroke_) {
    std::vector<StrokeCell>& cells = stroke_->cells;
    std::int16_t& index = strokeIndex_[static_cast<std::size_t>(cell->position)];
    if (index < 0) {
      index = static_cast<std::int16_t>(cells.size());
      cells.push_back({cell->position, old, level.SelectedTile});
    } else {
      cells[static_cast<std::size_t>(index)].after = level.SelectedTile;
    }
  }
  return cell;
}

void EditingSession::stopPainting() {
  level.stopPainting();
  if (!stroke_) return;
  EditStep step = std::move(*stroke_);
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
  return level.tileAt(x, y);
}

bool EditingSession::selectTile(double x, double y) {
  if (!level.selectTileAt(x, y)) return false;
  BitBlt(canvases.PicTile, 0, 0, kTileSize, kTileSize, canvases.PicTiles,
         kTileSize * level.SelectedTile, 0);
  return true;
}

// --- Objects. ---------------------------------------------------------------

void EditingSession::pickFromList(int object) {
  level.pickFromList(object);
  // The object vanishes while it waits for its new cell: its cell and the
  // one above are repainted from the map, whatever its group.
  renderTile(level.pickedCell());
  renderTile(level.cellAbovePicked());
}

bool EditingSession::pickAt(double x, double y) {
  // No match keeps an earlier pick, which is taken off the canvas again.
  if (!level.pickAt(x, y)) return false;
  renderTile(level.pickedCell());
  renderTile(level.cellAbovePicked());
  return true;
}

bool EditingSession::placeObject(double x, double y) {
  stopPainting();
  const int offset = level.PickedOffset;
  const std::uint8_t column = level.LevelObjects[static_cast<std::size_t>(offset)];
  const std::uint8_t row = level.LevelObjects[static_cast<std::size_t>(offset + 1)];
  if (!level.placeAt(x, y)) return false;
  EditStep step;
  step.kind = EditKind::Place;
  step.object = ObjectAtOffset(offset);
  step.beforeColumn = column;
  step.beforeRow = row;
  step.afterColumn = level.LevelObjects[static_cast<std::size_t>(offset)];
  step.afterRow = level.LevelObjects[static_cast<std::size_t>(offset + 1)];
  if (step.afterColumn != column || step.afterRow != row) record(std::move(step));
  return true;
}

bool EditingSession::changeItemType(int object, int type, bool showSprites) {
  const std::uint8_t before = level.itemType(object);
  if (!level.storeItemType(object, type)) return false;
  if (before != level.itemType(object)) {
    EditStep step;
    step.kind = EditKind::ItemType;
    step.object = object;
    step.beforeColumn = before;
    step.afterColumn = level.itemType(object);
    record(std::move(step));
  }
  renderSprites(showSprites);
  return true;
}

// --- Single changes. -------------------------------------------------------

bool EditingSession::setTile(int column, int row, std::uint8_t tile) {
  if (level.RowWidth == 0) level.layOut();
  if (column < 0 || column >= level.RowWidth || row < 0 || row >= MapRowsFor(level.RowWidth)) return false;
  stopPainting();
  const int position = column + row * level.RowWidth;
  std::uint8_t& cell = level.LevelTiles[static_cast<std::size_t>(position)];
  if (cell == tile) return true;
  EditStep step;
  step.cells.push_back({position, cell, tile});
  cell = tile;
  renderTile(position);
  record(std::move(step));
  return true;
}

bool EditingSession::moveObject(int object, int column, int row, bool showSprites) {
  if (level.RowWidth == 0) level.layOut();
  if (!IsObjectIndex(object) || column < 0 || column >= level.RowWidth || row < 0 ||
      row >= MapRowsFor(level.RowWidth)) {
    return false;
  }
  stopPainting();
  const int offset = kObjectTable[static_cast<std::size_t>(object)].offset;
  std::uint8_t& c = level.LevelObjects[static_cast<std::size_t>(offset)];
  std::uint8_t& r = level.LevelObjects[static_cast<std::size_t>(offset + 1)];
  if (c == column && r == row) return true;
  EditStep step;
  step.kind = EditKind::Place;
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
  const LevelTileBuffer tiles = level.LevelTiles;
  const LevelObjectBuffer objects = level.LevelObjects;
  grouping_ = true;
  bool ok = false;
  try {
    ok = change();
  } catch (...) {
    grouping_ = false;
    level.LevelTiles = tiles;
    level.LevelObjects = objects;
    redrawLevel(showSprites);
    throw;
  }
  grouping_ = false;
  if (!ok) {
    level.LevelTiles = tiles;
    level.LevelObjects = objects;
    redrawLevel(showSprites);
    levelChanged();
    return false;
  }
  EditStep step;
  step.kind = EditKind::Script;
  step.title = name;
  for (int i = 0; i < kLevelTileCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (tiles[at] != level.LevelTiles[at]) step.cells.push_back({i, tiles[at], level.LevelTiles[at]});
  }
  for (int i = 0; i < kLevelObjectBytes; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (objects[at] != level.LevelObjects[at]) step.record.push_back({i, objects[at], level.LevelObjects[at]});
  }
  if (!step.cells.empty() || !step.record.empty()) record(std::move(step));
  return true;
}

void EditingSession::redrawLevel(bool showSprites) {
  DrawLevelMap(canvases.PicEditing, level.LevelTiles, level.RowWidth, canvases.PicTiles);
  renderSprites(showSprites);
}

// --- Undo and redo. ---------------------------------------------------------

std::optional<AppliedStep> EditingSession::undo(bool showSprites) {
  stopPainting();
  std::optional<EditStep> step = history_.takeUndo();
  if (!step) return std::nullopt;
  apply(*step, false, showSprites);
  changed();
  levelChanged();
  return AppliedStep{step->kind, step->object, step->name()};
}

std::optional<AppliedStep> EditingSession::redo(bool showSprites) {
  stopPainting();
  std::optional<EditStep> step = history_.takeRedo();
  if (!step) return std::nullopt;
  apply(*step, true, showSprites);
  changed();
  levelChanged();
  return AppliedStep{step->kind, step->object, step->name()};
}

void EditingSession::eraseObject(int object) {
  // As a pick takes it off: its cell and the one above, from the map.
  const int offset = kObjectTable[static_cast<std::size_t>(object)].offset;
  const int c = level.LevelObjects[static_cast<std::size_t>(offset)];
  const int r = level.LevelObjects[static_cast<std::size_t>(offset + 1)];
  renderTile(c + r * level.RowWidth);
  renderTile(c + (r - 1) * level.RowWidth);
}

void EditingSession::apply(const EditStep& step, bool forward, bool showSprites) {
  switch (step.kind) {
    case EditKind::Paint:
    case EditKind::Cut:
    case EditKind::Delete:
    case EditKind::Paste:
    case EditKind::Fill:
    case EditKind::Replace:
      for (const StrokeCell& c : step.cells) {
        level.LevelTiles[static_cast<std::size_t>(c.position)] = forward ? c.after : c.before;
        renderTile(c.position);
      }
      break;
    case EditKind::Place: {
      eraseObject(step.object);
      const int offset = kObjectTable[static_cast<std::size_t>(step.object)].offset;
      level.LevelObjects[static_cast<std::size_t>(offset)] =
          forward ? step.afterColumn : step.beforeColumn;
      level.LevelObjects[static_cast<std::size_t>(offset + 1)] =
          forward ? step.afterRow : step.beforeRow;
      break;
    }
    case EditKind::Script:
      for (const StrokeCell& c : step.cells) {
        level.LevelTiles[static_cast<std::size_t>(c.position)] = forward ? c.after : c.before;
      }
      for (const StrokeCell& c : step.record) {
        level.LevelObjects[static_cast<std::size_t>(c.position)] = forward ? c.after : c.before;
      }
      // Objects may have moved anywhere: the whole map again, then them.
      DrawLevelMap(canvases.PicEditing, level.LevelTiles, level.RowWidth, canvases.PicTiles);
      break;
    case EditKind::ItemType:
      // A type that is not drawn leaves nothing behind: the cell is
      // repainted from the map before the objects are drawn again.
      eraseObject(step.object);
      level.LevelObjects[static_cast<std::size_t>(ItemTypeOffset(step.object))] =
          forward ? step.afterColumn : step.beforeColumn;
      break;
  }
  renderSprites(showSprites);
}

void EditingSession::record(EditStep step) {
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
