// Fuzz target: the editing session (the level model, the level renderer and
// the level records in the order the window's routines call them), driven by
// the edit scripts of fuzz_level (level_script.h) with no window. The editor
// here holds what the window's controls hold (the selectors' values, the
// lists' selections, the two check boxes, whether the image controls are
// enabled) and calls, for every event, the session routine the window's
// handler calls: a selector runs its change routine only when its value
// changes, clamped to its range, and the item type selector stores nothing
// while the object selector is showing a type it cannot hold. Disabled
// controls are not used.
//
// The strips are those of the input's base image, whatever the input cuts or
// patches (how the decoder meets such bytes is fuzz_strips' and fuzz_level's
// part; every drawing check here holds for any strips). They come from a
// GraphicsCache into the session's canvases: the real strip builders run
// once per base and per state of the scratch canvases a reload starts from,
// not once per input.
//
// Checked, besides what the sanitizers catch:
// - everything LevelOracle checks (loads, saves, the starting-level byte,
//   stray writes, edits only where the script edited);
// - a save's outcome: refused before any level has been loaded; ok exactly
//   when all 530 writes and the sync that ends it went through (a save that
//   stops syncs nothing); a failed sync is reported as one; after a failed
//   write, the failed offset and reason, the message (the file unchanged
//   when the first write failed, else the offset named), and the lists'
//   bytes stored in the record only once the tile map was written;
// - the session's canvas against a ShadowCanvas, drawn from the bytes by
//   the record's own description, after every event that draws (the cells
//   and objects it drew), in full after every load and once more in full at
//   the end of the input; the canvas has the size of the level's
//   orientation;
// - Undo and Redo against a history kept here of the whole level's bytes
//   before each edit (a stroke, a placement or an item type change that
//   changed a byte), which a close forgets, a load forgets unless the level
//   has unsaved edits or Undo can reach one a load replaced (then the load
//   is a step, undone to the earlier level with its slot, selector, lists
//   and unsaved mark), and a save does not (the save's tune and orientation
//   bytes stay in the level saved): each undo gives back the bytes before
//   its edit and each redo those after it, with the canvas redrawn where
//   the bytes changed (in full across a load); the unsaved mark; and at the
//   end of every session, undoing every step gives back the level as it
//   was loaded, redoing them all the bytes before the undos;
// - the painted, picked and placed cells against the pointer, by flooring;
//   the palette press, the picks and the placement against the rules; the
//   tile and object previews against the strips;
// - at the end of every input, the session put back as a new one has it
//   for the next input (one session serves the whole run).
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/level_renderer.h"
#include "graphics_cache.h"
#include "image_input.h"
#include "level/level.h"
#include "session/cell_block.h"
#include "session/editing_session.h"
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

// The shadow lives from one input to the next rather than being made and
// filled afresh for each: every session begins with a load, whose drawing
// covers the whole canvas at its new size, so nothing of what it held
// before can show (the shadow forgets it, and fails if a comparison ever
// meets a block it has not drawn since).
ShadowCanvas& TheShadow() {
  static ShadowCanvas* shadow = new ShadowCanvas(513, 241, kSpriteBack);  // lives for the whole run
  return *shadow;
}

