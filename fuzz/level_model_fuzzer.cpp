// Fuzz target: the level model, the level renderer and the level records,
// driven by the edit scripts of fuzz_level (level_script.h) with no window.
// A small editor here holds what the window's controls hold (the selectors'
// values, the lists' selections, the two check boxes, whether the image
// controls are enabled) and runs, for every operation, the same sequence of
// core calls as the window's event routines, in their order: a left press
// starts painting and paints the cell under it, each move paints, a release
// stops and redraws the objects; a right press stops painting, and picks the
// object under it when "Show Sprites" is on; a selector runs its change
// routine only when its value changes, clamped to its range, and the item
// type selector stores a type only through storeItemType and not while the
// object selector is showing a type it cannot hold; a save refuses before any
// level has been loaded. Disabled controls are not used. The starting-level
// command is the window's alone and is left to fuzz_level.
//
// The strips are those of the input's base image, whatever the input cuts or
// patches (how the decoder meets such bytes is fuzz_strips' and fuzz_level's
// part; every drawing check here holds for any strips). They come from a
// GraphicsCache: the real strip builders run once per base and per state of
// the scratch canvases a reload starts from, not once per input.
//
// Checked, besides what the sanitizers catch:
// - everything LevelOracle checks (loads, saves, stray writes, edits only
//   where the script edited);
// - a save's SaveResult: ok exactly when all 530 writes and the sync that
//   ends it went through (a save that stops syncs nothing); a failed sync is
//   reported as one; after a failed write, the failed offset and reason, the message (the file unchanged when
//   the first write failed, else the offset named), and the lists' bytes
//   stored in the record only once the tile map was written;
// - the canvas against a ShadowCanvas after every event that draws (the
//   cells and objects it drew) and in full after every load; the canvas has
//   the size of the level's orientation;
// - the painted, picked and placed cells against the pointer, by flooring;
//   the palette press, the picks and the placement against the rules; the
//   tile and object previews against the strips.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "graphics/level_renderer.h"
#include "graphics_cache.h"
#include "image_input.h"
#include "level/level.h"
#include "level_oracle.h"
#include "level_script.h"
#include "memory_file.h"
#include "rom/level_records.h"
#include "rom/object_table.h"
#include "shadow_canvas.h"

namespace trinket::fuzz {
namespace {

constexpr int kMaxStrokeMoves = 4;
constexpr int kMaxAnswerLength = 8;
constexpr int kTuneItems = 3;
constexpr int kOrientationItems = 2;
constexpr int kLastLevel = kLevelCount - 1;
constexpr int kLastObject = kObjectCount - 1;
constexpr int kLastItemType = kItemTypeCount - 1;

GraphicsCache& Cache() {
  static GraphicsCache* cache = new GraphicsCache;  // lives for the whole run
  return *cache;
}

// The level canvas and its shadow live from one input to the next rather
// than being made and filled afresh for each: every session begins with a
// load, whose drawing covers the whole canvas at its new size, so nothing of
// what they held before can show (the shadow forgets it, and fails if a
// comparison ever meets a block it has not drawn since).
struct LevelCanvas {
  Surface picEditing{513, 241, kSpriteBack};
  ShadowCanvas shadow{513, 241, kSpriteBack};
};
LevelCanvas& TheLevelCanvas() {
  static LevelCanvas* canvas = new LevelCanvas;  // lives for the whole run
  return *canvas;
}

int Floor16(double v) { return static_cast<int>(std::floor(v / 16)); }

// The selection of a list as the byte a save stores, or none.
std::optional<std::uint8_t> Selected(int index) {
  if (index < 0) return std::nullopt;
  return static_cast<std::uint8_t>(index);
}

// The w x h rectangle at (0, 0) of `a`, as far as `a` reaches, shows the one
// at (sx, sy) of `b` (which lies inside `b`).
TRINKET_FUZZ_UNINSTRUMENTED bool Shows(const Surface& a, const Surface& b, int sx, int sy, int w, int h) {
  w = std::min(w, a.width());
  h = std::min(h, a.height());
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const std::uint32_t pa = a.bits()[static_cast<std::size_t>(j) * a.width() + i];
      const std::uint32_t pb = b.bits()[static_cast<std::size_t>(sy + j) * b.width() + sx + i];
      if (pa != pb) return false;
    }
  }
  return true;
}

