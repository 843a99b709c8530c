// The editor's undo history: one step per paint stroke, per object
// placement, per item-type change, per tool and per script, each holding
// only the bytes it changed, before and after; and one step per load over
// unsaved edits, holding the whole level before and after it. Each kind of
// step is a type of its own; the session applies them, and this file only
// keeps them in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "level/level.h"
#include "session/cell_block.h"

namespace trinket {

// One cell a stroke changed.
struct StrokeCell {
  int position;
  std::uint8_t before;
  std::uint8_t after;
};

// A paint stroke: every cell it changed, once each, in the order first
// painted.
struct PaintStep {
  std::vector<StrokeCell> cells;
};

// An object moved to another cell: its place in the object list and its
// column and row bytes.
struct PlaceStep {
  int object = 0;
  std::uint8_t beforeColumn = 0, beforeRow = 0;
  std::uint8_t afterColumn = 0, afterRow = 0;
};

// An item's type byte changed.
struct ItemTypeStep {
  int object = 0;
  std::uint8_t before = 0, after = 0;
};

// Cells changed by one of the editing tools, which change cells as a stroke
// does: every cell it changed, once each.
enum class CellTool { Cut, Delete, Paste, Fill, Replace };
struct CellToolStep {
  CellTool tool = CellTool::Fill;
  std::vector<StrokeCell> cells;
};

// Everything one script changed in the level: its cells, and its record
// bytes (`position` is the offset 0..49); named after the script.
struct ScriptStep {
  std::string script;
  std::vector<StrokeCell> cells;
  std::vector<StrokeCell> record;
};

// What the tune and orientation lists showed; none for a list with no item
// selected.
struct ListChoice {
  std::optional<std::uint8_t> orientation;
  std::optional<std::uint8_t> tune;
  bool operator==(const ListChoice&) const = default;
};

// The level in memory as a whole, with what goes with it: the slot it was
// loaded from, whether it had unsaved edits, the selected cells and, when
// the window said, what its lists showed (none: the record's own bytes, as
// a load shows them).
struct LevelSnapshot {
  Level::Contents level;
  std::optional<int> slot;
  bool unsaved = false;
  std::optional<CellRect> selection;
  std::optional<ListChoice> lists;
};

// A level loaded over another that had edits no save has written: Undo puts
// the earlier level back as it was, Redo the bytes this load read.
struct LoadStep {
  int slot = 0;  // the level loaded
  LevelSnapshot before;
  LevelSnapshot after;
};

// A step of the history. A new kind of edit is a new alternative here, its
// name in StepName and its application in the session's StepApplier.
using EditStep = std::variant<PaintStep, PlaceStep, ItemTypeStep, CellToolStep, ScriptStep, LoadStep>;

// The step as the Edit menu names it: "Paint", "Place Player", "Item Type",
// "Cut", "Delete", "Paste", "Fill", "Replace Tile", a script's name, and
// "Load Level 4" (numbered from 1, as the load button is).
std::string StepName(const EditStep& step);

class UndoHistory {
 public:
  // The oldest steps go once there are this many; each step holds at most
  // two levels' bytes (a load's, some 1.2 KB), so the history stays small.
  static constexpr std::size_t kMaxSteps = 1000;

  // A new step: what was undone can no longer be redone.
  void record(EditStep step);
  void clear();

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  // The step Undo (or Redo) would apply next.
  const EditStep* nextUndo() const { return undo_.empty() ? nullptr : &undo_.back(); }
  const EditStep* nextRedo() const { return redo_.empty() ? nullptr : &redo_.back(); }

  // Takes the step to undo and keeps it for Redo (and the other way round).
  std::optional<EditStep> takeUndo();
  std::optional<EditStep> takeRedo();
  // The step the last takeUndo (takeRedo) moved, where it now waits for the
  // other way; none when that side is empty.
  EditStep* lastTaken(bool undone) { return undone ? (redo_.empty() ? nullptr : &redo_.back())
                                                   : (undo_.empty() ? nullptr : &undo_.back()); }

  std::size_t size() const { return undo_.size() + redo_.size(); }
  // Whether Undo can still reach a load, and so the level it replaced.
  bool canUndoALoad() const;
  // The newest level a load replaced while it had unsaved edits, among
  // those Undo can reach; none when there is no such level.
  const LevelSnapshot* unsavedLevelWithinUndo() const;

 private:
  std::deque<EditStep> undo_;
  std::vector<EditStep> redo_;
};

}  // namespace trinket
