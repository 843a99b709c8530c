// The level's twenty objects: drawing them over the map or erasing them,
// the object list with its name and preview, picking an object (from the
// list or by a right press) and placing it with the next left press, and the
// item type selector.
#include <QLabel>
#include <QScrollBar>
#include <array>

#include "editor/form1.h"
#include "editor/map_cells.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"

namespace trinket {

namespace {

enum class Group { Character, Collectible, Item };

struct ObjectEntry {
  const char* name;
  int offset;  // of the column byte; the row byte follows
  int sprite;  // for items, looked up from the item type instead
  Group group;
};

constexpr std::array<ObjectEntry, 20> kObjects{{
    {"Bugs Bunny", 2, 19, Group::Character},
    {"Grey Sylvester 1", 4, 32, Group::Character},
    {"Green Sylvester", 6, 32, Group::Character},
    {"Orange Sylvester", 8, 32, Group::Character},
    {"Grey Sylvester 2", 10, 32, Group::Character},
    {"Yosemite Sam", 12, 56, Group::Character},
    {"Daffy Duck", 14, 80, Group::Character},
    {"Wile E. Coyote", 16, 46, Group::Character},
    {"Trinket 1", 18, 66, Group::Collectible},
    {"Trinket 2", 20, 66, Group::Collectible},
    {"Trinket 3", 22, 66, Group::Collectible},
    {"Trinket 4", 24, 66, Group::Collectible},
    {"Trinket 5", 26, 66, Group::Collectible},
    {"Trinket 6", 28, 66, Group::Collectible},
    {"Trinket 7", 30, 66, Group::Collectible},
    {"Trinket 8", 32, 66, Group::Collectible},
    {"Misc. Item 1", 34, 0, Group::Item},
    {"Misc. Item 2", 38, 0, Group::Item},
    {"Misc. Item 3", 42, 0, Group::Item},
    {"Misc. Item 4", 46, 0, Group::Item},
}};

constexpr int kFirstItem = 16;
constexpr int kItemTypeByte = 2;  // after the column and row bytes
constexpr int kItemTypeCount = 10;
constexpr int kFirstHiddenItemType = 6;  // types from here on are not drawn
constexpr std::array<int, kItemTypeCount> ItemSprite{76, 74, 72, 71, 69, 70, 0, 0, 0, 0};
// An item type beyond the table has no sprite of its own; its preview shows
// sprite 0, like the types that are never drawn.
constexpr int kUnknownItemSprite = 0;

constexpr int kCharacterTop = -8;  // characters stand 24 pixels tall in a 16-pixel cell
constexpr int kSpriteHeight = 24;

int ItemTypeOffset(int object) { return kObjects[object].offset + kItemTypeByte; }

}  // namespace

void Form1::RenderSprites() {
  Surface& canvas = canvases.PicEditing;
  const Surface& strip = canvases.PicSprites;
  if (Check1->isChecked()) {
    for (const ObjectEntry& o : kObjects) {
      const int c = LevelObjects[o.offset];
      const int r = LevelObjects[o.offset + 1];
      if (c == 0 && r == 0) continue;
      switch (o.group) {
        case Group::Character:
          BitBlt(canvas, kTileSize * c, kTileSize * r + kCharacterTop, kSpriteSlotWidth,
                 kSpriteHeight, strip, kSpriteSlotWidth * o.sprite, 0);
          break;
        case Group::Collectible:
          BitBlt(canvas, kTileSize * c, kTileSize * r, kSpriteSlotWidth, kTileSize, strip,
                 kSpriteSlotWidth * o.sprite, 0);
          break;
        case Group::Item: {
          const int t = LevelObjects[o.offset + kItemTypeByte];
          if (t >= kFirstHiddenItemType) break;
          BitBlt(canvas, kTileSize * c, kTileSize * r, kSpriteSlotWidth, kTileSize, strip,
                 kSpriteSlotWidth * ItemSprite[t], 0);
          break;
        }
      }
    }
  } else {
    for (const ObjectEntry& o : kObjects) {
      const int c = LevelObjects[o.offset];
      const int r = LevelObjects[o.offset + 1];
      RenderTile(c + r * RowWidth);
      if (o.group == Group::Character) RenderTile(c + (r - 1) * RowWidth);
    }
  }
}

QString Form1::SpriteDescription(int WhichSprite) {
  std::array<int, kObjects.size()> sprites{};
  for (std::size_t k = 0; k < kObjects.size(); ++k) {
    if (kObjects[k].group != Group::Item) {
      sprites[k] = kObjects[k].sprite;
    } else {
      const int t = LevelObjects[ItemTypeOffset(static_cast<int>(k))];
      sprites[k] = t < kItemTypeCount ? ItemSprite[t] : kUnknownItemSprite;
    }
  }
  const bool known = WhichSprite >= 0 && WhichSprite < static_cast<int>(kObjects.size());
  const QString name = known ? QString(kObjects[WhichSprite].name) : QStringLiteral("...");
  BitBlt(canvases.PicSprite, 0, 0, kSpriteSlotWidth, kSpriteHeight, canvases.PicSprites,
         kSpriteSlotWidth * sprites[VScroll1->value()], 0);
  return name;
}

void Form1::PicSprite_MouseDown(int, Qt::KeyboardModifiers, double, double) {
  const ObjectEntry& o = kObjects[VScroll1->value()];
  PickedOffset = static_cast<std::uint8_t>(o.offset);
  ShowPendingPick();
}

void Form1::ShowPendingPick() {
  Label1->setText(QStringLiteral("Click to place sprite: %1").arg(PickedOffset));
  PlacingObject = true;
  // The object vanishes while it waits for its new cell: its cell and the
  // one above are repainted from the map, whatever its group.
  const int c = LevelObjects[PickedOffset];
  const int r = LevelObjects[PickedOffset + 1];
  RenderTile(c + r * RowWidth);
  RenderTile(c + (r - 1) * RowWidth);
}

void Form1::CheckOverSprite(int, Qt::KeyboardModifiers, double X, double Y) {
  const int cx = Cell(X);
  const int cy = Cell(Y);
  // Characters, then collectibles, then items: list order.
  for (const ObjectEntry& o : kObjects) {
    if (LevelObjects[o.offset] == cx && LevelObjects[o.offset + 1] == cy) {
      PickedOffset = static_cast<std::uint8_t>(o.offset);
      break;
    }
  }
  // No match keeps an earlier pick, which is shown again.
  if (PickedOffset != 0) ShowPendingPick();
}

void Form1::PlaceObject(double X, double Y) {
  Painting = false;
  const int c = Cell(X);
  const int r = Cell(Y);
  // A press outside the canvas (possible only while another button pressed
  // on it is held) names no cell; the pick stays pending.
  if (c < 0 || c > 0xFF || r < 0 || r > 0xFF) return;
  LevelObjects[PickedOffset] = static_cast<std::uint8_t>(c);
  LevelObjects[PickedOffset + 1] = static_cast<std::uint8_t>(r);
  PickedOffset = 0;
  PlacingObject = false;
}

void Form1::VScroll1_Change() {
  const int k = VScroll1->value();
  canvases.PicSprite.resize(kSpriteSlotWidth, kSpriteHeight);
  canvases.PicSprite.clear();
  Label1->setText(SpriteDescription(k));
  if (k < kFirstItem) {
    VScroll2->hide();
    return;
  }
  const int type = LevelObjects[ItemTypeOffset(k)];
  // A type the selector cannot show is shown at its end but not stored: the
  // byte stays as the image has it until the user moves the selector.
  showingItemType_ = type > VScroll2->maximum();
  VScroll2->setValue(type);
  showingItemType_ = false;
  VScroll2->show();
}

void Form1::VScroll2_Change() {
  const int k = VScroll1->value();
  // Only an item has a type to store.
  if (k < kFirstItem || showingItemType_) return;
  LevelObjects[ItemTypeOffset(k)] = static_cast<std::uint8_t>(VScroll2->value());
  Label1->setText(SpriteDescription(k));
  RenderSprites();
}

void Form1::Check1_MouseUp(int) { RenderSprites(); }

}  // namespace trinket