class Editor {
 public:
  Editor(Bytes image, int base) : file_(std::move(image)), rom_(file_), oracle_(file_), base_(base) {}

  void run(ScriptReader& script) {
    shadow_.forget();
    open();
    for (int i = 0; i < kMaxOperations && !script.done(); ++i) step(script);
    // Every session ends with a save of the level in memory, when it can.
    if (romControls_) save(0);
  }

 private:
  // --- The window's routines, as the core runs them. ---------------------

  void RomLoaded() {
    romControls_ = true;
    Command1_Click();
    HScroll1_Change();
    VScroll1_Change();
  }

  void Command1_Click() {
    graphics_ = Cache().decode(base_, PicSprite_, graphics_.get());
    PicTile_ = graphics_->canvases.PicTile;
    PicSprite_ = graphics_->canvases.PicSprite;
  }

  void HScroll1_Change() {
    if (Check2_) Command2_Click();
  }

  void Command2_Click() {
    const int slot = HScroll1_;
    if (!level_.load(rom_, slot)) Fail("a level of the selector did not load", slot);
    oracle_.loaded(slot, level_.LevelTiles, level_.LevelObjects);
    Combo1_ = level_.LevelObjects[kTuneByte] < kTuneItems ? level_.LevelObjects[kTuneByte] : -1;
    Combo2_ = level_.LevelObjects[kOrientationByte] < kOrientationItems ? level_.LevelObjects[kOrientationByte] : -1;
    RenderLevel();
  }

  void RenderLevel() {
    level_.layOut();
    const int width = level_.LevelObjects[kOrientationByte] == 0 ? 32 : 16;
    if (level_.RowWidth != width) Fail("row width", level_.RowWidth);
    PicEditing_.resize(16 * width, 16 * (kLevelTileCount / width));
    shadow_.resize(16 * width, 16 * (kLevelTileCount / width));
    DrawLevelMap(PicEditing_, level_.LevelTiles, level_.RowWidth, strips().PicTiles);
    shadow_.drawMap(level_.LevelTiles, width, strips().PicTiles);
    if (Check1_) RenderSprites();
    shadow_.checkAll(PicEditing_, "the canvas after a level was drawn differs");
  }

  void RenderTile(int pstn) {
    DrawMapCell(PicEditing_, level_.LevelTiles, level_.RowWidth, strips().PicTiles, pstn);
    shadow_.drawCell(level_.LevelTiles, level_.RowWidth, strips().PicTiles, pstn);
  }

  void RenderSprites() {
    if (Check1_) {
      DrawLevelObjects(PicEditing_, level_.LevelObjects, strips().PicSprites);
      shadow_.drawObjects(level_.LevelObjects, strips().PicSprites);
    } else {
      EraseLevelObjects(PicEditing_, level_.LevelTiles, level_.LevelObjects, level_.RowWidth, strips().PicTiles);
      shadow_.eraseObjects(level_.LevelTiles, level_.LevelObjects, level_.RowWidth, strips().PicTiles);
    }
  }

  void SpriteDescription() {
    const int sprite = PreviewSpriteOf(level_.LevelObjects, VScroll1_);
    BitBlt(PicSprite_, 0, 0, kSpriteSlotWidth, kSpriteStripHeight, strips().PicSprites, kSpriteSlotWidth * sprite, 0);
    const int want = IsItem(VScroll1_) ? ShownObjectOf(level_.LevelObjects, VScroll1_).sprite
                                       : kObjectTable[static_cast<std::size_t>(VScroll1_)].sprite;
    if (sprite != want || !Shows(PicSprite_, strips().PicSprites, 16 * want, 0, 16, 24)) {
      Fail("the object preview does not show the object's sprite", VScroll1_, sprite);
    }
  }

