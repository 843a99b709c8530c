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

void Form1::RenderSprites() { session.renderSprites(Check1->isChecked()); }

QString Form1::SpriteDescription(int WhichSprite) {
  return IsObjectIndex(WhichSprite) ? QString(kObjectTable[WhichSprite].name) : QStringLiteral("...");
}

void Form1::ShowObjectPreview() {
  // The preview is always the selected object's.
  session.drawPreview(VScroll1->value());
}

void Form1::PicSprite_MouseDown(int, Qt::KeyboardModifiers, double, double) {
  if (session.pickFromList(VScroll1->value())) ShowPendingPick();
}

void Form1::ShowPendingPick() {
  Label1->setText(QStringLiteral("Click to place sprite: %1").arg(session.level().PickedOffset));
}

void Form1::CheckOverSprite(int, Qt::KeyboardModifiers, double X, double Y) {
  // No match keeps an earlier pick, which is shown again.
  if (session.pickAt(X, Y)) ShowPendingPick();
}

void Form1::PlaceObject(double X, double Y) { session.placeObject(X, Y); }

void Form1::VScroll1_Change() {
  const int k = VScroll1->value();
  session.clearPreview();
  Label1->setText(SpriteDescription(k));
  ShowObjectPreview();
  if (!IsItem(k)) {
    VScroll2->hide();
    return;
  }
  // A type the selector cannot show is shown at its end but not stored: the
  // byte stays as the image has it until the user moves the selector.
  showingItemType_ = !session.level().itemTypeFitsSelector(k);
  VScroll2->setValue(session.level().itemType(k));
  showingItemType_ = false;
  VScroll2->show();
}

void Form1::VScroll2_Change() {
  const int k = VScroll1->value();
  // Only an item has a type to store.
  if (showingItemType_ || !session.changeItemType(k, VScroll2->value(), Check1->isChecked())) {
    return;
  }
  Label1->setText(SpriteDescription(k));
  ShowObjectPreview();
}

void Form1::Check1_MouseUp(int) { RenderSprites(); }

}  // namespace trinket