// The image file and the session live from one input to the next, as the
// shadow does. A new session builds its six canvases, some 800 KB of
// pixels, and under the sanitizers every large buffer is memory fresh from
// the system: making one, filling its canvases and sizing its level canvas
// cost three times all of an input's edits and checks. Each input instead
// opens its own image in the session and leaves it, at its end, in the
// state a new one has (Editor::leaveAsNew, which checks what it can see of
// it).
struct Workbench {
  MemoryFile file;
  EditingSession session{file};
  // The decode whose tile strip, palette and sprite strip the session's
  // canvases hold.
  std::shared_ptr<const DecodedGraphics> strips;
};
Workbench& TheWorkbench() {
  static Workbench* bench = new Workbench;  // lives for the whole run
  return *bench;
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
  // The session is as a new one: made for the first input, and left so by
  // every input after it (leaveAsNew).
  // The image is built into the file's own buffer, whose memory stays from
  // one input to the next.
  Editor(const std::uint8_t* image, std::size_t imageSize, int base) : oracle_(file_), base_(base) {
    BuildImageInto(file_.bytes, image, imageSize);
    file_.resetCounts();
  }

  void run(ScriptReader& script) {
    shadow_.forget();
    open();
    for (int i = 0; i < kMaxOperations && !script.done(); ++i) step(script);
    UndoEverything();
    // Every session ends with a save of the level in memory, when it can.
    if (romControls_) save(0);
    // Each event's drawing was compared where it drew; once more, all of
    // it, so that a stray pixel drawn anywhere else shows too.
    shadow_.checkAll(PicEditing(), "the canvas at the end of the input differs");
    leaveAsNew();
  }

 private:
  // Puts back, for the next input, what this one changed in the session
  // that a new session has otherwise: painting stopped, no pick pending,
  // tile 0 selected, the image closed (which forgets the history), and the
  // two previews as at start-up (the object preview is what the first
  // reload starts from); and checks what it can see of that here, so that a
  // failure names the input that left the session so. The strips and the
  // level canvas keep this input's pictures: every input opens with a
  // reload, which replaces the strips before anything reads them, and a
  // load, which sizes the level canvas to the level and draws every pixel
  // of it, and the shadow, which has forgotten every block, compares them
  // all. The level's buffers, its layout, the selection and the loaded slot
  // are those of that load; the starting-level byte is read afresh before
  // it is used.
  void leaveAsNew() {
    session_.stopPainting();
    if (level().PlacingObject) session_.placeObject(0, 0);
    session_.chooseTile(0);
    session_.closeImage();
    Canvases& c = const_cast<Canvases&>(session_.canvases());
    c.PicTile = StartUpCanvases().PicTile;
    c.PicSprite = StartUpCanvases().PicSprite;
    const Level fresh;
    if (level().Painting || level().PlacingObject || level().PickedOffset != fresh.PickedOffset ||
        level().SelectedTile != fresh.SelectedTile || session_.rom().isOpen() || session_.history().canUndo() ||
        session_.history().canRedo() || session_.hasUnsavedEdits()) {
      Fail("the session left for the next input is not as a new one");
    }
  }

  // --- The window's routines, as the session runs them. ------------------

  void RomLoaded() {
    romControls_ = true;
    Command1_Click();
    HScroll1_Change();
    VScroll1_Change();
  }

  void Command1_Click() {
    // What the session's reload would draw, from the cache, put in place
    // behind the session's back: the real reload runs once per base.
    Canvases& c = const_cast<Canvases&>(session_.canvases());
    graphics_ = Cache().decode(base_, c.PicSprite, graphics_.get());
    const Canvases& decoded = graphics_->canvases;
    // The strips, some 1 MB, are copied only when the session does not hold
    // them already; the session only ever reads them, which their damage
    // (nothing drawn since the copy) shows.
    const bool tilesDrawn = !c.PicTiles.takeDamage().empty();
    const bool paletteDrawn = !c.PicTileBox.takeDamage().empty();
    const bool spritesDrawn = !c.PicSprites.takeDamage().empty();
    const bool drawnOn = tilesDrawn || paletteDrawn || spritesDrawn;
    if (drawnOn || TheWorkbench().strips != graphics_) {
      c.PicTiles = decoded.PicTiles;
      c.PicTileBox = decoded.PicTileBox;
      c.PicSprites = decoded.PicSprites;
      (void)c.PicTiles.takeDamage();
      (void)c.PicTileBox.takeDamage();
      (void)c.PicSprites.takeDamage();
      TheWorkbench().strips = graphics_;
    }
    c.PicTile = decoded.PicTile;
    c.PicSprite = decoded.PicSprite;
  }

  void HScroll1_Change() {
    if (Check2_) Command2_Click();
  }

  void Command2_Click() {
    const int slot = HScroll1_;
    // Nothing unsaved may be lost: over unsaved edits, or while Undo can
    // reach a level an earlier load replaced, the load is a step.
    const bool undoable = unsaved_ || std::any_of(undoLoads_.begin(), undoLoads_.end(),
                                                  [](const std::optional<View>& v) { return v.has_value(); });
    const LevelState before = state();
    const View shown = view();
    if (!session_.loadLevel(slot, lists())) Fail("a level of the selector did not load", slot);
    const EditStep* step = session_.history().nextUndo();
    const auto* load = step != nullptr ? std::get_if<LoadStep>(step) : nullptr;
    if (undoable) {
      if (load == nullptr || load->slot != slot || session_.history().canRedo()) Fail("a load over unsaved edits is not a step", slot);
    } else if (session_.history().canUndo() || session_.history().canRedo()) {
      Fail("a load kept the history");
    }
    oracle_.loaded(slot, level().LevelTiles, level().LevelObjects, undoable);
    if (undoable) {
      undoBytes_.push_back(before);
      undoKinds_.push_back(std::nullopt);
      undoLoads_.push_back(shown);
      redoBytes_.clear();
      redoKinds_.clear();
      redoLoads_.clear();
    } else {
      forgetHistory();
    }
    unsaved_ = false;
    loadedSlot_ = slot;
    Combo1_ = level().LevelObjects[kTuneByte] < kTuneItems ? level().LevelObjects[kTuneByte] : -1;
    Combo2_ = level().LevelObjects[kOrientationByte] < kOrientationItems ? level().LevelObjects[kOrientationByte] : -1;
    RenderLevel();
  }

  void RenderLevel() {
    session_.renderLevel(Check1_);
    checkLevelDrawn();
  }

  // The level laid out for its orientation and drawn whole.
  void checkLevelDrawn() {
    const int width = level().LevelObjects[kOrientationByte] == 0 ? 32 : 16;
    if (level().RowWidth != width) Fail("row width", level().RowWidth);
    if (PicEditing().width() != 16 * width || PicEditing().height() != 16 * (kLevelTileCount / width)) {
      Fail("the canvas has not the map's size", PicEditing().width(), PicEditing().height());
    }
    shadow_.resize(16 * width, 16 * (kLevelTileCount / width));
    shadow_.touchAll();
    shadow_.drawMap(level().LevelTiles, width, strips().PicTiles);
    if (Check1_) shadow_.drawObjects(level().LevelObjects, strips().PicSprites);
    shadow_.checkAll(PicEditing(), "the canvas after a level was drawn differs");
  }

  // What RenderSprites draws, on the shadow.
  void shadowSprites() {
    if (Check1_) {
      shadow_.drawObjects(level().LevelObjects, strips().PicSprites);
    } else {
      shadow_.eraseObjects(level().LevelTiles, level().LevelObjects, level().RowWidth, strips().PicTiles);
    }
  }

  void RenderSprites() {
    session_.renderSprites(Check1_);
    shadowSprites();
  }

  void SpriteDescription() {
    session_.drawPreview(VScroll1_);
    const int want = ShownObjectOf(level().LevelObjects, VScroll1_).sprite;
    if (!Shows(session_.canvases().PicSprite, strips().PicSprites, 16 * want, 0, 16, 24)) {
      Fail("the object preview does not show the object's sprite", VScroll1_, want);
    }
  }

  void VScroll1_Change() {
    const int k = VScroll1_;
    session_.clearPreview();
    SpriteDescription();
    if (!IsItem(k)) return;
    showingItemType_ = !level().itemTypeFitsSelector(k);
    setVScroll2(level().itemType(k));
    showingItemType_ = false;
  }

  void VScroll2_Change() {
    const int k = VScroll1_;
    const std::uint8_t before = level().itemType(k);
    if (showingItemType_) return;
    if (!session_.changeItemType(k, VScroll2_, Check1_)) {
      if (level().itemType(k) != before) Fail("an item type was stored while it could not be");
      return;
    }
    if (!IsItem(k) || level().itemType(k) != VScroll2_) Fail("the item type stored is not the selector's", k);
    SpriteDescription();
    shadowSprites();
    shadow_.check(PicEditing(), "the canvas after an item type change differs");
  }

  void PicEditing_MouseDown(int button, double x, double y) {
    if (button == kLeft) {
      if (level().PlacingObject) {
        PlaceObject(x, y);
        return;
      }
      session_.startStroke();
      PicEditing_MouseMove(x, y);
    } else if (button == kRight) {
      const std::optional<std::uint8_t> tile = session_.readTile(x, y);
      const std::optional<int> cell = cellUnder(x, y);
      if (level().Painting) Fail("a right press left painting on");
      if (tile.has_value() != cell.has_value() || (tile && *tile != level().LevelTiles[static_cast<std::size_t>(*cell)])) {
        Fail("the tile read-out is not the tile under the pointer");
      }
      if (Check1_) CheckOverSprite(x, y);
    }
  }

  void PicEditing_MouseMove(double x, double y) {
    const bool painting = level().Painting;
    const std::optional<MapCell> cell = session_.paintAt(x, y);
    const std::optional<int> want = painting ? cellUnder(x, y) : std::nullopt;
    if (cell.has_value() != want.has_value() || (cell && cell->position != *want)) {
      Fail("painting found another cell than the one under the pointer", want.value_or(-1),
           cell ? cell->position : -1);
    }
    if (!cell) return;
    if (level().LevelTiles[static_cast<std::size_t>(cell->position)] != level().SelectedTile) {
      Fail("a painted cell does not hold the selected tile", cell->position);
    }
    shadow_.copy(strips().PicTiles, 16 * level().SelectedTile, 0, 16, 16, 16 * cell->column, 16 * cell->row);
    shadow_.check(PicEditing(), "the canvas after painting a cell differs");
  }

  void PicEditing_MouseUp(int button) {
    session_.releaseOnCanvas(button == kLeft, Check1_);
    if (level().Painting) Fail("a release left painting on");
    if (button == kLeft) {
      shadowSprites();
      shadow_.check(PicEditing(), "the canvas after a release differs");
    }
  }

  void PicTileBox_MouseDown(double x, double y) {
    const std::uint8_t before = level().SelectedTile;
    const int column = static_cast<int>(std::floor(x / kPalettePitch));
    const int row = static_cast<int>(std::floor(y / kPalettePitch));
    const bool onGrid = column >= 0 && column < 16 && row >= 0 && row < 16;
    const bool selected = session_.selectTile(x, y);
    if (selected != onGrid || level().SelectedTile != (onGrid ? column + 16 * row : before)) {
      Fail("a palette press selected another tile", column, row);
    }
    if (selected && !Shows(session_.canvases().PicTile, strips().PicTiles, 16 * level().SelectedTile, 0, 16, 16)) {
      Fail("the tile preview does not show the selected tile", level().SelectedTile);
    }
  }

  void PicSprite_MouseDown() {
    session_.pickFromList(VScroll1_);
    if (!level().PlacingObject || level().PickedOffset != ShadowOffsetOf(VScroll1_)) {
      Fail("a pick from the list picked another object", VScroll1_, level().PickedOffset);
    }
    shadowPick();
  }

  // A pick takes the object's cell and the cell above off the canvas.
  void shadowPick() {
    const int c = level().LevelObjects[level().PickedOffset];
    const int r = level().LevelObjects[level().PickedOffset + 1];
    const int w = level().RowWidth;
    shadow_.drawCell(level().LevelTiles, w, strips().PicTiles, c + r * w);
    shadow_.drawCell(level().LevelTiles, w, strips().PicTiles, c + (r - 1) * w);
    shadow_.check(PicEditing(), "the canvas after a pick differs");
  }

  void CheckOverSprite(double x, double y) {
    const int cx = Floor16(x);
    const int cy = Floor16(y);
    int want = level().PickedOffset;
    for (int k = 0; k < kShadowObjects; ++k) {
      const int o = ShadowOffsetOf(k);
      if (level().LevelObjects[static_cast<std::size_t>(o)] == cx &&
          level().LevelObjects[static_cast<std::size_t>(o + 1)] == cy) {
        want = o;
        break;
      }
    }
    const bool wasPlacing = level().PlacingObject;
    const bool picked = session_.pickAt(x, y);
    if (level().PickedOffset != want || picked != (want != 0) || level().PlacingObject != (wasPlacing || want != 0)) {
      Fail("a right press picked another object", want, level().PickedOffset);
    }
    if (picked) shadowPick();
  }

  void PlaceObject(double x, double y) {
    const int offset = level().PickedOffset;
    const LevelObjectBuffer before = level().LevelObjects;
    const int c = Floor16(x);
    const int r = Floor16(y);
    const bool inRange = c >= 0 && c <= 255 && r >= 0 && r <= 255;
    const bool placed = session_.placeObject(x, y);
    LevelObjectBuffer want = before;
    if (inRange) {
      want[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(c);
      want[static_cast<std::size_t>(offset + 1)] = static_cast<std::uint8_t>(r);
    }
    if (placed != inRange || level().LevelObjects != want || level().Painting ||
        level().PlacingObject == inRange || level().PickedOffset != (inRange ? 0 : offset)) {
      Fail("a placement did not follow the rule", c, r);
    }
  }

  void mnuStartingLevel_Click(const std::string& answer) {
    const LevelOracle::Mark mark = oracle_.mark();
    session_.readStartingLevel();
    const StartingLevelOutcome outcome = session_.changeStartingLevel(answer).outcome;
    oracle_.checkStartingLevelWrites(mark);
    const bool wrote = file_.writes != mark.writes;
    if (wrote == (outcome == StartingLevelOutcome::NotChanged)) {
      Fail("the starting level's outcome does not say whether it wrote");
    }
    if (outcome == StartingLevelOutcome::Changed &&
        session_.rom().ReadRomByte(kStartLevelOffset) != session_.startingLevel()) {
      Fail("the starting level written is not the one the answer named");
    }
  }

  // --- Undo and redo. ----------------------------------------------------

  // The level's bytes, as the history here keeps them.
  struct LevelState {
    LevelTileBuffer tiles;
    LevelObjectBuffer objects;
    bool operator==(const LevelState&) const = default;
  };
  LevelState state() const { return {level().LevelTiles, level().LevelObjects}; }

  void forgetHistory() {
    loadedBytes_ = state();
    undoBytes_.clear();
    redoBytes_.clear();
    undoKinds_.clear();
    redoKinds_.clear();
    undoLoads_.clear();
    redoLoads_.clear();
  }

  // What the window shows around the level in memory, which a load's step
  // gives back: the slot it came from (the selector goes there), the lists
  // and the unsaved mark.
  struct View {
    std::optional<int> slot;
    int combo1, combo2;
    bool unsaved;
  };
  View view() const { return {loadedSlot_, Combo1_, Combo2_, unsaved_}; }
  ListChoice lists() const { return {Selected(Combo2_), Selected(Combo1_)}; }

  // An edit that changed the level's bytes is one step; `kind` is the
  // tool's when a tool made it (a stroke, a placement and an item type are
  // told by the bytes they changed).
  void edited(const LevelState& before, std::optional<CellTool> kind = std::nullopt) {
    if (state() == before) return;
    unsaved_ = true;
    undoBytes_.push_back(before);
    undoKinds_.push_back(kind);
    undoLoads_.push_back(std::nullopt);
    redoBytes_.clear();
    redoKinds_.clear();
    redoLoads_.clear();
  }

  // A save may store the lists' tune and orientation bytes in the record in
  // memory; undo keeps them, so every state of the history takes them on
  // up to a load's step, beyond which lies another level.
  void saved() {
    const auto carry = [this](LevelState& b) {
      b.objects[kTuneByte] = level().LevelObjects[kTuneByte];
      b.objects[kOrientationByte] = level().LevelObjects[kOrientationByte];
    };
    std::size_t i = undoBytes_.size();
    for (; i > 0 && !undoLoads_[i - 1]; --i) carry(undoBytes_[i - 1]);
    if (i == 0) carry(loadedBytes_);
    for (std::size_t j = redoBytes_.size(); j > 0 && !redoLoads_[j - 1]; --j) carry(redoBytes_[j - 1]);
  }

  void checkHistoryFlags() const {
    if (session_.history().canUndo() != !undoBytes_.empty() || session_.history().canRedo() != !redoBytes_.empty()) {
      Fail("the session's history has other steps than the edits made", static_cast<long>(undoBytes_.size()),
           static_cast<long>(redoBytes_.size()));
    }
    if (session_.hasUnsavedEdits() != unsaved_) Fail("the unsaved mark differs", unsaved_);
    if (session_.loadedSlot() != loadedSlot_) Fail("the slot the level came from differs", loadedSlot_.value_or(-1));
  }

  // "Undo" (or "Redo") of the Edit menu, as the window's handler runs it.
  void UndoOrRedo(bool forward) {
    std::vector<LevelState>& from = forward ? redoBytes_ : undoBytes_;
    std::vector<LevelState>& to = forward ? undoBytes_ : redoBytes_;
    std::vector<std::optional<CellTool>>& fromKinds = forward ? redoKinds_ : undoKinds_;
    std::vector<std::optional<CellTool>>& toKinds = forward ? undoKinds_ : redoKinds_;
    std::vector<std::optional<View>>& fromLoads = forward ? redoLoads_ : undoLoads_;
    std::vector<std::optional<View>>& toLoads = forward ? undoLoads_ : redoLoads_;
    const LevelState before = state();
    const View shown = view();
    const std::optional<AppliedStep> step = forward ? session_.redo(Check1_, lists()) : session_.undo(Check1_, lists());
    if (from.empty()) {
      if (step || state() != before) Fail(forward ? "a redo with nothing to redo changed the level" : "an undo with nothing to undo changed the level");
      return;
    }
    if (!step) Fail(forward ? "a redo did nothing though a step was left" : "an undo did nothing though a step was left");
    const LevelState want = from.back();
    const std::optional<CellTool> tool = fromKinds.back();
    const std::optional<View> load = fromLoads.back();
    from.pop_back();
    fromKinds.pop_back();
    fromLoads.pop_back();
    to.push_back(before);
    toKinds.push_back(tool);
    toLoads.push_back(load ? std::optional<View>(shown) : std::nullopt);
    if (state() != want) {
      Fail(forward ? "a redo did not give the bytes after its edit" : "an undo did not give back the bytes before its edit",
           static_cast<long>(from.size()));
    }
    if (load) {
      // The level arrived at, as the window shows it: the selector on its
      // slot (no load of its own), its lists, its mark, drawn whole.
      const auto* applied = std::get_if<LoadStep>(&step->step);
      const int loadedNow = forward ? load->slot.value_or(-1) : shown.slot.value_or(-1);
      if (applied == nullptr || applied->slot != loadedNow ||
          step->name != "Load Level " + std::to_string(loadedNow + 1)) {
        Fail("the step undone or redone is not the load", loadedNow);
      }
      if (load->slot) HScroll1_ = *load->slot;
      Combo1_ = load->combo1;
      Combo2_ = load->combo2;
      unsaved_ = load->unsaved;
      loadedSlot_ = load->slot;
      checkLevelDrawn();
      checkHistoryFlags();
      return;
    }
    unsaved_ = true;
    checkStep(*step, before, want, tool);
    const auto* typed = std::get_if<ItemTypeStep>(&step->step);
    if (typed != nullptr && typed->object == VScroll1_) {
      // The selector and the preview follow the item's type.
      showingItemType_ = true;
      setVScroll2(level().itemType(typed->object));
      showingItemType_ = false;
      SpriteDescription();
    }
    shadowChanges(before, want);
    shadow_.check(PicEditing(), forward ? "the canvas after a redo differs" : "the canvas after an undo differs");
  }

  // The step applied is the one the bytes tell: cells for a stroke or the
  // tool that made it, a column or row byte for a placement, a type byte
  // for an item type.
  void checkStep(const AppliedStep& step, const LevelState& a, const LevelState& b,
                 std::optional<CellTool> tool) const {
    enum class Kind { Paint, Place, ItemType };
    Kind kind = Kind::Paint;
    int object = -1;
    if (a.tiles == b.tiles) {
      for (int k = 0; k < kShadowObjects && object < 0; ++k) {
        const auto o = static_cast<std::size_t>(ShadowOffsetOf(k));
        if (a.objects[o] != b.objects[o] || a.objects[o + 1] != b.objects[o + 1]) {
          kind = Kind::Place;
          object = k;
        } else if (ShadowIsItem(k) && a.objects[o + 2] != b.objects[o + 2]) {
          kind = Kind::ItemType;
          object = k;
        }
      }
      if (object < 0) Fail("a step changed no byte the bytes kept here show");
    }
    const char* name = kind == Kind::Paint ? "Paint" : kind == Kind::ItemType ? "Item Type" : "Place ";
    if (tool) {
      name = *tool == CellTool::Cut      ? "Cut"
             : *tool == CellTool::Delete ? "Delete"
             : *tool == CellTool::Paste  ? "Paste"
             : *tool == CellTool::Fill   ? "Fill"
                                         : "Replace Tile";
    }
    const bool named = kind == Kind::Place ? step.name.rfind(name, 0) == 0 && step.name.size() > 6 : step.name == name;
    const auto* place = std::get_if<PlaceStep>(&step.step);
    const auto* typed = std::get_if<ItemTypeStep>(&step.step);
    const auto* cells = std::get_if<CellToolStep>(&step.step);
    const bool sameKind = tool                 ? kind == Kind::Paint && cells != nullptr && cells->tool == *tool
                          : kind == Kind::Paint ? std::holds_alternative<PaintStep>(step.step)
                          : kind == Kind::Place ? place != nullptr && place->object == object
                                                : typed != nullptr && typed->object == object;
    if (!sameKind || !named) {
      Fail("the step undone or redone is not the edit whose bytes changed", static_cast<long>(kind), object);
    }
  }

  // What an undo or redo from `a` to `b` draws, on the shadow: the cells
  // whose tile changed, the cell (and the one above) where each changed
  // object stood, then the objects as "Show Sprites" has them.
  void shadowChanges(const LevelState& a, const LevelState& b) {
    const int w = level().RowWidth;
    for (int p = 0; p < kLevelTileCount; ++p) {
      if (a.tiles[static_cast<std::size_t>(p)] != b.tiles[static_cast<std::size_t>(p)]) {
        shadow_.drawCell(b.tiles, w, strips().PicTiles, p);
      }
    }
    for (int k = 0; k < kShadowObjects; ++k) {
      const auto o = static_cast<std::size_t>(ShadowOffsetOf(k));
      const int bytesOfObject = ShadowIsItem(k) ? 3 : 2;
      if (!std::equal(a.objects.begin() + o, a.objects.begin() + o + bytesOfObject, b.objects.begin() + o)) {
        const int c = a.objects[o];
        const int r = a.objects[o + 1];
        shadow_.drawCell(b.tiles, w, strips().PicTiles, c + r * w);
        shadow_.drawCell(b.tiles, w, strips().PicTiles, c + (r - 1) * w);
      }
    }
    shadowSprites();
  }

  // Undoes every step, then redoes them all, then undoes again what could
  // be redone before: the level as loaded, then the bytes before the undos.
  void UndoEverything() {
    const LevelState now = state();
    const std::size_t redoable = redoBytes_.size();
    while (!undoBytes_.empty()) UndoOrRedo(false);
    UndoOrRedo(false);
    if (state() != loadedBytes_) Fail("undoing every step did not give back the level as loaded");
    while (!redoBytes_.empty()) UndoOrRedo(true);
    UndoOrRedo(true);
    if (redoable == 0 && state() != now) Fail("redoing every step did not give back the bytes before the undos");
    for (std::size_t i = 0; i < redoable; ++i) UndoOrRedo(false);
    if (state() != now) Fail("undoing what could be redone did not give back the bytes before the undos");
    checkHistoryFlags();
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
    if (!session_.openImage(kMemoryFilePath).ok()) Fail("cannot open");
    RomLoaded();
  }

  // --- The script. ---------------------------------------------------------

  void step(ScriptReader& s) {
    const auto op = DecodeOp(s.byte());
    const LevelOracle::Mark mark = oracle_.mark();
    const LevelState before = state();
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
        if (level().PlacingObject) {
          oracle_.mayPlace(level().PickedOffset);
        } else {
          oracle_.mayPaint(level().SelectedTile);
        }
        PicEditing_MouseDown(kLeft, x, y);
        const int moves = s.byte() % (kMaxStrokeMoves + 1);
        for (int i = 0; i < moves; ++i) {
          x = CanvasPixel(s.byte());
          y = CanvasPixel(s.byte());
          PicEditing_MouseMove(x, y);
        }
        PicEditing_MouseUp(kLeft);
        edited(before);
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
        if (level().Painting) Fail("a release left painting on");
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
        edited(before);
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
        shadow_.check(PicEditing(), "the canvas after toggling the objects differs");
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
        if (session_.rom().isOpen()) setHScroll1(HScroll1_ + (up ? 1 : -1));
        break;
      }
      case Op::StartingLevel: {
        std::string answer;
        const int length = s.byte() % (kMaxAnswerLength + 1);
        for (int i = 0; i < length; ++i) answer += static_cast<char>(s.byte() & 0x7F);
        // The menu is disabled while no image is open.
        if (!romControls_) break;
        mnuStartingLevel_Click(answer);
        return;
      }
      case Op::CloseRom: {
        const bool reopen = s.byte() % 2 == 1;
        if (reopen && !levelChanges_.allow()) break;
        session_.closeImage();
        romControls_ = false;
        unsaved_ = false;
        forgetHistory();
        if (reopen) open();
        break;
      }
      case Op::Undo:
        UndoOrRedo(false);
        break;
      case Op::Redo:
        UndoOrRedo(true);
        break;
      case Op::SelectCells: {
        const int c1 = Floor16(CanvasPixel(s.byte()));
        const int r1 = Floor16(CanvasPixel(s.byte()));
        const int c2 = Floor16(CanvasPixel(s.byte()));
        const int r2 = Floor16(CanvasPixel(s.byte()));
        session_.selectCells(CellRect::Spanning(c1, r1, c2, r2));
        checkSelection(c1, r1, c2, r2);
        break;
      }
      case Op::SelectAll:
        if (s.byte() % 2 == 1) {
          session_.selectAll();
          checkSelection(0, 0, level().RowWidth - 1, MapRowsFor(level().RowWidth) - 1);
        } else {
          session_.selectNone();
          if (session_.selection()) Fail("Select None left a selection");
        }
        break;
      case Op::Copy:
        copy();
        break;
      case Op::Paste: {
        const int c = Floor16(CanvasPixel(s.byte()));
        const int r = Floor16(CanvasPixel(s.byte()));
        for (const std::uint8_t t : copied_.tiles) oracle_.mayPaint(t);
        LevelTileBuffer want = level().LevelTiles;
        int onMap = 0;
        for (int y = 0; y < copied_.height; ++y) {
          for (int x = 0; x < copied_.width; ++x) {
            if (!onTheMap(c + x, r + y)) continue;
            ++onMap;
            want[static_cast<std::size_t>(c + x + (r + y) * level().RowWidth)] = copied_.at(x, y);
          }
        }
        const EditingSession::PasteOutcome outcome = session_.pasteBlock(copied_, c, r, Check1_);
        if (outcome.cellsOnMap != onMap || outcome.clipped != (onMap < copied_.width * copied_.height)) {
          Fail("a paste's outcome does not say what reached the map", onMap, outcome.cellsOnMap);
        }
        toolEdited(before, want, CellTool::Paste);
        break;
      }
      case Op::CutOrDelete: {
        const bool cut = s.byte() % 2 == 1;
        if (cut) copy();
        oracle_.mayPaint(level().SelectedTile);
        LevelTileBuffer want = level().LevelTiles;
        if (const std::optional<CellRect> sel = session_.selection()) {
          for (int p = 0; p < kLevelTileCount; ++p) {
            if (sel->contains(p % level().RowWidth, p / level().RowWidth)) want[static_cast<std::size_t>(p)] = level().SelectedTile;
          }
        }
        if (cut) {
          session_.cutSelection(Check1_);
        } else {
          session_.deleteSelection(Check1_);
        }
        toolEdited(before, want, cut ? CellTool::Cut : CellTool::Delete);
        break;
      }
      case Op::Fill: {
        const int c = Floor16(CanvasPixel(s.byte()));
        const int r = Floor16(CanvasPixel(s.byte()));
        const bool everywhere = s.byte() % 2 == 1;
        oracle_.mayPaint(level().SelectedTile);
        const LevelTileBuffer want = filled(c, r, everywhere);
        session_.fillAt(c, r, everywhere, Check1_);
        toolEdited(before, want, CellTool::Fill);
        break;
      }
      case Op::Replace: {
        const std::uint8_t from = s.byte();
        const std::uint8_t to = s.byte();
        const bool inSelection = s.byte() % 2 == 1;
        oracle_.mayPaint(to);
        LevelTileBuffer want = level().LevelTiles;
        const std::optional<CellRect> sel = session_.selection();
        if (!inSelection || sel) {
          for (int p = 0; p < kLevelTileCount && level().RowWidth > 0; ++p) {
            const bool inside = !inSelection || sel->contains(p % level().RowWidth, p / level().RowWidth);
            if (inside && want[static_cast<std::size_t>(p)] == from) want[static_cast<std::size_t>(p)] = to;
          }
        }
        session_.replaceTile(from, to, inSelection, Check1_);
        toolEdited(before, want, CellTool::Replace);
        break;
      }
      case Op::Count:
        break;
    }
    checkHistoryFlags();
    oracle_.checkNoWrites(mark, static_cast<long>(op));
  }

  // --- The editing tools. --------------------------------------------------

  bool onTheMap(int c, int r) const {
    return level().RowWidth > 0 && c >= 0 && c < level().RowWidth && r >= 0 && r < MapRowsFor(level().RowWidth);
  }

  // The selection is the rectangle between the two cells, cut to the map.
  void checkSelection(int c1, int r1, int c2, int r2) const {
    const std::optional<CellRect> sel = session_.selection();
    const int left = std::max(std::min(c1, c2), 0);
    const int top = std::max(std::min(r1, r2), 0);
    const int right = std::min(std::max(c1, c2), level().RowWidth - 1);
    const int bottom = std::min(std::max(r1, r2), MapRowsFor(level().RowWidth) - 1);
    if (right < left || bottom < top) {
      if (sel) Fail("a rectangle off the map was selected");
      return;
    }
    if (!sel || *sel != CellRect{left, top, right - left + 1, bottom - top + 1}) {
      Fail("the selection is not the rectangle between the cells", c1, r1);
    }
  }

  // The selection into the copied block, and through the clipboard's text
  // back: the same cells.
  void copy() {
    CellBlock block = session_.copySelection();
    if (const std::optional<CellRect> sel = session_.selection()) {
      if (block.width != sel->width || block.height != sel->height) Fail("a copy has not the selection's size");
      for (int y = 0; y < block.height; ++y) {
        for (int x = 0; x < block.width; ++x) {
          const int p = sel->column + x + (sel->row + y) * level().RowWidth;
          if (block.at(x, y) != level().LevelTiles[static_cast<std::size_t>(p)]) Fail("a copy holds another tile", p);
        }
      }
      const std::optional<CellBlock> back = ParseCellBlockText(CellBlockText(block));
      if (!back || *back != block) Fail("a copy's clipboard text does not read back as the copy");
    } else if (!block.empty()) {
      Fail("a copy of no selection holds cells");
    }
    if (!block.empty()) copied_ = std::move(block);
  }

  // What a bucket fill from (c, r) gives, worked out another way than the
  // tool's: the region grows a ring of neighbours at a time until it stops.
  LevelTileBuffer filled(int c, int r, bool everywhere) const {
    LevelTileBuffer want = level().LevelTiles;
    const std::optional<CellRect> sel = session_.selection();
    const int w = level().RowWidth;
    const auto inside = [&](int x, int y) { return onTheMap(x, y) && (!sel || sel->contains(x, y)); };
    if (!inside(c, r)) return want;
    const std::uint8_t old = want[static_cast<std::size_t>(c + r * w)];
    const std::uint8_t tile = level().SelectedTile;
    std::array<bool, kLevelTileCount> in{};
    in[static_cast<std::size_t>(c + r * w)] = true;
    for (bool grew = true; grew;) {
      grew = false;
      for (int p = 0; p < kLevelTileCount; ++p) {
        const int x = p % w;
        const int y = p / w;
        if (in[static_cast<std::size_t>(p)] || !inside(x, y) || want[static_cast<std::size_t>(p)] != old) continue;
        const auto at = [&](int xx, int yy) { return inside(xx, yy) && in[static_cast<std::size_t>(xx + yy * w)]; };
        if (everywhere || at(x - 1, y) || at(x + 1, y) || at(x, y - 1) || at(x, y + 1)) {
          in[static_cast<std::size_t>(p)] = true;
          grew = true;
        }
      }
    }
    for (int p = 0; p < kLevelTileCount; ++p) {
      if (in[static_cast<std::size_t>(p)]) want[static_cast<std::size_t>(p)] = tile;
    }
    return want;
  }

  // A tool's edit: the map as worked out here, one step when it changed a
  // cell, and the canvas with the changed cells and then the objects drawn.
  void toolEdited(const LevelState& before, const LevelTileBuffer& want, CellTool kind) {
    if (level().LevelTiles != want) Fail("a tool changed other cells than it should have", static_cast<long>(kind));
    if (level().LevelObjects != before.objects) Fail("a tool changed the object record");
    if (level().Painting) Fail("a tool left painting on");
    edited(before, kind);
    // An edit that changed no cell draws nothing (a picked object stays
    // off the canvas); one that did draws its cells and the objects.
    if (state() == before) return;
    shadowChanges(before, state());
    shadow_.check(PicEditing(), "the canvas after a tool's edit differs");
  }

  void save(int failAt) {
    saveChecked(failAt);
    saved();
    checkHistoryFlags();
  }

  // The save button, with write `failAt` (1-based, 0 for none) failing.
  void saveChecked(int failAt) {
    const int slot = HScroll1_;
    SlotBytes expect{level().LevelTiles, level().LevelObjects};
    if (Combo1_ >= 0) expect.objects[kTuneByte] = static_cast<std::uint8_t>(Combo1_);
    if (Combo2_ >= 0) expect.objects[kOrientationByte] = static_cast<std::uint8_t>(Combo2_);
    if (level().loaded()) oracle_.checkEditsOnly(expect, Combo1_ >= 0, Combo2_ >= 0);

    const LevelOracle::Mark mark = oracle_.mark();
    if (!level().loaded()) {
      // The buffers hold the zeros of start-up: the session refuses.
      if (session_.saveLevel(slot, Selected(Combo2_), Selected(Combo1_)).kind != SaveOutcome::Kind::NothingLoaded) {
        Fail("a save before any load was not refused");
      }
      oracle_.checkNoWrites(mark, -1);
      return;
    }
    const LevelTileBuffer tilesBefore = level().LevelTiles;
    const LevelObjectBuffer objectsBefore = level().LevelObjects;
    const bool failSync = failAt == kSlotBytes + 1;
    file_.failFromWrite = failAt > 0 && !failSync ? file_.writes + static_cast<std::size_t>(failAt) : 0;
    file_.failSync = failSync;
    const std::size_t syncsBefore = file_.syncs;
    const SaveOutcome outcome = session_.saveLevel(slot, Selected(Combo2_), Selected(Combo1_));
    const SaveResult& result = outcome.result;
    if (outcome.kind != (result.ok ? SaveOutcome::Kind::Saved : SaveOutcome::Kind::Failed)) {
      Fail("a save of a level read cleanly was refused");
    }
    file_.failFromWrite = 0;
    file_.failSync = false;

    const int done = oracle_.checkSaveWrites(mark, slot, expect);
    // A save that wrote every byte ends with one sync; one that stopped, with none.
    if (file_.syncs != syncsBefore + (done == kSlotBytes ? 1 : 0)) Fail("a save synced otherwise than once after its last write", done);
    const bool onDisk = done == kSlotBytes && !failSync;
    if (result.ok != onDisk) Fail("the save's result says otherwise than its writes and its sync", done);
    if (level().LevelTiles != tilesBefore) Fail("a save changed the tile map in memory");
    // The lists' bytes go into the record once the tile map is written.
    if (level().LevelObjects != (done >= kLevelTileCount ? expect.objects : objectsBefore)) {
      Fail("a save left another record in memory", done);
    }
    if (result.ok) {
      unsaved_ = false;
      return;
    }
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
    const int w = level().RowWidth;
    const int c = Floor16(x);
    const int r = Floor16(y);
    if (w <= 0 || c < 0 || c >= w || r < 0 || c + w * r >= kLevelTileCount) return std::nullopt;
    return c + w * r;
  }

  // The strips the session draws from.
  const Canvases& strips() const { return session_.canvases(); }
  const Surface& PicEditing() const { return session_.canvases().PicEditing; }
  const Level& level() const { return session_.level(); }

  static constexpr int kLeft = 1;
  static constexpr int kRight = 2;
  static constexpr int kMiddle = 4;

  MemoryFile& file_ = TheWorkbench().file;
  EditingSession& session_ = TheWorkbench().session;
  LevelOracle oracle_;
  LevelChanges levelChanges_;
  const int base_;
  std::shared_ptr<const DecodedGraphics> graphics_;
  // The level's bytes at the last load (or close), and before each step
  // that can be undone (after each that can be redone).
  LevelState loadedBytes_{};
  std::vector<LevelState> undoBytes_;
  std::vector<LevelState> redoBytes_;
  std::vector<std::optional<CellTool>> undoKinds_;  // the tool of each step, none for the others
  std::vector<std::optional<CellTool>> redoKinds_;
  // For a load's step, what the window showed before it (after it, for
  // one to redo); none for the other steps.
  std::vector<std::optional<View>> undoLoads_;
  std::vector<std::optional<View>> redoLoads_;
  bool unsaved_ = false;           // the level in memory has edits no save has written
  std::optional<int> loadedSlot_;  // where it came from
  CellBlock copied_;                 // what Copy and Cut took

  ShadowCanvas& shadow_ = TheShadow();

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
  Editor editor(input.image, input.imageSize, BaseOf(input.image, input.imageSize));
  editor.run(input.script);
  return 0;
}
