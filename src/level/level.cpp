// The editing rules of the level in memory.
#include "level/level.h"

#include <cmath>

#include "rom/object_table.h"
#include "rom/rom_layout.h"

namespace trinket {

namespace {
// Keeps one level's tile map and object record in memory and applies pointer and list edits
// straight to them. Pointer coordinates become cells through CellOf, and cellAt turns those into a
// tile position with RowWidth, so layOut must follow a load or restore before cells are looked up.
// Moving an object takes two steps: a pick stores its record offset in PickedOffset and sets
// PlacingObject, then placeAt writes the new cell there and clears both.
constexpr int kLastCellByte = 0xFF;
}  // namespace

bool Level::load(const RomImage& rom, int level) {
  const LevelRead read = LoadLevelCounted(rom, level, LevelTiles, LevelObjects);
  if (!read.loaded) return false;
  loaded_ = true;
  lastRead_ = read;
  return true;
}

void Level::restore(const Contents& contents) {
  LevelTiles = contents.tiles;
  LevelObjects = contents.objects;
  loaded_ = contents.loaded;
  lastRead_ = contents.read;
}

void Level::layOut() {
  RowWidth = static_cast<std::int16_t>(RowWidthFor(LevelObjects[kOrientationByte]));
}

int Level::CellOf(double pixel) { return static_cast<int>(std::floor(pixel / kTileSize)); }

std::optional<MapCell> Level::cellAt(double x, double y) const {
  const int c = CellOf(x);
  const int r = CellOf(y);
  const int p = c + RowWidth * r;
  // Before the first layOut RowWidth is 0, so no column passes and no cell is found. The column
  // needs its own test because the position alone would wrap: at width 16, column 16 of row 0
  // gives 16, which is column 0 of row 1.
  if (c < 0 || c >= RowWidth || r < 0 || p >= kLevelTileCount) return std::nullopt;
  return MapCell{c, r, p};
}

std::optional<std::uint8_t> Level::tileAt(double x, double y) const {
  const std::optional<MapCell> cell = cellAt(x, y);
  if (!cell) return std::nullopt;
  return LevelTiles[cell->position];
}

std::optional<MapCell> Level::paintAt(double x, double y) {
  if (!Painting) return std::nullopt;
  const std::optional<MapCell> cell = cellAt(x, y);
  if (cell) LevelTiles[cell->position] = SelectedTile;
  return cell;
}

int Level::PaletteNumberAt(double x, double y) {
  // Nothing is clamped, so x = -1, y = 18 gives -1 + 16 = 15.
  return static_cast<int>(std::floor(x / kPalettePitch)) +
         kPaletteColumns * static_cast<int>(std::floor(y / kPalettePitch));
}

bool Level::selectTileAt(double x, double y) {
  const int column = static_cast<int>(std::floor(x / kPalettePitch));
  const int row = static_cast<int>(std::floor(y / kPalettePitch));
  // The last pixel column and row lie outside the grid of cells: no tile.
  if (column < 0 || column >= kPaletteColumns || row < 0 || row >= kPaletteRows) return false;
  // With both indices in 0..15 the largest number is 15 + 16 * 15 = 255, which still fits the
  // byte.
  SelectedTile = static_cast<std::uint8_t>(column + kPaletteColumns * row);
  return true;
}

bool Level::pickFromList(int object) {
  if (!IsObjectIndex(object)) return false;
  PickedOffset = static_cast<std::uint8_t>(kObjectTable[static_cast<std::size_t>(object)].offset);
  PlacingObject = true;
  return true;
}

bool Level::pickAt(double x, double y) {
  const int cx = CellOf(x);
  const int cy = CellOf(y);
  // Characters, then collectibles, then items: list order.
  for (const ObjectEntry& o : kObjectTable) {
    if (LevelObjects[o.offset] == cx && LevelObjects[o.offset + 1] == cy) {
      PickedOffset = static_cast<std::uint8_t>(o.offset);
      break;
    }
  }
  // PickedOffset may still hold an earlier pick when the loop matched nothing, so a true result
  // does not prove that an object stands under the point.
  if (PickedOffset != 0) PlacingObject = true;
  return PickedOffset != 0;
}

int Level::pickedCell() const {
  return LevelObjects[PickedOffset] + LevelObjects[PickedOffset + 1] * RowWidth;
}

int Level::cellAbovePicked() const {
  return LevelObjects[PickedOffset] + (LevelObjects[PickedOffset + 1] - 1) * RowWidth;
}

bool Level::placeAt(double x, double y) {
  // Painting ends even when the placement below is refused.
  Painting = false;
  // With no pick pending, offset 0 would name the orientation and tune
  // bytes, which are no object's cell.
  if (!PlacingObject || PickedOffset == 0) return false;
  const int c = CellOf(x);
  const int r = CellOf(y);
  // A press outside the canvas (possible only while another button pressed
  // on it is held) names no cell; the pick stays pending.
  if (c < 0 || c > kLastCellByte || r < 0 || r > kLastCellByte) return false;
  // The limit is what a byte holds, not the map's edge: column 40 is stored even at a row width of
  // 32.
  LevelObjects[PickedOffset] = static_cast<std::uint8_t>(c);
  LevelObjects[PickedOffset + 1] = static_cast<std::uint8_t>(r);
  PickedOffset = 0;
  PlacingObject = false;
  return true;
}

std::uint8_t Level::itemType(int object) const {
  return IsItem(object) ? LevelObjects[ItemTypeOffset(object)] : 0;
}

bool Level::itemTypeFitsSelector(int object) const {
  return itemType(object) < kItemTypeCount;
}

bool Level::storeItemType(int object, int type) {
  if (!IsItem(object) || type < 0 || type >= kItemTypeCount) return false;
  LevelObjects[ItemTypeOffset(object)] = static_cast<std::uint8_t>(type);
  return true;
}

}  // namespace trinket
