// The editor's undo history: one step per paint stroke, per object
// placement and per item-type change, each holding only the bytes it
// changed, before and after. Each kind of step is a type of its own; the
// session applies them, and this file only keeps them in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// A step of the history. A new kind of edit is a new alternative here, its
// name in StepName and its application in the session's StepApplier.
using EditStep = std::variant<PaintStep, PlaceStep, ItemTypeStep, CellToolStep, ScriptStep>;

// The step as the Edit menu names it: "Paint", "Place Player", "Item Type",
// "Cut", "Delete", "Paste", "Fill", "Replace Tile", and a script's name.
std::string StepName(const EditStep& step);

class UndoHistory {
 public:
  // The oldest steps go once there are this many; each step holds at most
  // one level's cells, so the history stays small.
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

  std::size_t size() const { return undo_.size() + redo_.size(); }

 private:
  std::deque<EditStep> undo_;
  std::vector<EditStep> redo_;
};

}  // namespace trinket
