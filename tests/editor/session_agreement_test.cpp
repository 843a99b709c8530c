// The window does what its edits mean: a script of edits played on the
// window through its widgets leaves the level in memory, the controls, the
// history and the file that the edits call for, worked out from the bytes
// alone, and canvases equal to those a session draws afresh from those
// bytes. Whatever order the window's routines make their calls in, it is
// judged by the result, never by a copy of that order.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QAction>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"
#include "rom/rom_layout.h"
#include "session/editing_session.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;

// Builds the image that both sides open. Only levels 0 and 1 get contents here, so the scripts
// load no other slot.
Bytes AgreementImage() {
  ImageBuilder image(kImageSize, 91);
  RomOffset p = kSpriteTableOffset;
  for (int s = 0; s < kSpriteCount; ++s) {
    image.set(p++, 0x23);
    for (int j = 0; j < 6; ++j) {
      // Neighbouring sprites share one value but no two rows are alike: sprite 0 gets 0 to 5,
      // sprite 1 gets 5 to 10.
      image.set(p++, static_cast<std::uint8_t>(s * 5 + j));
      image.set(p++, 0x00);
    }
  }
  for (int level = 0; level < 2; ++level) {
    LevelTileBuffer tiles;
    // Seven is odd, so 256 cells in a row all get different tiles, and the two levels differ in
    // every cell. A cell painted, restored or loaded wrongly therefore shows.
    for (int i = 0; i < kLevelTileCount; ++i) tiles[i] = static_cast<std::uint8_t>((i * 7 + level) % 256);
    LevelObjectBuffer objects{};
    objects[kOrientationByte] = static_cast<std::uint8_t>(level);
    objects[kTuneByte] = 1;
    for (int k = 0; k < kObjectCount; ++k) {
      // Columns run from 1 to 12 and rows start at 1, so no object lands in the top-left cell,
      // which would mean it is absent. Object 13, for example, stands at column 2, row 7.
      objects[kObjectTable[k].offset] = static_cast<std::uint8_t>(k % 12 + 1);
      objects[kObjectTable[k].offset + 1] = static_cast<std::uint8_t>(k / 2 + 1);
    }
    for (int k = kFirstItem; k < kObjectCount; ++k) {
      objects[ItemTypeOffset(k)] = static_cast<std::uint8_t>(k - kFirstItem + 2);
    }
    image.levelTiles(level, tiles).levelObjects(level, objects);
  }
  return image.bytes();
}

enum class Op { PickTile, Stroke, RightPress, PickFromList, LeftClick, ItemType, ToggleSprites,
                Undo, Redo, Save, Load };
struct Step {
  Op op;
  std::vector<int> args;  // cells as column, row pairs; or a tile, object, type, level
};
struct Script {
  const char* name;
  std::vector<Step> steps;
};

const Script kScripts[] = {
    {"a stroke, undone and redone, saved",
     {{Op::PickTile, {77}}, {Op::Stroke, {1, 1, 2, 1, 3, 2, 4, 2, 4, 3}}, {Op::Undo, {}},
      {Op::Redo, {}}, {Op::Save, {}}}},
    {"objects picked, placed, removed and undone",
     {{Op::PickFromList, {0}}, {Op::LeftClick, {9, 9}}, {Op::RightPress, {3, 4}},
      {Op::LeftClick, {0, 0}}, {Op::Undo, {}}, {Op::PickFromList, {17}}, {Op::LeftClick, {20, 3}},
      {Op::Save, {}}, {Op::Undo, {}}, {Op::Undo, {}}}},
    {"item types with the objects hidden and shown",
     {{Op::ItemType, {16, 6}}, {Op::ToggleSprites, {}}, {Op::ItemType, {16, 1}}, {Op::Undo, {}},
      {Op::ToggleSprites, {}}, {Op::Undo, {}}, {Op::Redo, {}}, {Op::Save, {}}}},
    {"an object picked on the map, removed, undone; a right press with the objects hidden",
     {{Op::PickTile, {40}}, {Op::RightPress, {3, 2}}, {Op::LeftClick, {0, 0}}, {Op::Undo, {}},
      {Op::ToggleSprites, {}}, {Op::RightPress, {5, 9}}, {Op::LeftClick, {5, 9}}, {Op::ToggleSprites, {}},
      {Op::RightPress, {5, 9}}, {Op::LeftClick, {6, 10}}, {Op::Save, {}}}},
    {"a vertical level, painted over objects, then reloaded",
     {{Op::Load, {1}}, {Op::PickTile, {3}}, {Op::Stroke, {1, 1, 1, 2, 2, 2, 2, 3, 15, 29}},
      {Op::Save, {}}, {Op::Undo, {}}, {Op::Load, {0}}, {Op::Undo, {}}, {Op::Stroke, {5, 5}}}},
};

