// What a script reads and changes: the image's levels, its starting level
// and its art. The script host speaks only to this interface; the tool
// gives it a copy of the image in memory, edited through an editing
// session, and the editor the level it holds in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/game_graphics.h"
#include "rom/rom_layout.h"
#include "session/cell_block.h"

namespace trinket::script {

// Every change returns an empty text when it was made, or why it was not
// (the script then stops with that message).
class ScriptWorld {
 public:
  virtual ~ScriptWorld() = default;

  // --- Reading. ------------------------------------------------------------
  virtual std::uint8_t startingLevelByte() = 0;
  // The one level the script may change (0..63), or -1 when it may change
  // every level.
  virtual int editingLevel() const { return -1; }
  // Level `level` (0..63) as the script sees it now, its own changes
  // included.
  virtual const LevelTileBuffer& tiles(int level) = 0;
  virtual const LevelObjectBuffer& objects(int level) = 0;
  // The art, read once.
  virtual const GameGraphics& graphics() = 0;

  // --- Changing. -----------------------------------------------------------
  virtual std::string setStartingLevelByte(std::uint8_t value) = 0;
  virtual std::string setTile(int level, int column, int row, std::uint8_t tile) = 0;
  virtual std::string moveObject(int level, int object, int column, int row) = 0;
  virtual std::string setItemType(int level, int object, int type) = 0;
  // The bucket: the cells of one tile connected to (column, row) get `tile`.
  virtual std::string fill(int level, int column, int row, std::uint8_t tile, int& changed) = 0;
  // Every cell holding `from` gets `to`.
  virtual std::string replace(int level, std::uint8_t from, std::uint8_t to, int& changed) = 0;
  // The block with its top-left cell at (column, row); what falls off the
  // map is left out.
  virtual std::string paste(int level, int column, int row, const CellBlock& block, int& changed) = 0;
};

}  // namespace trinket::script
