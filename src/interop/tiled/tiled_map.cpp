// A level as the Tiled model, and the pictures of its tilesets.
#include "interop/tiled/tiled_map.h"

#include <QFileInfo>
#include <algorithm>
#include <vector>
#include <zlib.h>

#include "graphics/level_renderer.h"
#include "interop/png_image.h"
#include "interop/tiled/tiled_writer.h"
#include "rom/number_text.h"
#include "rom/object_table.h"
#include "rom/rom_layout.h"

namespace trinket::interop {

namespace {

// Builds the Tiled model of a level from its tile and object buffers, draws the sheets for its
// tilesets, and computes a checksum of an image without its level bytes. LevelMap adds the
// tilesets before it fills the layers, because cells and objects refer to tiles by the first gids
// handed out then; WriteTiledMap passes the model on to the writer. DrawTilesetPictures must lay
// its pictures out in the grid SheetTileset declares, so both work from kTilesetColumns and the
// same tile sizes.
constexpr int kMapLayerId = 1;
constexpr int kObjectLayerId = 2;
constexpr int kNextLayerId = 3;
constexpr int kSpriteSheetRows = kSpriteTileCount / kTilesetColumns;  // 6
static_assert(kSpriteTileCount % kTilesetColumns == 0);

// Writes the whole record in order, two digits a byte with single spaces between: 0, 16, 9 become
// "00 10 09". This keeps bytes that no object or other property of the map shows.
QString RecordHex(const LevelObjectBuffer& objects) {
  QString text;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (i > 0) text += QLatin1Char(' ');
    text += QString::fromStdString(HexDigits(objects[i], 2));
  }
  return text;
}

const char* KindOf(ObjectGroup group) {
  switch (group) {
    case ObjectGroup::Character: return "character";
    case ObjectGroup::Collectible: return "collectible";
    case ObjectGroup::Item: return "item";
  }
  return "";
}

Property IntProperty(const char* name, int value) {
  return {QString::fromLatin1(name), QStringLiteral("int"), value, {}};
}

// The picture's size follows from the tile count, which must be a multiple of kTilesetColumns, as
// the division drops a partial row. 96 tiles in 16 columns make 6 rows, so the picture is 6 *
// tileHeight high.
Tileset SheetTileset(const char* name, int tileWidth, int tileHeight, int tileCount, const QString& image) {
  Tileset t;
  t.name = QString::fromLatin1(name);
  t.tileWidth = tileWidth;
  t.tileHeight = tileHeight;
  t.tileCount = tileCount;
  t.columns = kTilesetColumns;
  t.image = {image, kTilesetColumns * tileWidth, tileCount / kTilesetColumns * tileHeight};
  return t;
}

// Sprite slots 0..95 of the strip in rows of 16, `height` rows of each.
Surface SpriteSheet(const Surface& spriteStrip, int height) {
  Surface sheet(kTilesetColumns * kSpriteSlotWidth, kSpriteSheetRows * height, spriteStrip.backColor());
  for (int s = 0; s < kSpriteTileCount; ++s) {
    // Copies from the top of the strip, so a `height` below the strip's keeps only the upper part
    // of each sprite. Slot 17 lands in column 1 of row 1.
    sheet.copyRect(spriteStrip, kSpriteSlotWidth * s, 0, kSpriteSlotWidth, height,
                   kSpriteSlotWidth * (s % kTilesetColumns), height * (s / kTilesetColumns));
  }
  return sheet;
}

}  // namespace

TilesetImageNames TilesetImageNamesFor(const QString& mapPath) {
  // Only the directory and the last extension are dropped: "maps/a.b.tmx" gives "a.b-tiles.png".
  const QString stem = QFileInfo(mapPath).completeBaseName();
  return {stem + "-tiles.png", stem + "-sprites-16x24.png", stem + "-sprites-16x16.png"};
}

