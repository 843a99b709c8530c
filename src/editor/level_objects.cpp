// The level's twenty objects: drawing them over the map or erasing them,
// the object list with its name and preview, picking an object (from the
// list or by a right press) and placing it with the next left press, and the
// item type selector. The core draws and keeps the rules; this file routes
// the events and shows the results.
#include <QLabel>
#include <QScrollBar>

#include "editor/form1.h"
#include "graphics/level_renderer.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "rom/object_table.h"

namespace trinket {

void Form1::RenderSprites() {
  if (Check1->isChecked()) {
    DrawLevelObjects(canvases.PicEditing, level.LevelObjects, canvases.PicSprites);
  } else {
    EraseLevelObjects(canvases.PicEditing, level.LevelTiles, level.LevelObjects, level.RowWidth,
                      canvases.PicTiles);
  }
}

QString Form1::SpriteDescription(int WhichSprite) {
  const QString name =
      IsObjectIndex(WhichSprite) ? QString(kObjectTable[WhichSprite].name) : QStringLiteral("...");
  // The preview is always the selected object's.
  BitBlt(canvases.PicSprite, 0, 0, kSpriteSlotWidth, kSpriteStripHeight, canvases.PicSprites,
         kSpriteSlotWidth * PreviewSpriteOf(level.LevelObjects, VScroll1->value()), 0);
  return name;
}

void Form1::PicSprite_MouseDown(int, Qt::KeyboardModifiers, double, double) {
  level.pickFromList(VScroll1->value());
  ShowPendingPick();
}

void Form1::ShowPendingPick() {
  Label1->setText(QStringLiteral("Click to place sprite: %1").arg(level.PickedOffset));
  // The object vanishes while it waits for its new cell: its cell and the
  // one above are repainted from the map, whatever its group.
  RenderTile(level.pickedCell());
  RenderTile(level.cellAbovePicked());
}

void Form1::CheckOverSprite(int, Qt::KeyboardModifiers, double X, double Y) {
  // No match keeps an earlier pick, which is shown again.
  if (level.pickAt(X, Y)) ShowPendingPick();
}

void Form1::PlaceObject(double X, double Y) { level.placeAt(X, Y); }

void Form1::VScroll1_Change() {
  const int k = VScroll1->value();
  canvases.PicSprite.resize(kSpriteSlotWidth, kSpriteStripHeight);
  canvases.PicSprite.clear();
  Label1->setText(SpriteDescription(k));
  if (!IsItem(k)) {
    VScroll2->hide();
    return;
  }
  // A type the selector cannot show is shown at its end but not stored: the
  // byte stays as the image has it until the user moves the selector.
  showingItemType_ = !level.itemTypeFitsSelector(k);
  VScroll2->setValue(level.itemType(k));
  showingItemType_ = false;
  VScroll2->show();
}

void Form1::VScroll2_Change() {
  const int k = VScroll1->value();
  // Only an item has a type to store.
  if (showingItemType_ || !level.storeItemType(k, VScroll2->value())) return;
  Label1->setText(SpriteDescription(k));
  RenderSprites();
}

void Form1::Check1_MouseUp(int) { RenderSprites(); }

}  // namespace trinket
