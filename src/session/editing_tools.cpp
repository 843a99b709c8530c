// The editing session's tools: the selection, copying it into a block,
// cutting and deleting it, pasting a block, the bucket fill and replacing a
// tile. Each edit is one step of the history, written and drawn through the
// same routines as a stroke.
#include <utility>

#include "rom/object_table.h"
#include "session/editing_session.h"

namespace trinket {

void EditingSession::selectCells(CellRect rect) {
  const CellRect r = ClipToMap(rect, level_.RowWidth);
  if (r.empty()) {
    selection_.reset();
  } else {
    selection_ = r;
  }
}

void EditingSession::selectAll() { selectCells(WholeMap(level_.RowWidth)); }

void EditingSession::selectNone() { selection_.reset(); }

CellBlock EditingSession::copySelection() const {
  if (!selection_) return {};
  return CopyCells(level_.LevelTiles, level_.RowWidth, *selection_);
}

int EditingSession::objectsInSelection() const {
  if (!selection_) return 0;
  int n = 0;
  for (const ObjectEntry& o : kObjectTable) {
    if (!IsPlaced(level_.LevelObjects, o)) continue;
    if (selection_->contains(level_.LevelObjects[static_cast<std::size_t>(o.offset)],
                             level_.LevelObjects[static_cast<std::size_t>(o.offset + 1)])) {
      ++n;
    }
  }
  return n;
}

int EditingSession::cutSelection(bool showSprites) {
  if (!selection_) return 0;
  return applyTool(CellTool::Cut, PlanFillRect(level_.LevelTiles, level_.RowWidth, *selection_, level_.SelectedTile),
                   showSprites);
}

int EditingSession::deleteSelection(bool showSprites) {
  if (!selection_) return 0;
  return applyTool(CellTool::Delete,
                   PlanFillRect(level_.LevelTiles, level_.RowWidth, *selection_, level_.SelectedTile), showSprites);
}

EditingSession::PasteOutcome EditingSession::pasteBlock(const CellBlock& block, int column, int row,
                                                        bool showSprites) {
  const PastePlan plan = PlanPaste(level_.LevelTiles, level_.RowWidth, block, column, row);
  PasteOutcome outcome;
  outcome.cellsOnMap = plan.cellsOnMap;
  outcome.clipped = plan.clipped;
  outcome.changed = applyTool(CellTool::Paste, plan.changes, showSprites);
  return outcome;
}

int EditingSession::fillAt(int column, int row, bool everywhere, bool showSprites) {
  std::optional<CellRect> within;
  if (selection_) {
    // Inside a selection the fill keeps to it; a press outside fills nothing.
    if (!selection_->contains(column, row)) return 0;
    within = selection_;
  }
  return applyTool(CellTool::Fill,
                   PlanBucketFill(level_.LevelTiles, level_.RowWidth, column, row, level_.SelectedTile, everywhere,
                                  within),
                   showSprites);
}

int EditingSession::replaceTile(std::uint8_t from, std::uint8_t to, bool inSelection, bool showSprites) {
  if (inSelection && !selection_) return 0;
  const std::optional<CellRect> within = inSelection ? selection_ : std::nullopt;
  return applyTool(CellTool::Replace, PlanReplace(level_.LevelTiles, level_.RowWidth, from, to, within), showSprites);
}

int EditingSession::applyTool(CellTool tool, const std::vector<CellEdit>& changes, bool showSprites) {
  stopPainting();
  if (changes.empty()) return 0;
  CellToolStep step;
  step.tool = tool;
  step.cells.reserve(changes.size());
  for (const CellEdit& c : changes) {
    level_.LevelTiles[static_cast<std::size_t>(c.position)] = c.after;
    renderTile(c.position);
    step.cells.push_back({c.position, c.before, c.after});
  }
  // The objects standing on changed cells show again over them.
  renderSprites(showSprites);
  record(std::move(step));
  return static_cast<int>(changes.size());
}

}  // namespace trinket
