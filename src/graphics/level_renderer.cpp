// The level renderer: map cells and objects copied out of the strips.
#include "graphics/level_renderer.h"

#include "graphics/canvases.h"
#include "rom/object_table.h"

namespace trinket {

// Composes a level by copying 16-pixel-wide pieces out of two prepared strips, where a tile number
// or sprite number times the slot width gives the source x. The map is painted first and objects
// go over it as opaque copies; they are removed by repainting map cells. One function decides an
// object's sprite and rectangle for drawing, while erasing works from the raw positions. The
// strips must be built beforehand. With a row width of 32, cell 70 lands at (96, 32).
void DrawLevelMap(Surface& canvas, const LevelTileBuffer& tiles, int rowWidth,
                  const Surface& tileStrip) {
  if (rowWidth <= 0) return;
  for (int p = 0; p < kLevelTileCount; ++p) {
    BitBlt(canvas, kTileSize * (p % rowWidth), kTileSize * (p / rowWidth), kTileSize, kTileSize,
           tileStrip, kTileSize * tiles[p], 0);
  }
}

void DrawMapCell(Surface& canvas, const LevelTileBuffer& tiles, int rowWidth,
                 const Surface& tileStrip, int pstn) {
  if (rowWidth <= 0) return;
  if (pstn < 0) pstn = 0;
  if (pstn >= kLevelTileCount) return;
  BitBlt(canvas, kTileSize * (pstn % rowWidth), kTileSize * (pstn / rowWidth), kTileSize,
         kTileSize, tileStrip, kTileSize * tiles[pstn], 0);
}

ObjectPicture ObjectPictureOf(const LevelObjectBuffer& objects, int object) {
  // The index is used directly, so `object` has to lie in 0..kObjectCount - 1. The table entry
  // tells where the object's column and row bytes sit in the level's buffer.
  const ObjectEntry& o = kObjectTable[object];
  const int c = objects[o.offset];
  const int r = objects[o.offset + 1];
  ObjectPicture picture;
  picture.drawn = !IsAbsentPosition(c, r);
  switch (o.group) {
    case ObjectGroup::Character:
      picture.sprite = o.sprite;
      // Lifting by 8 puts the feet on the cell's bottom edge: at column 5, row 3 the picture
      // starts at (80, 40) and ends at y = 64, where row 4 begins.
      picture.onMap = {kTileSize * c, kTileSize * r - kCharacterLift, kSpriteSlotWidth,
                       kSpriteStripHeight};
      break;
    case ObjectGroup::Collectible:
      picture.sprite = o.sprite;
      picture.onMap = {kTileSize * c, kTileSize * r, kSpriteSlotWidth, kTileSize};
      break;
    case ObjectGroup::Item: {
      const int t = objects[o.offset + kItemTypeByte];
      // An item needs both a present position and a drawable type; its sprite and rectangle are
      // filled in either way.
      picture.drawn = picture.drawn && ItemTypeIsDrawn(t);
      picture.sprite = ItemPreviewSprite(t);
      picture.onMap = {kTileSize * c, kTileSize * r, kSpriteSlotWidth, kTileSize};
      break;
    }
  }
  return picture;
}

void DrawLevelObjects(Surface& canvas, const LevelObjectBuffer& objects,
                      const Surface& spriteStrip) {
  for (int k = 0; k < kObjectCount; ++k) {
    const ObjectPicture p = ObjectPictureOf(objects, k);
    if (!p.drawn) continue;
    BitBlt(canvas, p.onMap.x, p.onMap.y, p.onMap.w, p.onMap.h, spriteStrip,
           kSpriteSlotWidth * p.sprite, 0);
  }
}

void EraseLevelObjects(Surface& canvas, const LevelTileBuffer& tiles,
                       const LevelObjectBuffer& objects, int rowWidth, const Surface& tileStrip) {
  for (const ObjectEntry& o : kObjectTable) {
    const int c = objects[o.offset];
    const int r = objects[o.offset + 1];
    // Absent objects are not skipped here; a position past the last cell is ignored by
    // DrawMapCell.
    DrawMapCell(canvas, tiles, rowWidth, tileStrip, c + r * rowWidth);
    if (o.group == ObjectGroup::Character) {
      // A character in row 0 has no cell above it: the position goes negative and DrawMapCell
      // repaints cell 0 from the map instead.
      DrawMapCell(canvas, tiles, rowWidth, tileStrip, c + (r - 1) * rowWidth);
    }
  }
}

int PreviewSpriteOf(const LevelObjectBuffer& objects, int object) {
  if (!IsItem(object)) return kObjectTable[object].sprite;
  return ItemPreviewSprite(objects[ItemTypeOffset(object)]);
}

Surface RenderLevelPicture(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects,
                           const Surface& tileStrip, const Surface& spriteStrip,
                           bool withObjects) {
  // The orientation byte sets the row width, and that in turn the row count, so picture size and
  // cell layout agree.
  const int rowWidth = RowWidthFor(objects[kOrientationByte]);
  Surface picture(kTileSize * rowWidth, kTileSize * MapRowsFor(rowWidth), kSpriteBack);
  DrawLevelMap(picture, tiles, rowWidth, tileStrip);
  if (withObjects) DrawLevelObjects(picture, objects, spriteStrip);
  return picture;
}

}  // namespace trinket
