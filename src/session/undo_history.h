// The editor's undo history: one step per paint stroke, per object
// placement and per item-type change, each holding only the bytes it
// changed, before and after. The session applies the steps; this file only
// keeps them in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace trinket {

// Paint is a stroke; Cut, Delete, Paste, Fill and Replace are the editing
// tools' steps, which change cells as a stroke does.
// Script is everything one script changed.
enum class EditKind { Paint, Place, ItemType, Cut, Delete, Paste, Fill, Replace, Script };

// One cell a stroke changed.
struct StrokeCell {
  int position;
  std::uint8_t before;
  std::uint8_t after;
};

struct EditStep {
  EditKind kind = EditKind::Paint;
  // Paint: every cell the stroke changed, once each, in the order first
  // painted; the tools' steps: every cell they changed, once each.
  std::vector<StrokeCell> cells;
  // Place and ItemType: the object's place in the object list.
  int object = 0;
  // Place: the column and row bytes; ItemType: the type byte (in `column`).
  std::uint8_t beforeColumn = 0, beforeRow = 0;
  std::uint8_t afterColumn = 0, afterRow = 0;
  // Script: the record bytes it changed (`position` is the offset 0..49),
  // its cells in `cells`, and the script's name.
  std::vector<StrokeCell> record;
  std::string title;

  // The step as the Edit menu names it: "Paint", "Place Player", "Item Type".
  std::string name() const;
};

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