TiledMap LevelMap(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects, const TilesetImageNames& images,
                  const MapOrigin& origin) {
  TiledMap map;
  // The record's orientation byte alone decides the map's shape. The cells are later appended in
  // buffer order, so the width only sets where rows break.
  const int rowWidth = RowWidthFor(objects[kOrientationByte]);
  map.width = rowWidth;
  map.height = MapRowsFor(rowWidth);
  map.tileWidth = kTileSize;
  map.tileHeight = kTileSize;
  map.nextLayerId = kNextLayerId;
  // Object ids are 1..kObjectCount by table position, so the next free id is the same even when
  // some objects are absent.
  map.nextObjectId = kObjectCount + 1;
  // Sorted by name, as Tiled sorts them.
  if (origin.imageCrc) {
    map.properties.push_back({QString::fromLatin1(kImageCrcProperty), QStringLiteral("string"), CrcText(*origin.imageCrc), {}});
  }
  // The property counts from 1 while origin.level counts from 0: level 0 is written as 1. A
  // negative level means unknown and writes no property.
  if (origin.level >= 0) map.properties.push_back(IntProperty(kLevelProperty, origin.level + 1));
  map.properties.insert(map.properties.end(), {
      IntProperty(kOrientationProperty, objects[kOrientationByte]),
      {QString::fromLatin1(kRecordProperty), QStringLiteral("string"), RecordHex(objects), {}},
      IntProperty(kTuneProperty, objects[kTuneByte]),
  });

  GidMapper gids;
  const auto add = [&](Tileset tileset) {
    TilesetRef ref;
    // The tile count is read before the tileset is moved into the ref. It also sets how many gids
    // the tileset takes up, so the next one starts after them.
    ref.firstGid = gids.append(tileset.tileCount.value_or(0));
    ref.embedded = std::move(tileset);
    map.tilesets.push_back(std::move(ref));
    return static_cast<std::uint32_t>(map.tilesets.back().firstGid);
  };
  const std::uint32_t tilesFirst =
      add(SheetTileset(kTilesTilesetName, kTileSize, kTileSize, kMapTileCount, images.tiles));
  const std::uint32_t spritesFirst =
      add(SheetTileset(kSpritesTilesetName, kSpriteSlotWidth, kSpriteStripHeight, kSpriteTileCount, images.sprites));
  // The same sprite slots again at tile height. Objects that are not characters use this set,
  // characters the full-height one above.
  const std::uint32_t topsFirst =
      add(SheetTileset(kSpriteTopsTilesetName, kSpriteSlotWidth, kTileSize, kSpriteTileCount, images.spriteTops));

  Layer mapLayer;
  mapLayer.kind = Layer::Kind::Tile;
  mapLayer.id = kMapLayerId;
  mapLayer.name = QString::fromLatin1(kMapLayerName);
  mapLayer.width = map.width;
  mapLayer.height = map.height;
  mapLayer.hasData = true;
  mapLayer.gids.reserve(tiles.size());
  // A level's tile byte is the tile's id within its tileset. The offset is needed for tile 0 as
  // well, since gid 0 means an empty cell in Tiled.
  for (const std::uint8_t t : tiles) mapLayer.gids.push_back(tilesFirst + t);

  Layer objectLayer;
  objectLayer.kind = Layer::Kind::Object;
  objectLayer.id = kObjectLayerId;
  objectLayer.name = QString::fromLatin1(kObjectLayerName);
  // Makes Tiled draw the objects in the order they are listed, here the object table's, rather
  // than sorted by their y.
  objectLayer.drawOrder = QStringLiteral("index");
  for (int k = 0; k < kObjectCount; ++k) {
    const ObjectEntry& entry = kObjectTable[k];
    if (!IsPlaced(objects, entry)) continue;
    const ObjectPicture picture = ObjectPictureOf(objects, k);
    const bool whole = entry.group == ObjectGroup::Character;
    MapObject o;
    o.id = k + 1;  // ids stay put for an object, whichever others are absent
    o.name = QString::fromLatin1(entry.name);
    o.type = QString::fromLatin1(KindOf(entry.group));
    o.gid = (whole ? spritesFirst : topsFirst) + static_cast<std::uint32_t>(picture.sprite);
    // A tile object stands on its bottom-left corner.
    o.x = picture.onMap.x;
    // For a picture at y 48 that is 24 high, the object's y is 72.
    o.y = picture.onMap.y + picture.onMap.h;
    o.width = picture.onMap.w;
    o.height = picture.onMap.h;
    // An object that is placed but not drawn is still written, only hidden; leaving it out would
    // make it look absent to a reader of the map.
    o.visible = picture.drawn;
    // The table position from 0, one less than the id. The import matches objects by this
    // property, so it must stay even if ids change.
    o.properties.push_back(IntProperty(kIndexProperty, k));
    if (IsItem(k)) {
      o.properties.push_back(IntProperty(kItemExtraProperty, objects[ItemExtraOffset(k)]));
      o.properties.push_back(IntProperty(kItemTypeProperty, objects[ItemTypeOffset(k)]));
    }
    objectLayer.objects.push_back(std::move(o));
  }
  // Tiled draws later layers on top, so the tile layer goes in before the objects.
  map.layers.push_back(std::move(mapLayer));
  map.layers.push_back(std::move(objectLayer));
  return map;
}