// The middle of a 16-pixel cell, in canvas pixels: cell 3 gives 56.
double Centre(int cell) { return 16.0 * cell + 8; }

// What the script's edits mean, worked out from the bytes alone and not from
// the order of any routine's calls: the level in memory, the selections, the
// pick, the history as whole levels, and the file.
class Expected {
 public:
  explicit Expected(const Bytes& image) : file(image) { load(0); }

  void run(const Step& s) {
    const std::vector<int>& a = s.args;
    switch (s.op) {
      case Op::PickTile:
        tile = static_cast<std::uint8_t>(a[0]);
        tileChosen = true;
        break;
      case Op::Stroke:
        // The press places a pending pick; painting needs none pending.
        if (picked) {
          place(a[0], a[1]);
        } else {
          const Snapshot before = now();
          for (std::size_t i = 0; i + 1 < a.size(); i += 2) paint(a[i], a[i + 1]);
          record(before);
        }
        break;
      case Op::RightPress:
        // Objects are picked by a right press only while they are shown: the
        // first in list order standing on the cell, or the earlier pick.
        if (showSprites) {
          for (int k = 0; k < kObjectCount; ++k) {
            const int o = kObjectTable[k].offset;
            if (objects[o] == a[0] && objects[o + 1] == a[1]) {
              picked = k;
              break;
            }
          }
        }
        break;
      case Op::PickFromList:
        object = a[0];
        picked = a[0];
        break;
      case Op::LeftClick:
        if (picked) {
          place(a[0], a[1]);
        } else {
          const Snapshot before = now();
          paint(a[0], a[1]);
          record(before);
        }
        break;
      case Op::ItemType: {
        object = a[0];
        const Snapshot before = now();
        const int o = kObjectTable[a[0]].offset;
        // An item given a type that is not drawn keeps its earlier image on
        // the map while the objects are shown: drawing them erases nothing.
        if (showSprites && IsPlaced(objects, kObjectTable[a[0]]) &&
            ItemTypeIsDrawn(objects[o + kItemTypeByte]) && !ItemTypeIsDrawn(a[1])) {
          leftovers.push_back({kTileSize * objects[o], kTileSize * objects[o + 1], {}});
        }
        objects[ItemTypeOffset(a[0])] = static_cast<std::uint8_t>(a[1]);
        record(before);
        break;
      }
      case Op::ToggleSprites:
        showSprites = !showSprites;
        // Hiding the objects repaints every object's cells from the map.
        if (!showSprites) leftovers.clear();
        break;
      case Op::Undo:
        travel(undone, redone);
        break;
      case Op::Redo:
        travel(redone, undone);
        break;
      case Op::Save:
        file = levelInFile();
        unsaved = false;
        break;
      case Op::Load:
        load(a[0]);
        break;
    }
  }

  // The file as it would be with the level in memory saved into its slot.
  Bytes levelInFile() const {
    Bytes bytes = file;
    std::copy(tiles.begin(), tiles.end(), bytes.begin() + static_cast<std::ptrdiff_t>(TileMapOffset(slot)));
    std::copy(objects.begin(), objects.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(ObjectRecordOffset(slot)));
    return bytes;
  }

  Bytes file;
  int slot = 0;
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  std::uint8_t tile = 0;
  bool tileChosen = false;  // the tile preview is blank until a tile is chosen
  int object = 0;           // the object list's selection
  std::optional<int> picked;
  bool showSprites = true;

