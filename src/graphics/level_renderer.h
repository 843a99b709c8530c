// Drawing a level: its map from the tile strip and its objects from the
// sprite strip, into any surface. The editor's canvas and the command-line
// tool's pictures are both drawn here, so they show the same pixels.
#pragma once

#include <cstdint>

#include "graphics/surface.h"
#include "rom/level_records.h"

namespace trinket {

// Characters stand 24 pixels tall in a 16-pixel cell: they are drawn this
// many pixels above it.
inline constexpr int kCharacterLift = 8;

// All 480 cells of the map into `canvas`, cell p at (16 (p mod w), 16 (p div w)).
void DrawLevelMap(Surface& canvas, const LevelTileBuffer& tiles, int rowWidth,
                  const Surface& tileStrip);

// Repaints one cell from the map: a position below 0 repaints cell 0, one
// past the last cell nothing, and nothing is drawn without a row width.
void DrawMapCell(Surface& canvas, const LevelTileBuffer& tiles, int rowWidth,
                 const Surface& tileStrip, int pstn);

// Where and with which sprite an object shows on the map. Characters stand
// 24 pixels tall with their feet in their cell; collectibles and items cover
// their cell. Absent objects, and items of a type that is not drawn, are not
// drawn at all.
struct ObjectPicture {
  bool drawn = false;
  int sprite = 0;
  Rect onMap;  // in map pixels; may lie partly or wholly outside the map
};
ObjectPicture ObjectPictureOf(const LevelObjectBuffer& objects, int object);

// Every object in list order, later ones over earlier ones; opaque copies,
// clipped to the canvas.
void DrawLevelObjects(Surface& canvas, const LevelObjectBuffer& objects, const Surface& spriteStrip);

// Takes the objects off the map again by repainting the cells under them
// (and the cell above each character) from the map, in list order.
void EraseLevelObjects(Surface& canvas, const LevelTileBuffer& tiles,
                       const LevelObjectBuffer& objects, int rowWidth, const Surface& tileStrip);

// The sprite an object's preview shows: items by their type.
int PreviewSpriteOf(const LevelObjectBuffer& objects, int object);

// The level as the editor's canvas shows it right after the level is loaded:
// the map at its orientation's size, and the objects over it when asked for.
Surface RenderLevelPicture(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects,
                           const Surface& tileStrip, const Surface& spriteStrip, bool withObjects);

}  // namespace trinket
