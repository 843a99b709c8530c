#include "session/undo_history.h"

#include <utility>

#include "rom/object_table.h"

namespace trinket {

std::string EditStep::name() const {
  switch (kind) {
    case EditKind::Paint:
      return "Paint";
    case EditKind::Place:
      return std::string("Place ") + kObjectTable[static_cast<std::size_t>(object)].name;
    case EditKind::ItemType:
      return "Item Type";
    case EditKind::Cut:
      return "Cut";
    case EditKind::Delete:
      return "Delete";
    case EditKind::Paste:
      return "Paste";
    case EditKind::Fill:
      return "Fill";
    case EditKind::Replace:
      return "Replace Tile";
    case EditKind::Script:
      return title;
  }
  return {};
}

void UndoHistory::record(EditStep step) {
  redo_.clear();
  undo_.push_back(std::move(step));
  if (undo_.size() > kMaxSteps) undo_.pop_front();
}

void UndoHistory::clear() {
  undo_.clear();
  redo_.clear();
}

std::optional<EditStep> UndoHistory::takeUndo() {
  if (undo_.empty()) return std::nullopt;
  EditStep step = std::move(undo_.back());
  undo_.pop_back();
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