  void VScroll1_Change() {
    const int k = VScroll1_;
    PicSprite_.resize(kSpriteSlotWidth, kSpriteStripHeight);
    PicSprite_.clear();
    SpriteDescription();
    if (!IsItem(k)) return;
    showingItemType_ = !level_.itemTypeFitsSelector(k);
    setVScroll2(level_.itemType(k));
    showingItemType_ = false;
  }

  void VScroll2_Change() {
    const int k = VScroll1_;
    const std::uint8_t before = level_.itemType(k);
    if (showingItemType_ || !level_.storeItemType(k, VScroll2_)) {
      if (level_.itemType(k) != before) Fail("an item type was stored while it could not be");
      return;
    }
    if (!IsItem(k) || level_.itemType(k) != VScroll2_) Fail("the item type stored is not the selector's", k);
    SpriteDescription();
    RenderSprites();
    shadow_.check(PicEditing_, "the canvas after an item type change differs");
  }

  void PicEditing_MouseDown(int button, double x, double y) {
    if (button == kLeft) {
      if (level_.PlacingObject) {
        PlaceObject(x, y);
        return;
      }
      level_.startPainting();
      PicEditing_MouseMove(x, y);
    } else if (button == kRight) {
      level_.stopPainting();
      const std::optional<std::uint8_t> tile = level_.tileAt(x, y);
      const std::optional<int> cell = cellUnder(x, y);
      if (tile.has_value() != cell.has_value() || (tile && *tile != level_.LevelTiles[static_cast<std::size_t>(*cell)])) {
        Fail("the tile read-out is not the tile under the pointer");
      }
      if (Check1_) CheckOverSprite(x, y);
    }
  }

  void PicEditing_MouseMove(double x, double y) {
    const bool painting = level_.Painting;
    const std::optional<MapCell> cell = level_.paintAt(x, y);
    const std::optional<int> want = painting ? cellUnder(x, y) : std::nullopt;
    if (cell.has_value() != want.has_value() || (cell && cell->position != *want)) {
      Fail("painting found another cell than the one under the pointer", want.value_or(-1),
           cell ? cell->position : -1);
    }
    if (!cell) return;
    if (level_.LevelTiles[static_cast<std::size_t>(cell->position)] != level_.SelectedTile) {
      Fail("a painted cell does not hold the selected tile", cell->position);
    }
    BitBlt(PicEditing_, kTileSize * cell->column, kTileSize * cell->row, kTileSize, kTileSize, strips().PicTiles,
           kTileSize * level_.SelectedTile, 0);
    shadow_.copy(strips().PicTiles, 16 * level_.SelectedTile, 0, 16, 16, 16 * cell->column, 16 * cell->row);
    shadow_.check(PicEditing_, "the canvas after painting a cell differs");
  }

  void PicEditing_MouseUp(int button) {
    level_.stopPainting();
    if (button == kLeft) {
      RenderSprites();
      shadow_.check(PicEditing_, "the canvas after a release differs");
    }
  }

  void PicTileBox_MouseDown(double x, double y) {
    const std::uint8_t before = level_.SelectedTile;
    const int column = static_cast<int>(std::floor(x / kPalettePitch));
    const int row = static_cast<int>(std::floor(y / kPalettePitch));
    const bool onGrid = column >= 0 && column < 16 && row >= 0 && row < 16;
    const bool selected = level_.selectTileAt(x, y);
    if (selected != onGrid || level_.SelectedTile != (onGrid ? column + 16 * row : before)) {
      Fail("a palette press selected another tile", column, row);
    }
    if (!selected) return;
    BitBlt(PicTile_, 0, 0, kTileSize, kTileSize, strips().PicTiles, kTileSize * level_.SelectedTile, 0);
    if (!Shows(PicTile_, strips().PicTiles, 16 * level_.SelectedTile, 0, 16, 16)) {
      Fail("the tile preview does not show the selected tile", level_.SelectedTile);
    }
  }