QByteArray WriteTiledMap(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects, TiledFormat format,
                         LayerEncoding encoding, const TilesetImageNames& images, const MapOrigin& origin) {
  return WriteMap(LevelMap(tiles, objects, images, origin), format, encoding);
}

// Images that differ only within the level runs give the same value, as those bytes are passed
// over as if they were not there. A failed or short read gives no value rather than a checksum of
// part of the image.
std::optional<std::uint32_t> ImageCrcWithoutLevels(const RomImage& rom) {
  const long long size = rom.fileSize();
  if (size < 0) return std::nullopt;
  // The three runs of level bytes, in order: tile maps 0..31, 32..63, and
  // the object records.
  const std::pair<RomOffset, RomOffset> levels[] = {
      {TileMapOffset(0), TileMapOffset(31) + kLevelTileCount},
      {TileMapOffset(32), TileMapOffset(kLevelCount - 1) + kLevelTileCount},
      {ObjectRecordOffset(0), ObjectRecordOffset(kLevelCount - 1) + kLevelObjectBytes},
  };
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<std::uint8_t> block(std::size_t{64} << 10);
  // Errors counted before this call must not fail it, so only a change in the counter matters.
  const std::size_t errorsBefore = rom.readErrors();
  const auto end = static_cast<RomOffset>(size);
  // Each turn either jumps over a level run or reads one block that ends before the next run. The
  // runs are half-open: `last` is the first byte after one.
  for (RomOffset at = 0; at < end;) {
    RomOffset stop = std::min<RomOffset>(end, at + static_cast<RomOffset>(block.size()));
    bool skipped = false;
    for (const auto& [first, last] : levels) {
      if (at >= first && at < last) {
        // The turn starts over after a jump, so a run that begins right at `last` is skipped too.
        // If `last` is at or past the end of the image, the loop ends.
        at = last;
        skipped = true;
        break;
      }
      // Shortens the block to the nearest run ahead: from 0x1000, with a run at 0x8000, only
      // 0x7000 of the possible 0x10000 bytes are read.
      if (at < first) stop = std::min(stop, first);
    }
    if (skipped) continue;
    const std::size_t got = rom.ReadRomBlock(at, block.data(), stop - at);
    if (got != stop - at || rom.readErrors() != errorsBefore) return std::nullopt;
    crc = crc32(crc, block.data(), static_cast<uInt>(got));
    at = stop;
  }
  return static_cast<std::uint32_t>(crc);
}

QString CrcText(std::uint32_t crc) { return QString::fromStdString(HexDigits(crc, 8)); }

TilesetPictures DrawTilesetPictures(const Surface& tileStrip, const Surface& spriteStrip) {
  Surface tiles(kTilesetColumns * kTileSize, kMapTileCount / kTilesetColumns * kTileSize, kBlack);
  for (int t = 0; t < kMapTileCount; ++t) {
    tiles.copyRect(tileStrip, kTileSize * t, 0, kTileSize, kTileSize, kTileSize * (t % kTilesetColumns),
                   kTileSize * (t / kTilesetColumns));
  }
  // The order of the three pictures matches the names from TilesetImageNamesFor: tiles,
  // full-height sprites, sprite tops.
  return {EncodePng(tiles), EncodePng(SpriteSheet(spriteStrip, kSpriteStripHeight)),
          EncodePng(SpriteSheet(spriteStrip, kTileSize))};
}

}  // namespace trinket::interop
