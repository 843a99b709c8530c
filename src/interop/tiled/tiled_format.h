// What a level looks like as a Tiled map: the names of its layers, tilesets
// and properties, shared by the level's writer and its reader so that both
// speak of the same map.
#pragma once

#include <cstdint>

#include "interop/tiled/tiled_model.h"

namespace trinket::interop {

// The layers of a level's map.
inline constexpr char kMapLayerName[] = "map";
inline constexpr char kObjectLayerName[] = "objects";

// The tilesets: the 256 map tiles, and every sprite twice, whole (16 x 24,
// for the characters) and its top 16 rows (16 x 16, for collectibles and
// items). Tiled scales a tile object's picture to the object's size rather
// than cropping it, so each size needs tiles of its own.
// Tiled lists tilesets by name and opens a map with the first selected, so
// the map tiles' name sorts before the sprites': a user who starts painting
// paints map tiles. Maps exported under the old name "tiles" read as well.
inline constexpr char kTilesTilesetName[] = "map tiles";
inline constexpr char kOldTilesTilesetName[] = "tiles";
inline constexpr char kSpritesTilesetName[] = "sprites 16x24";
inline constexpr char kSpriteTopsTilesetName[] = "sprites 16x16";
inline constexpr int kTilesetColumns = 16;
inline constexpr int kMapTileCount = 256;
// The sprite tilesets hold the strip's first 96 slots: the 90 sprites and
// what lies beside them, whole rows of 16, since Tiled counts a tileset's
// tiles from its picture's size and would renumber the tilesets after it.
inline constexpr int kSpriteTileCount = 96;
inline constexpr std::uint32_t kTilesFirstGid = 1;
inline constexpr std::uint32_t kSpritesFirstGid = kTilesFirstGid + kMapTileCount;
inline constexpr std::uint32_t kSpriteTopsFirstGid = kSpritesFirstGid + kSpriteTileCount;

// Map properties: the orientation and tune bytes, and the whole record as it
// was exported, in hexadecimal, so that bytes no object carries survive;
// and where a one-level export came from: its level (1..64) and the image's
// CRC32 without its levels (eight hexadecimal digits), which stays the same
// while levels are edited and imported.
inline constexpr char kOrientationProperty[] = "orientation";
inline constexpr char kTuneProperty[] = "tune";
inline constexpr char kRecordProperty[] = "record";
inline constexpr char kLevelProperty[] = "level";
inline constexpr char kImageCrcProperty[] = "image_crc32";
// Object properties: the place in the object list, and an item's type and
// fourth byte.
inline constexpr char kIndexProperty[] = "index";
inline constexpr char kItemTypeProperty[] = "item_type";
inline constexpr char kItemExtraProperty[] = "item_extra";

}  // namespace trinket::interop
