// The one level being edited and the rules of editing it: the tile map and
// the object record, painting cells with the selected tile, picking an object
// and placing it in a new cell, and setting an item's type. The window routes
// its events here and draws what changed; a fuzz target or a tool drives the
// same rules with no window.
#pragma once

#include <cstdint>
#include <optional>

#include "rom/level_records.h"
#include "rom/rom_image.h"

namespace trinket {

// A cell of the map: its column and row and its place in the tile map.
struct MapCell {
  int column;
  int row;
  int position;
};

class Level {
 public:
  // --- The level in memory. -----------------------------------------------
  LevelTileBuffer LevelTiles{};
  LevelObjectBuffer LevelObjects{};
  // Cells to a map row of the level last laid out: 32 or 16, 0 before that.
  std::int16_t RowWidth = 0;

  // --- The editing state. -------------------------------------------------
  std::uint8_t SelectedTile = 0;  // what painting writes
  bool Painting = false;          // the left button paints
  bool PlacingObject = false;     // a picked object waits for its cell
  std::uint8_t PickedOffset = 0;  // the record offset of that object; 0 when none

  // Fills both buffers from level `level`'s slots. False, changing nothing,
  // for a level outside 0..63.
  bool load(const RomImage& rom, int level);
  // Whether a level has been loaded since start-up: before that the buffers
  // hold zeros that must never be saved over a level.
  bool loaded() const { return loaded_; }
  // Bytes of the last load that gave a read error (they hold 0), and errno
  // of the last of them.
  int readErrors() const { return lastRead_.errors; }
  int readError() const { return lastRead_.error; }
  const LevelRead& lastRead() const { return lastRead_; }
  // Whether the buffers may be saved: a level was loaded and every one of its
  // bytes read cleanly. The zeros of a failed read must never overwrite the
  // bytes they stand for.
  bool savable() const { return loaded_ && lastRead_.errors == 0; }

  // What is in memory as one value: both buffers, and whether and how they
  // were loaded. Putting one back restores the level exactly as it was (the
  // editing state below is left as it is).
  struct Contents {
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    bool loaded = false;
    LevelRead read;
  };
  Contents contents() const { return {LevelTiles, LevelObjects, loaded_, lastRead_}; }
  void restore(const Contents& contents);

  // Takes the row width from the orientation byte, as drawing the level does.
  void layOut();

  // The map column (or row) under a pointer coordinate. Flooring, not
  // truncation: a point left of or above the map is cell -1, never 0.
  static int CellOf(double pixel);
  // The cell of the map under a point, if there is one.
  std::optional<MapCell> cellAt(double x, double y) const;
  // The tile under a point, for the read-out.
  std::optional<std::uint8_t> tileAt(double x, double y) const;

  // Painting: a left press starts it, any release or right press stops it;
  // while it goes on, every point over a cell paints that cell with
  // SelectedTile. Returns the cell painted.
  void startPainting() { Painting = true; }
  void stopPainting() { Painting = false; }
  std::optional<MapCell> paintAt(double x, double y);

  // The palette: 16 x 16 tiles at a pitch of 18 pixels. The number under a
  // point, unbounded (the hover shows whatever it is); and a press, which
  // selects the tile under it when it lies on the grid of cells.
  static int PaletteNumberAt(double x, double y);
  bool selectTileAt(double x, double y);

  // Picking an object: from the object list, or by a right press on its
  // cell (the first object in list order standing there; absent objects
  // stand at 0, 0). A press on no object keeps an earlier pick. Returns
  // whether a pick is pending afterwards; a list index that names no
  // object picks nothing.
  bool pickFromList(int object);
  bool pickAt(double x, double y);
  // The two cells a pending pick takes off the map until it is placed: the
  // object's own cell and the one above it, as map positions (unchecked).
  int pickedCell() const;
  int cellAbovePicked() const;
  // Placing the picked object in the cell under a left press; painting
  // stops. A point that names no cell byte keeps the pick pending, and
  // with no pick pending nothing is placed. Returns whether the object was
  // placed.
  bool placeAt(double x, double y);

  // An item's type byte, and whether the item type selector can show it.
  std::uint8_t itemType(int object) const;
  bool itemTypeFitsSelector(int object) const;
  // Stores a type the selector chose; only items have one. Returns whether
  // it was stored.
  bool storeItemType(int object, int type);

 private:
  bool loaded_ = false;
  LevelRead lastRead_;
};

}  // namespace trinket