  struct Snapshot {
    LevelTileBuffer tiles;
    LevelObjectBuffer objects;
    // A load's step gives back the level's slot and its unsaved mark too.
    std::optional<int> loadedSlot;
    bool unsaved = false;
    bool operator==(const Snapshot& other) const { return tiles == other.tiles && objects == other.objects; }
  };
  bool unsaved = false;  // edits no save has written
  std::vector<Snapshot> undone, redone;

  // 16 x 16 blocks of the map that still show an earlier image, as the
  // window showed it before the step that left it.
  struct Leftover {
    int x, y;
    std::vector<Rgb> pixels;
  };
  std::vector<Leftover> leftovers;

 private:
  Snapshot now() const { return {tiles, objects, std::nullopt, false}; }
  void record(const Snapshot& before) {
    if (before == now()) return;  // nothing changed: no step
    unsaved = true;
    undone.push_back(before);
    redone.clear();
  }
  void travel(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
    if (from.empty()) return;
    Snapshot left = now();
    if (from.back().loadedSlot) {
      left.loadedSlot = slot;
      left.unsaved = unsaved;
      slot = *from.back().loadedSlot;
      unsaved = from.back().unsaved;
      leftovers.clear();  // the whole map is drawn again
    } else {
      unsaved = true;
    }
    to.push_back(left);
    tiles = from.back().tiles;
    objects = from.back().objects;
    from.pop_back();
  }
  void paint(int column, int row) {
    const int width = RowWidthFor(objects[kOrientationByte]);
    if (column < 0 || column >= width || row < 0 || column + width * row >= kLevelTileCount) return;
    tiles[static_cast<std::size_t>(column + width * row)] = tile;
  }
  void place(int column, int row) {
    const Snapshot before = now();
    const int o = kObjectTable[*picked].offset;
    objects[o] = static_cast<std::uint8_t>(column);
    objects[o + 1] = static_cast<std::uint8_t>(row);
    picked.reset();
    record(before);
  }
  void load(int level) {
    // Nothing unsaved is lost: over unsaved edits, or while Undo can reach
    // a level a load replaced, the load is a step; otherwise it forgets.
    if (unsaved || std::any_of(undone.begin(), undone.end(), [](const Snapshot& s) { return s.loadedSlot.has_value(); })) {
      Snapshot before = now();
      before.loadedSlot = slot;
      before.unsaved = unsaved;
      undone.push_back(before);
    } else {
      undone.clear();
    }
    redone.clear();
    unsaved = false;
    slot = level;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(TileMapOffset(level)), kLevelTileCount,
                tiles.begin());
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(ObjectRecordOffset(level)), kLevelObjectBytes,
                objects.begin());
    leftovers.clear();  // the whole map is drawn again
  }
};

// The canvases a session shows when it opens the expected level afresh and
// draws it whole: the map with its objects, the chosen tile, the selected
// object's preview, and a pending pick taken off the map.
struct FreshPictures {
  explicit FreshPictures(const Expected& e) : image(e.levelInFile()) {
    EXPECT_TRUE(session.openImage(image.path(), OpenMode::ReadOnly).ok());
    session.reloadGraphics();
    EXPECT_TRUE(session.loadLevel(e.slot));
    session.renderLevel(e.showSprites);
    if (e.tileChosen) session.chooseTile(e.tile);
    session.clearPreview();
    session.drawPreview(e.object);
    if (e.picked) session.pickFromList(*e.picked);
  }
  test::TempFile image;
  EditingSession session;
};

