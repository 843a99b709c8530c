// The window and the session agree: the same script of edits, played once
// on the window through its widgets and once on a bare editing session with
// the calls the window's routines make, leaves the same canvases, the same
// level in memory and the same file.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <memory>
#include <vector>

#include "gui_support/editor_fixture.h"
#include "platform/mouse_up_check_box.h"
#include "rom/object_table.h"
#include "session/editing_session.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;

Bytes AgreementImage() {
  ImageBuilder image(kImageSize, 91);
  RomOffset p = kSpriteTableOffset;
  for (int s = 0; s < kSpriteCount; ++s) {
    image.set(p++, 0x23);
    for (int j = 0; j < 6; ++j) {
      image.set(p++, static_cast<std::uint8_t>(s * 5 + j));
      image.set(p++, 0x00);
    }
  }
  for (int level = 0; level < 2; ++level) {
    LevelTileBuffer tiles;
    for (int i = 0; i < kLevelTileCount; ++i) tiles[i] = static_cast<std::uint8_t>((i * 7 + level) % 256);
    LevelObjectBuffer objects{};
    objects[kOrientationByte] = static_cast<std::uint8_t>(level);
    objects[kTuneByte] = 1;
    for (int k = 0; k < kObjectCount; ++k) {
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
    {"a vertical level, painted over objects, then reloaded",
     {{Op::Load, {1}}, {Op::PickTile, {3}}, {Op::Stroke, {1, 1, 1, 2, 2, 2, 2, 3, 15, 29}},
      {Op::Save, {}}, {Op::Undo, {}}, {Op::Load, {0}}, {Op::Undo, {}}, {Op::Stroke, {5, 5}}}},
};

double Centre(int cell) { return 16.0 * cell + 8; }

// The window's routines, as calls on the session, with what its controls
// hold.
class SessionDriver {
 public:
  explicit SessionDriver(const std::string& path) {
    EXPECT_TRUE(session.openImage(path).ok());
    // RomLoaded: the graphics, the level selector's change, the object
    // selector's change.
    session.reloadGraphics();
    load(0);
    selectObject(0, true);
  }

  void run(const Step& s) {
    const std::vector<int>& a = s.args;
    switch (s.op) {
      case Op::PickTile:
        session.selectTile(18.0 * (a[0] % 16) + 8, 18.0 * (a[0] / 16) + 8);
        break;
      case Op::Stroke:
        session.startStroke();
        for (std::size_t i = 0; i + 1 < a.size(); i += 2) session.paintAt(Centre(a[i]), Centre(a[i + 1]));
        session.releaseOnCanvas(true, showSprites);
        break;
      case Op::RightPress:
        session.readTile(Centre(a[0]), Centre(a[1]));
        if (showSprites) session.pickAt(Centre(a[0]), Centre(a[1]));
        session.releaseOnCanvas(false, showSprites);
        break;
      case Op::PickFromList:
        selectObject(a[0]);
        session.pickFromList(object);
        break;
      case Op::LeftClick:
        if (session.level().PlacingObject) {
          session.placeObject(Centre(a[0]), Centre(a[1]));
        } else {
          session.startStroke();
          session.paintAt(Centre(a[0]), Centre(a[1]));
        }
        session.releaseOnCanvas(true, showSprites);
        break;
      case Op::ItemType:
        selectObject(a[0]);
        setItemType(a[1]);
        break;
      case Op::ToggleSprites:
        showSprites = !showSprites;
        session.renderSprites(showSprites);
        break;
      case Op::Undo:
      case Op::Redo:
        if (const auto step = s.op == Op::Undo ? session.undo(showSprites) : session.redo(showSprites)) {
          const auto* typed = std::get_if<ItemTypeStep>(&step->step);
          if (typed != nullptr && typed->object == object) {
            itemType = session.level().itemType(object);
            session.drawPreview(object);
          }
        }
        break;
      case Op::Save:
        EXPECT_EQ(session.saveLevel(slot, Listed(session.level().LevelObjects[kOrientationByte], 2),
                                    Listed(session.level().LevelObjects[kTuneByte], 3))
                      .kind,
                  SaveOutcome::Kind::Saved);
        break;
      case Op::Load:
        slot = a[0];
        load(slot);
        break;
    }
  }

  EditingSession session;

 private:
  static std::optional<std::uint8_t> Listed(std::uint8_t byte, int items) {
    if (byte >= items) return std::nullopt;
    return byte;
  }
  void load(int level) {
    ASSERT_TRUE(session.loadLevel(level));
    session.renderLevel(showSprites);
  }
  void selectObject(int k, bool always = false) {
    if (k == object && !always) return;
    object = k;
    session.clearPreview();
    session.drawPreview(k);
    if (!IsItem(k)) return;
    const bool fits = session.level().itemTypeFitsSelector(k);
    const int shown = std::min<int>(session.level().itemType(k), kItemTypeCount - 1);
    if (shown != itemType) {
      itemType = shown;
      if (fits && session.changeItemType(k, shown, showSprites)) session.drawPreview(k);
    }
  }
  void setItemType(int type) {
    if (type == itemType) return;
    itemType = type;
    if (session.changeItemType(object, type, showSprites)) session.drawPreview(object);
  }

  bool showSprites = true;
  int slot = 0;
  int object = 0;
  int itemType = 0;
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

bool SamePixels(const Surface& a, const Surface& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  return std::equal(a.bits(), a.bits() + static_cast<std::size_t>(a.width()) * a.height(), b.bits());
}

TEST_P(SessionAgreement, TheWindowAndTheSessionLeaveTheSameCanvasesAndBytes) {
  const Script& script = GetParam();
  const Bytes image = AgreementImage();
  openImage(image);
  test::TempFile bare(image);
  SessionDriver driver(bare.path());

  int n = 0;
  for (const Step& s : script.steps) {
    playOnTheWindow(s);
    driver.run(s);
    ++n;
    const EditingSession& session = driver.session;
    ASSERT_TRUE(SamePixels(form->session.canvases().PicEditing, session.canvases().PicEditing)) << "step " << n;
    EXPECT_TRUE(SamePixels(form->session.canvases().PicTile, session.canvases().PicTile)) << "step " << n;
    EXPECT_TRUE(SamePixels(form->session.canvases().PicSprite, session.canvases().PicSprite)) << "step " << n;
    EXPECT_EQ(form->session.level().LevelTiles, session.level().LevelTiles) << "step " << n;
    EXPECT_EQ(form->session.level().LevelObjects, session.level().LevelObjects) << "step " << n;
    EXPECT_EQ(form->mnuUndo->isEnabled(), session.history().canUndo()) << "step " << n;
    EXPECT_EQ(form->mnuRedo->isEnabled(), session.history().canRedo()) << "step " << n;
  }
  EXPECT_EQ(fileNow(), bare.read());
  EXPECT_NE(fileNow(), image) << "the script saved something";
}

INSTANTIATE_TEST_SUITE_P(Scripts, SessionAgreement, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& info) {
                           return "Script" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace trinket
