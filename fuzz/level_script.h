// The edit script of the level fuzz targets (the window and the level model
// read the same inputs). An input is laid out as
//   [n] [n script bytes] [the image's description: every byte that follows]
// where the description is that of image_input.h. The script is a list of
// operations, each an opcode byte followed by its arguments; a script that
// runs out reads zeros. Only its first kMaxOperations operations run, and of
// those only the first kMaxLevelChanges that may load another level (the
// rest are read and skipped): loading and drawing a level is by far the
// dearest thing an operation does, every session already loads one as it
// opens the image, and a long script finds nothing a shorter one doesn't.
// The seed generator writes scripts with the same helpers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "image_input.h"

namespace trinket::fuzz {

inline constexpr int kMaxOperations = 32;
inline constexpr int kMaxLevelChanges = 1;

enum class Op : std::uint8_t {
  PickTile,        // x, y: press on the palette, then hover there
  Stroke,          // x, y, m, then m points: left press, m moves held, release
  RightPress,      // x, y: right press and release on the canvas
  MiddlePress,     // x, y
  PickFromList,    // object: the object selector, then a press on the preview
  ItemType,        // object, type: the object selector, then the item type selector
  Orientation,     // index: an item of the orientation list
  Tune,            // index: an item of the tune list
  ToggleSprites,   // a click on "Show Sprites"
  SelectLevel,     // level, auto: "Automatically Load Levels" on when odd, then the selector
  Load,            // the load button
  Save,            // k (two bytes): the save button; the k-th write fails when 0 < k <= 530, the sync when k is 531
  Reload,          // the reload button
  PageKey,         // up: Page Up when odd, Page Down when even
  StartingLevel,   // length, characters: the answer to the starting-level question
  CloseRom,        // reopen: close the image, and open it again when odd
  Undo,            // "Undo" of the Edit menu
  Redo,            // "Redo" of the Edit menu
  // The editing tools. Cell arguments are canvas points, as a press's.
  SelectCells,     // x1, y1, x2, y2: a rectangle select from one cell to another
  SelectAll,       // all: Select All when odd, Select None when even
  Copy,            // the selection into the copied block, through its clipboard text
  Paste,           // x, y: the copied block with its top-left cell there
  CutOrDelete,     // cut: Cut when odd (copies first), Delete when even
  Fill,            // x, y, everywhere: a bucket fill there, of every cell of the tile when odd
  Replace,         // from, to, inSelection: every use of tile `from` becomes `to`
  Count
};

// The opcode bytes of the editing tools: bytes that no input kept in the
// corpus uses as an opcode, so that those inputs run as they did before
// the tools existed.
inline constexpr std::uint8_t kToolOpBytes[] = {74, 86, 89, 151, 165, 169, 170};
inline constexpr int kFirstToolOp = static_cast<int>(Op::SelectCells);
static_assert(std::size(kToolOpBytes) == static_cast<std::size_t>(Op::Count) - kFirstToolOp);

// The operation an opcode byte names: the bytes below the tools' operations
// name the operation of that value, the tools' own bytes their operations,
// and every other byte the operation of its value modulo the sixteen
// operations before Undo and Redo. So inputs written before Undo and Redo
// existed still run the operations they ran then, except where their
// opcode byte was 16 or 17.
inline constexpr int kOpsBeforeUndo = static_cast<int>(Op::Undo);
inline Op DecodeOp(std::uint8_t b) {
  for (std::size_t i = 0; i < std::size(kToolOpBytes); ++i) {
    if (b == kToolOpBytes[i]) return static_cast<Op>(kFirstToolOp + static_cast<int>(i));
  }
  return static_cast<Op>(b < kFirstToolOp ? b : b % kOpsBeforeUndo);
}
// The byte that names `op`.
inline std::uint8_t OpByte(Op op) {
  const int o = static_cast<int>(op);
  return o < kFirstToolOp ? static_cast<std::uint8_t>(o) : kToolOpBytes[o - kFirstToolOp];
}

// Counts the operations that may load another level: "Load Level n", Page
// Up and Down, the level selector with automatic loading turned on, and
// reopening a closed image. allow() is false for those past the limit, which
// the targets then skip after reading their arguments.
class LevelChanges {
 public:
  bool allow() { return ++count_ <= kMaxLevelChanges; }

 private:
  int count_ = 0;
};

// Canvas points: a byte b is the pixel (b - 8) * 2.25, so a point can lie a
// little left of or above the canvas, past its right and bottom edges, and
// between whole pixels.
inline constexpr double kCanvasStep = 2.25;
// Palette points: (b - 8) * 1.25, around the 289-pixel palette.
inline constexpr double kPaletteStep = 1.25;
inline constexpr int kPointBias = 8;

inline double CanvasPixel(std::uint8_t b) { return (b - kPointBias) * kCanvasStep; }
inline double PalettePixel(std::uint8_t b) { return (b - kPointBias) * kPaletteStep; }

// The byte whose point lies inside cell `cell` of the canvas (near its middle).
inline std::uint8_t CanvasCellByte(int cell) {
  return static_cast<std::uint8_t>(std::lround((16.0 * cell + 8) / kCanvasStep) + kPointBias);
}
// The byte whose palette point lies over tile row or column `cell`.
inline std::uint8_t PaletteCellByte(int cell) {
  return static_cast<std::uint8_t>(std::lround((18.0 * cell + 8) / kPaletteStep) + kPointBias);
}

class ScriptReader {
 public:
  ScriptReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// An input cut into its script and its image description.
struct LevelInput {
  ScriptReader script;
  const std::uint8_t* image;
  std::size_t imageSize;
};
inline LevelInput SplitLevelInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {ScriptReader(data, 0), data, 0};
  const std::size_t n = std::min<std::size_t>(data[0], size - 1);
  return {ScriptReader(data + 1, n), data + 1 + n, size - 1 - n};
}

// Builds a script for a seed.
class ScriptWriter {
 public:
  ScriptWriter& op(Op o, std::initializer_list<std::uint8_t> args = {}) {
    bytes.push_back(OpByte(o));
    bytes.insert(bytes.end(), args.begin(), args.end());
    return *this;
  }
  // The whole input: length byte, script, image description.
  std::vector<std::uint8_t> input(const ImageWriter& image) const {
    if (bytes.size() > 255) throw std::length_error("a script has at most 255 bytes");
    std::vector<std::uint8_t> in;
    in.push_back(static_cast<std::uint8_t>(bytes.size()));
    in.insert(in.end(), bytes.begin(), bytes.end());
    in.insert(in.end(), image.bytes().begin(), image.bytes().end());
    return in;
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace trinket::fuzz