class SessionAgreement : public EditorTest, public ::testing::WithParamInterface<Script> {
 protected:
  void playOnTheWindow(const Step& s) {
    const std::vector<int>& a = s.args;
    switch (s.op) {
      case Op::PickTile:
        pickTile(a[0]);
        break;
      case Op::Stroke:
        press(form->PicEditing, Qt::LeftButton, {Centre(a[0]), Centre(a[1])});
        // The press has already covered the first pair, so the moves begin at the second. A stroke
        // needs at least one pair; with just one, such as {5, 5}, press and release fall in the
        // same cell.
        for (std::size_t i = 2; i + 1 < a.size(); i += 2) move(form->PicEditing, {Centre(a[i]), Centre(a[i + 1])});
        release(form->PicEditing, Qt::LeftButton, {Centre(a[a.size() - 2]), Centre(a.back())});
        break;
      case Op::RightPress:
        clickCell(Qt::RightButton, a[0], a[1]);
        break;
      case Op::PickFromList:
        pickFromList(a[0]);
        break;
      case Op::LeftClick:
        clickCell(Qt::LeftButton, a[0], a[1]);
        break;
      case Op::ItemType:
        form->VScroll1->setValue(a[0]);
        form->VScroll2->setValue(a[1]);
        break;
      case Op::ToggleSprites:
        click(form->Check1, Qt::LeftButton, {5, 8});
        break;
      case Op::Undo:
        key(Qt::Key_Z, Qt::ControlModifier);
        break;
      case Op::Redo:
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        break;
      case Op::Save:
        clickButton(form->Command3);
        EXPECT_EQ(form->Label1->text(), "Saved!");
        break;
      case Op::Load:
        form->HScroll1->setValue(a[0]);  // the automatic load
        break;
    }
  }
};

// The sizes are compared first because std::equal takes the length from `a` alone and would read
// past the end of a smaller `b`.
bool SamePixels(const Surface& a, const Surface& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  return std::equal(a.bits(), a.bits() + static_cast<std::size_t>(a.width()) * a.height(), b.bits());
}

TEST_P(SessionAgreement, TheWindowShowsAndKeepsWhatItsEditsMean) {
  const Script& script = GetParam();
  const Bytes image = AgreementImage();
  openImage(image);
  Expected expected(image);

  int n = 0;
  for (const Step& s : script.steps) {
    const Surface before = form->session.canvases().PicEditing;
    playOnTheWindow(s);
    const std::size_t known = expected.leftovers.size();
    expected.run(s);
    for (std::size_t i = known; i < expected.leftovers.size(); ++i) {
      Expected::Leftover& left = expected.leftovers[i];
      for (int y = 0; y < kTileSize; ++y) {
        for (int x = 0; x < kTileSize; ++x) left.pixels.push_back(before.pixel(left.x + x, left.y + y));
      }
    }
    ++n;
    EXPECT_EQ(form->session.level().LevelTiles, expected.tiles) << "step " << n;
    EXPECT_EQ(form->session.level().LevelObjects, expected.objects) << "step " << n;
    EXPECT_EQ(form->session.level().SelectedTile, expected.tile) << "step " << n;
    EXPECT_EQ(form->session.level().PlacingObject, expected.picked.has_value()) << "step " << n;
    EXPECT_EQ(form->VScroll1->value(), expected.object) << "step " << n;
    if (IsItem(expected.object)) {
      EXPECT_EQ(form->VScroll2->value(), expected.objects[ItemTypeOffset(expected.object)]) << "step " << n;
    }
    EXPECT_EQ(form->Check1->isChecked(), expected.showSprites) << "step " << n;
    EXPECT_EQ(form->mnuUndo->isEnabled(), !expected.undone.empty()) << "step " << n;
    EXPECT_EQ(form->mnuRedo->isEnabled(), !expected.redone.empty()) << "step " << n;
    EXPECT_EQ(fileNow(), expected.file) << "step " << n;

    const FreshPictures fresh(expected);
    const Canvases& shown = form->session.canvases();
    Surface map = fresh.session.canvases().PicEditing;
    for (const Expected::Leftover& left : expected.leftovers) {
      for (int i = 0; i < kTileSize * kTileSize; ++i) {
        map.setPixel(left.x + i % kTileSize, left.y + i / kTileSize, left.pixels[static_cast<std::size_t>(i)]);
      }
    }
    ASSERT_TRUE(SamePixels(shown.PicEditing, map)) << "step " << n;
    EXPECT_TRUE(SamePixels(shown.PicTile, fresh.session.canvases().PicTile)) << "step " << n;
    EXPECT_TRUE(SamePixels(shown.PicSprite, fresh.session.canvases().PicSprite)) << "step " << n;
  }
  EXPECT_NE(fileNow(), image) << "the script saved something";
}

INSTANTIATE_TEST_SUITE_P(Scripts, SessionAgreement, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& info) {
                           // Test names allow only letters, digits and underscores, so the
                           // scripts' own names, with spaces and commas, cannot serve.
                           return "Script" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace trinket
