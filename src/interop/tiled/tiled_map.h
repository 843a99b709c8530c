// A level as a Tiled map: the map file (TMX or JSON) and the three tileset
// pictures it shows its tiles and objects with, so that Tiled draws the map
// exactly as the editor's canvas shows the level.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "graphics/canvases.h"
#include "interop/tiled/tiled_format.h"
#include "rom/level_records.h"
#include "rom/rom_image.h"

namespace trinket::interop {

// The file names of the tileset pictures, beside the map: for MAP.tmx,
// "MAP-tiles.png", "MAP-sprites-16x24.png" and "MAP-sprites-16x16.png".
struct TilesetImageNames {
  QString tiles;
  QString sprites;
  QString spriteTops;
};
TilesetImageNames TilesetImageNamesFor(const QString& mapPath);

// The map of one level. An orthogonal, finite map of 16 x 16 tiles, 32 x 15
// for a horizontal level and 16 x 30 for a vertical one, with embedded
// tilesets:
// - map properties "orientation" and "tune" (int) and "record" (the 50
//   record bytes in hexadecimal);
// - the tile layer "map" with the 480 tiles of the "tiles" tileset;
// - the object layer "objects" (draw order "index") with every object that is
//   not absent, in list order, as a tile object where the editor draws it:
//   characters from "sprites 16x24", collectibles and items from
//   "sprites 16x16". Each has its name and the int property "index"; items
//   also "item_type" and "item_extra". Items the editor does not draw are
//   hidden and show the sprite of their preview.
//
// A map exported from one level of an image says so: with `origin` given,
// the map properties "level" (1..64) and "image_crc32" (ImageCrcWithoutLevels).
struct MapOrigin {
  int level = -1;  // 0..63; -1 for none
  std::optional<std::uint32_t> imageCrc;
};
TiledMap LevelMap(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects, const TilesetImageNames& images,
                  const MapOrigin& origin = {});
// That map written in `format`, its cells in `encoding`.
QByteArray WriteTiledMap(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects,
                         TiledFormat format, LayerEncoding encoding, const TilesetImageNames& images,
                         const MapOrigin& origin = {});

// The CRC32 of the image without its levels (the 64 tile maps and object
// records): what a one-level export records of its image. It names the
// image's game (its program, graphics and tables) and stays the same while
// levels are edited and imported, into any slot. Read in blocks; none when a
// read fails.
std::optional<std::uint32_t> ImageCrcWithoutLevels(const RomImage& rom);
// As the map property holds it: eight upper-case hexadecimal digits.
QString CrcText(std::uint32_t crc);

// The tileset pictures, as PNG: the 256 map tiles in 16 columns (256 x 256);
// the first 96 sprite slots of the strip in 16 columns, whole (16 x 24 each,
// 256 x 144) and their top 16 rows (256 x 96).
struct TilesetPictures {
  QByteArray tiles;
  QByteArray sprites;
  QByteArray spriteTops;
};
TilesetPictures DrawTilesetPictures(const Surface& tileStrip, const Surface& spriteStrip);

}  // namespace trinket::interop