  void PicSprite_MouseDown() {
    level_.pickFromList(VScroll1_);
    if (!level_.PlacingObject || level_.PickedOffset != kObjectTable[static_cast<std::size_t>(VScroll1_)].offset) {
      Fail("a pick from the list picked another object", VScroll1_, level_.PickedOffset);
    }
    ShowPendingPick();
  }

  void ShowPendingPick() {
    const int c = level_.LevelObjects[level_.PickedOffset];
    const int r = level_.LevelObjects[level_.PickedOffset + 1];
    if (level_.pickedCell() != c + r * level_.RowWidth || level_.cellAbovePicked() != c + (r - 1) * level_.RowWidth) {
      Fail("the cells of a pick are not the object's", level_.PickedOffset);
    }
    RenderTile(level_.pickedCell());
    RenderTile(level_.cellAbovePicked());
    shadow_.check(PicEditing_, "the canvas after a pick differs");
  }

  void CheckOverSprite(double x, double y) {
    const int cx = Floor16(x);
    const int cy = Floor16(y);
    int want = level_.PickedOffset;
    for (const ObjectEntry& o : kObjectTable) {
      if (level_.LevelObjects[static_cast<std::size_t>(o.offset)] == cx &&
          level_.LevelObjects[static_cast<std::size_t>(o.offset + 1)] == cy) {
        want = o.offset;
        break;
      }
    }
    const bool wasPlacing = level_.PlacingObject;
    const bool picked = level_.pickAt(x, y);
    if (level_.PickedOffset != want || picked != (want != 0) || level_.PlacingObject != (wasPlacing || want != 0)) {
      Fail("a right press picked another object", want, level_.PickedOffset);
    }
    if (picked) ShowPendingPick();
  }

