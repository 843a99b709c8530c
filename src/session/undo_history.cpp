/*
 * Keeps the edits in two stacks with the newest step at the back: recording pushes onto undo_ and
 * empties redo_, and each take moves the back step of one stack onto the other. The level itself
 * is not touched here; the caller applies the step it is handed.
 */
#include "session/undo_history.h"

#include <algorithm>
#include <utility>

#include "rom/object_table.h"

namespace trinket {

namespace {

struct NameOf {
  std::string operator()(const PaintStep&) const { return "Paint"; }
  std::string operator()(const PlaceStep& s) const {
    return std::string("Place ") + kObjectTable[static_cast<std::size_t>(s.object)].name;
  }
  std::string operator()(const ItemTypeStep&) const { return "Item Type"; }
  std::string operator()(const CellToolStep& s) const {
    switch (s.tool) {
      case CellTool::Cut: return "Cut";
      case CellTool::Delete: return "Delete";
      case CellTool::Paste: return "Paste";
      case CellTool::Fill: return "Fill";
      case CellTool::Replace: return "Replace Tile";
    }
    return {};
  }
  std::string operator()(const ScriptStep& s) const { return s.script; }
  std::string operator()(const LoadStep& s) const { return "Load Level " + std::to_string(s.slot + 1); }
};

}  // namespace

std::string StepName(const EditStep& step) { return std::visit(NameOf{}, step); }

void UndoHistory::record(EditStep step) {
  redo_.clear();
  undo_.push_back(std::move(step));
  // One call adds one step, so dropping one from the front is enough: the 1001st step pushes out
  // the oldest.
  if (undo_.size() > kMaxSteps) undo_.pop_front();
}

bool UndoHistory::canUndoALoad() const {
  return std::any_of(undo_.begin(), undo_.end(),
                     [](const EditStep& step) { return std::holds_alternative<LoadStep>(step); });
}

const LevelSnapshot* UndoHistory::unsavedLevelWithinUndo() const {
  // Newest first, so the latest of several replaced levels wins. The pointer returned lasts only
  // while its step stays in undo_.
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
    const auto* load = std::get_if<LoadStep>(&*step);
    if (load != nullptr && load->before.unsaved) return &load->before;
  }
  return nullptr;
}

void UndoHistory::clear() {
  undo_.clear();
  redo_.clear();
}

std::optional<EditStep> UndoHistory::takeUndo() {
  if (undo_.empty()) return std::nullopt;
  EditStep step = std::move(undo_.back());
  undo_.pop_back();
  // Stored as a copy, since the caller needs the step too; lastTaken(true) then finds the stored
  // one at the back.
  redo_.push_back(step);
  return step;
}

std::optional<EditStep> UndoHistory::takeRedo() {
  if (redo_.empty()) return std::nullopt;
  EditStep step = std::move(redo_.back());
  redo_.pop_back();
  undo_.push_back(step);
  return step;
}

}  // namespace trinket