  void PlaceObject(double x, double y) {
    const int offset = level_.PickedOffset;
    const LevelObjectBuffer before = level_.LevelObjects;
    const int c = Floor16(x);
    const int r = Floor16(y);
    const bool inRange = c >= 0 && c <= 255 && r >= 0 && r <= 255;
    const bool placed = level_.placeAt(x, y);
    LevelObjectBuffer want = before;
    if (inRange) {
      want[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(c);
      want[static_cast<std::size_t>(offset + 1)] = static_cast<std::uint8_t>(r);
    }
    if (placed != inRange || level_.LevelObjects != want || level_.Painting ||
        level_.PlacingObject == inRange || level_.PickedOffset != (inRange ? 0 : offset)) {
      Fail("a placement did not follow the rule", c, r);
    }
  }

  // --- The controls. -------------------------------------------------------

  void setHScroll1(int v) {
    v = std::clamp(v, 0, kLastLevel);
    if (v == HScroll1_) return;
    HScroll1_ = v;
    HScroll1_Change();
  }
  void setVScroll1(int v) {
    v = std::clamp(v, 0, kLastObject);
    if (v == VScroll1_) return;
    VScroll1_ = v;
    VScroll1_Change();
  }
  void setVScroll2(int v) {
    v = std::clamp(v, 0, kLastItemType);
    if (v == VScroll2_) return;
    VScroll2_ = v;
    VScroll2_Change();
  }

  void open() {
    if (rom_.OpenRomImage(kMemoryFilePath) != OpenResult::Opened) Fail("cannot open");
    RomLoaded();
  }

  // --- The script. ---------------------------------------------------------

  void step(ScriptReader& s) {
    const auto op = static_cast<Op>(s.byte() % static_cast<int>(Op::Count));
    const LevelOracle::Mark mark = oracle_.mark();
    switch (op) {
      case Op::PickTile: {
        const double x = PalettePixel(s.byte());
        const double y = PalettePixel(s.byte());
        PicTileBox_MouseDown(x, y);
        break;
      }
      case Op::Stroke: {
        double x = CanvasPixel(s.byte());
        double y = CanvasPixel(s.byte());
        if (level_.PlacingObject) {
          oracle_.mayPlace(level_.PickedOffset);
        } else {
          oracle_.mayPaint(level_.SelectedTile);
        }
        PicEditing_MouseDown(kLeft, x, y);
        const int moves = s.byte() % (kMaxStrokeMoves + 1);
        for (int i = 0; i < moves; ++i) {
          x = CanvasPixel(s.byte());
          y = CanvasPixel(s.byte());
          PicEditing_MouseMove(x, y);
        }
        PicEditing_MouseUp(kLeft);
        break;
      }
      case Op::RightPress: {
        const double x = CanvasPixel(s.byte());
        const double y = CanvasPixel(s.byte());
        PicEditing_MouseDown(kRight, x, y);
        PicEditing_MouseUp(kRight);
        break;
      }
      case Op::MiddlePress:
        s.byte();
        s.byte();
        PicEditing_MouseDown(kMiddle, 0, 0);
        PicEditing_MouseUp(kMiddle);
        if (level_.Painting) Fail("a release left painting on");
        break;
      case Op::PickFromList:
        setVScroll1(s.byte() % kObjectCount);
        PicSprite_MouseDown();
        break;
      case Op::ItemType: {
        setVScroll1(s.byte() % kObjectCount);
        const int type = s.byte() % kItemTypeCount;
        if (IsItem(VScroll1_) && type != VScroll2_) oracle_.maySetType(VScroll1_);
        setVScroll2(type);
        break;
      }
      case Op::Orientation:
        Combo2_ = s.byte() % kOrientationItems;
        break;
      case Op::Tune:
        Combo1_ = s.byte() % kTuneItems;
        break;
      case Op::ToggleSprites:
        Check1_ = !Check1_;
        RenderSprites();
        shadow_.check(PicEditing_, "the canvas after toggling the objects differs");
        break;
      case Op::SelectLevel: {
        const int level = s.byte() % kLevelCount;
        const bool automatic = s.byte() % 2 == 1;
        if (automatic && !levelChanges_.allow()) break;
        Check2_ = automatic;
        if (romControls_) setHScroll1(level);
        break;
      }
      case Op::Load:
        if (levelChanges_.allow() && romControls_) Command2_Click();
        break;
      case Op::Save: {
        const int k = s.byte() | (s.byte() << 8);
        if (romControls_) save(k % (kSlotBytes + 16));
        return;
      }
      case Op::Reload:
        if (romControls_) Command1_Click();
        break;
      case Op::PageKey: {
        const bool up = s.byte() % 2 == 1;
        if (!levelChanges_.allow()) break;
        // With no image open the key reaches the focused control instead.
        if (rom_.isOpen()) setHScroll1(HScroll1_ + (up ? 1 : -1));
        break;
      }
      case Op::StartingLevel: {
        const int length = s.byte() % (kMaxAnswerLength + 1);
        for (int i = 0; i < length; ++i) s.byte();
        break;
      }
      case Op::CloseRom: {
        const bool reopen = s.byte() % 2 == 1;
        if (reopen && !levelChanges_.allow()) break;
        rom_.CloseRomImage();
        romControls_ = false;
        if (reopen) open();
        break;
      }
      case Op::Count:
        break;
    }
    oracle_.checkNoWrites(mark, static_cast<long>(op));
  }

  // The save button, with write `failAt` (1-based, 0 for none) failing.
  void save(int failAt) {
    const int slot = HScroll1_;
    SlotBytes expect{level_.LevelTiles, level_.LevelObjects};
    if (Combo1_ >= 0) expect.objects[kTuneByte] = static_cast<std::uint8_t>(Combo1_);
    if (Combo2_ >= 0) expect.objects[kOrientationByte] = static_cast<std::uint8_t>(Combo2_);
    if (level_.loaded()) oracle_.checkEditsOnly(expect, Combo1_ >= 0, Combo2_ >= 0);

    const LevelOracle::Mark mark = oracle_.mark();
    if (!level_.loaded()) {
      // The buffers hold the zeros of start-up: the window refuses.
      oracle_.checkNoWrites(mark, -1);
      return;
    }
    const LevelTileBuffer tilesBefore = level_.LevelTiles;
    const LevelObjectBuffer objectsBefore = level_.LevelObjects;
    const bool failSync = failAt == kSlotBytes + 1;
    file_.failFromWrite = failAt > 0 && !failSync ? file_.writes + static_cast<std::size_t>(failAt) : 0;
    file_.failSync = failSync;
    const std::size_t syncsBefore = file_.syncs;
    const SaveResult result =
        SaveLevel(rom_, slot, Selected(Combo2_), Selected(Combo1_), level_.LevelTiles, level_.LevelObjects);
    file_.failFromWrite = 0;
    file_.failSync = false;

    const int done = oracle_.checkSaveWrites(mark, slot, expect);
    // A save that wrote every byte ends with one sync; one that stopped, with none.
    if (file_.syncs != syncsBefore + (done == kSlotBytes ? 1 : 0)) Fail("a save synced otherwise than once after its last write", done);
    const bool onDisk = done == kSlotBytes && !failSync;
    if (result.ok != onDisk) Fail("the save's result says otherwise than its writes and its sync", done);
    if (level_.LevelTiles != tilesBefore) Fail("a save changed the tile map in memory");
    // The lists' bytes go into the record once the tile map is written.
    if (level_.LevelObjects != (done >= kLevelTileCount ? expect.objects : objectsBefore)) {
      Fail("a save left another record in memory", done);
    }
    if (result.ok) return;
    if (done == kSlotBytes) {
      // Every byte written, the sync failed: the user must not read it as saved.
      if (!result.syncFailed || result.error != EIO) Fail("a failed sync is not reported as one", result.error);
      if (SaveFailureText(slot, result, "Input/output error").find("may not have been saved") == std::string::npos) {
        Fail("a failed sync's message does not say the level may not be saved");
      }
      return;
    }
    if (result.syncFailed) Fail("a failed write reported as a failed sync", done);
    if (result.failedOffset != SlotOffset(slot, done) || result.error != ENOSPC) {
      Fail("a failed save names another offset or reason", static_cast<long>(result.failedOffset), result.error);
    }
    const std::string text = SaveFailureText(slot, result, "No space left on device");
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%X", static_cast<unsigned>(result.failedOffset));
    const bool untouched = text.find("has not been changed") != std::string::npos;
    if (untouched != (done == 0) || (done != 0 && text.find(offset) == std::string::npos)) {
      Fail("a failed save's message does not say what the file holds", done);
    }
  }

  // The cell under a pointer, by the map's rule, or none.
  std::optional<int> cellUnder(double x, double y) const {
    const int w = level_.RowWidth;
    const int c = Floor16(x);
    const int r = Floor16(y);
    if (w <= 0 || c < 0 || c >= w || r < 0 || c + w * r >= kLevelTileCount) return std::nullopt;
    return c + w * r;
  }

  const Canvases& strips() const { return graphics_->canvases; }

  static constexpr int kLeft = 1;
  static constexpr int kRight = 2;
  static constexpr int kMiddle = 4;

  MemoryFile file_;
  RomImage rom_;
  Level level_;
  LevelOracle oracle_;
  LevelChanges levelChanges_;
  const int base_;
  std::shared_ptr<const DecodedGraphics> graphics_;

  Surface& PicEditing_ = TheLevelCanvas().picEditing;
  ShadowCanvas& shadow_ = TheLevelCanvas().shadow;
  Surface PicTile_{17, 17, kTileBack};
  Surface PicSprite_{17, 17, kSpriteBack};

  bool Check1_ = true;  // "Show Sprites"
  bool Check2_ = true;  // "Automatically Load Levels"
  bool romControls_ = false;
  bool showingItemType_ = false;
  int HScroll1_ = 0;
  int VScroll1_ = 0;
  int VScroll2_ = 0;
  int Combo1_ = -1;  // tune
  int Combo2_ = -1;  // orientation
};

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trinket::fuzz;
  LevelInput input = SplitLevelInput(data, size);
  Editor editor(BuildImage(input.image, input.imageSize), BaseOf(input.image, input.imageSize));
  editor.run(input.script);
  return 0;
}
