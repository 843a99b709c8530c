// Writing a level as a Tiled map, in the layout Tiled itself writes.
#include "interop/tiled_map.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>
#include <vector>

#include "graphics/level_renderer.h"
#include "interop/png_image.h"
#include "interop/tiled_layer_data.h"
#include "rom/number_text.h"
#include "rom/object_table.h"

namespace trinket::interop {

namespace {

// Turns a level's tiles and object record into a Tiled map, and draws the pictures its tilesets
// refer to. Describe first gathers the map into a MapOut that knows nothing of file formats;
// WriteTmx or WriteJson then puts that same description into bytes, so both formats carry the same
// level. The pictures are made separately by DrawTilesetPictures, whose sheets must agree with the
// tile order and image sizes that Describe states.
constexpr char kFormatVersion[] = "1.8";
constexpr int kMapLayerId = 1;
constexpr int kObjectLayerId = 2;
// One above the highest layer id in use, so that a layer added in Tiled does not take the id of an
// existing one.
constexpr int kNextLayerId = 3;
// 96 sprites in 16 columns fill 6 whole rows. The assertion below keeps the division exact; with a
// remainder, the last sprites would fall outside the sheet.
constexpr int kSpriteSheetRows = kSpriteTileCount / kTilesetColumns;  // 6
static_assert(kSpriteTileCount % kTilesetColumns == 0);

// A property of either kind: isInt tells which of the two values counts, and the other is left at
// 0 or empty.
struct PropertyOut {
  QString name;
  bool isInt;
  int intValue;
  QString stringValue;
};

// Tile t of a tileset has the gid firstGid + t, so the ranges of the tilesets must not overlap.
// Image sizes are in pixels.
struct TilesetOut {
  std::uint32_t firstGid;
  const char* name;
  int tileWidth;
  int tileHeight;
  int tileCount;
  QString image;
  int imageWidth;
  int imageHeight;
};

// An object as Tiled holds it: y is the bottom edge of its picture, not the top.
struct ObjectOut {
  int id;
  QString name;
  QString kind;
  std::uint32_t gid;
  int x, y, width, height;
  bool visible;
  std::vector<PropertyOut> properties;
};

struct MapOut {
  int width;
  int height;
  std::vector<PropertyOut> properties;
  std::vector<TilesetOut> tilesets;
  Gids gids;
  std::vector<ObjectOut> objects;
  int nextObjectId;
};

// Two digits a byte with single spaces between: 0, 5, 16 gives "00 05 10". The fixed width
// matters, as the import drops the spaces and cuts the text into pairs.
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
  // Reached only by a value outside the enumeration. Without a default case, compilers can warn
  // when a new group is not handled above.
  return "";
}

// Builds the whole map in memory, with the format left open. The record is stored in full as a
// property as well, so bytes that no layer or other property shows survive an export and import.
MapOut Describe(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects,
                const TilesetImageNames& images) {
  MapOut map;
  // The orientation byte decides the shape; on import it goes the other way, and the map's width
  // decides whether that byte may be zero.
  const int rowWidth = RowWidthFor(objects[kOrientationByte]);
  map.width = rowWidth;
  map.height = MapRowsFor(rowWidth);
  // Sorted by name, as Tiled sorts them.
  map.properties = {
      {kOrientationProperty, true, objects[kOrientationByte], {}},
      {kRecordProperty, false, 0, RecordHex(objects)},
      {kTuneProperty, true, objects[kTuneByte], {}},
  };
  // Sizes follow from the sheet layout: 256 tiles in 16 columns make 16 rows, thus 256 x 256
  // pixels. The two sprite tilesets cover the same slots, once at full strip height and once cut
  // to one tile, so a sprite has the same local number in both.
  map.tilesets = {
      {kTilesFirstGid, kTilesTilesetName, kTileSize, kTileSize, kMapTileCount, images.tiles,
       kTilesetColumns * kTileSize, kMapTileCount / kTilesetColumns * kTileSize},
      {kSpritesFirstGid, kSpritesTilesetName, kSpriteSlotWidth, kSpriteStripHeight, kSpriteTileCount,
       images.sprites, kTilesetColumns * kSpriteSlotWidth, kSpriteSheetRows * kSpriteStripHeight},
      {kSpriteTopsFirstGid, kSpriteTopsTilesetName, kSpriteSlotWidth, kTileSize, kSpriteTileCount,
       images.spriteTops, kTilesetColumns * kSpriteSlotWidth, kSpriteSheetRows * kTileSize},
  };
  map.gids.reserve(tiles.size());
  // Gid 0 means an empty cell in Tiled, so tile numbers are shifted by the first gid; the import
  // subtracts it again.
  for (const std::uint8_t t : tiles) map.gids.push_back(kTilesFirstGid + t);

  for (int k = 0; k < kObjectCount; ++k) {
    const ObjectEntry& entry = kObjectTable[k];
    // An absent object is left out altogether. The import clears the positions of objects it does
    // not find in the layer, so absence survives the round trip.
    if (!IsPlaced(objects, entry)) continue;
    const ObjectPicture picture = ObjectPictureOf(objects, k);
    const bool whole = entry.group == ObjectGroup::Character;
    ObjectOut o;
    o.id = k + 1;  // ids stay put for an object, whichever others are absent
    o.name = QString::fromLatin1(entry.name);
    o.kind = QString::fromLatin1(KindOf(entry.group));
    // Characters use the full-height sprites, collectibles and items the cut ones. The choice must
    // fit the size given below, or Tiled would stretch the picture.
    o.gid = (whole ? kSpritesFirstGid : kSpriteTopsFirstGid) + static_cast<std::uint32_t>(picture.sprite);
    // A tile object stands on its bottom-left corner.
    o.x = picture.onMap.x;
    // A picture 16 pixels high with its top at 64 gets y 80, and the import takes the height off
    // again to reach 64.
    o.y = picture.onMap.y + picture.onMap.h;
    o.width = picture.onMap.w;
    o.height = picture.onMap.h;
    // An object that is not drawn is still written, marked hidden, so that its position and
    // properties are kept.
    o.visible = picture.drawn;
    // The import finds an object's place in the record by this property, not by its id or name, so
    // it must be written for each object.
    o.properties.push_back({kIndexProperty, true, k, {}});
    if (IsItem(k)) {
      o.properties.push_back({kItemExtraProperty, true, objects[ItemExtraOffset(k)], {}});
      o.properties.push_back({kItemTypeProperty, true, objects[ItemTypeOffset(k)], {}});
    }
    map.objects.push_back(std::move(o));
  }
  // One above the highest id possible, even when the last objects are absent: 20 objects use ids
  // 1..20, so the next is 21.
  map.nextObjectId = kObjectCount + 1;
  return map;
}

// TMX ---------------------------------------------------------------------

void WriteTmxProperties(QXmlStreamWriter& xml, const std::vector<PropertyOut>& properties) {
  xml.writeStartElement("properties");
  for (const PropertyOut& p : properties) {
    xml.writeEmptyElement("property");
    xml.writeAttribute("name", p.name);
    if (p.isInt) {
      xml.writeAttribute("type", "int");
      xml.writeAttribute("value", QString::number(p.intValue));
    } else {
      xml.writeAttribute("value", p.stringValue);
    }
  }
  xml.writeEndElement();
}

// Streams the map from top to bottom. The writer attaches attributes to the element opened last,
// so the order of the calls is the structure of the file.
QByteArray WriteTmx(const MapOut& map, LayerEncoding encoding) {
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  xml.writeStartElement("map");
  xml.writeAttribute("version", kFormatVersion);
  xml.writeAttribute("orientation", "orthogonal");
  xml.writeAttribute("renderorder", "right-down");
  xml.writeAttribute("width", QString::number(map.width));
  xml.writeAttribute("height", QString::number(map.height));
  xml.writeAttribute("tilewidth", QString::number(kTileSize));
  xml.writeAttribute("tileheight", QString::number(kTileSize));
  xml.writeAttribute("infinite", "0");
  xml.writeAttribute("nextlayerid", QString::number(kNextLayerId));
  xml.writeAttribute("nextobjectid", QString::number(map.nextObjectId));
  WriteTmxProperties(xml, map.properties);

  for (const TilesetOut& t : map.tilesets) {
    xml.writeStartElement("tileset");
    xml.writeAttribute("firstgid", QString::number(t.firstGid));
    xml.writeAttribute("name", t.name);
    xml.writeAttribute("tilewidth", QString::number(t.tileWidth));
    xml.writeAttribute("tileheight", QString::number(t.tileHeight));
    xml.writeAttribute("tilecount", QString::number(t.tileCount));
    xml.writeAttribute("columns", QString::number(kTilesetColumns));
    xml.writeEmptyElement("image");
    xml.writeAttribute("source", t.image);
    xml.writeAttribute("width", QString::number(t.imageWidth));
    xml.writeAttribute("height", QString::number(t.imageHeight));
    // Closes the tileset. The image was begun with writeEmptyElement, which takes no end call of
    // its own.
    xml.writeEndElement();
  }

  xml.writeStartElement("layer");
  xml.writeAttribute("id", QString::number(kMapLayerId));
  xml.writeAttribute("name", kMapLayerName);
  xml.writeAttribute("width", QString::number(map.width));
  xml.writeAttribute("height", QString::number(map.height));
  xml.writeStartElement("data");
  // The encoding attributes must come before any text in the element. The Xml case writes none of
  // them, and its data is one tile element per cell.
  switch (encoding) {
    case LayerEncoding::Xml:
      for (const std::uint32_t gid : map.gids) {
        xml.writeEmptyElement("tile");
        xml.writeAttribute("gid", QString::number(gid));
      }
      break;
    case LayerEncoding::Csv:
      xml.writeAttribute("encoding", "csv");
      xml.writeCharacters("\n" + EncodeCsvGids(map.gids, map.width) + "\n");
      break;
    case LayerEncoding::Base64:
    case LayerEncoding::Base64Zlib:
    case LayerEncoding::Base64Gzip:
    case LayerEncoding::Base64Zstd:
      xml.writeAttribute("encoding", "base64");
      if (encoding != LayerEncoding::Base64) xml.writeAttribute("compression", LayerEncodingName(encoding));
      // The spaces imitate the indentation: three for the text inside data, two before its closing
      // tag. The writer does not indent around character data by itself.
      xml.writeCharacters("\n   " + QString::fromLatin1(EncodeBase64Gids(map.gids, encoding)) + "\n  ");
      break;
  }
  xml.writeEndElement();  // data
  xml.writeEndElement();  // layer

  xml.writeStartElement("objectgroup");
  xml.writeAttribute("draworder", "index");
  xml.writeAttribute("id", QString::number(kObjectLayerId));
  xml.writeAttribute("name", kObjectLayerName);
  for (const ObjectOut& o : map.objects) {
    xml.writeStartElement("object");
    xml.writeAttribute("id", QString::number(o.id));
    xml.writeAttribute("name", o.name);
    xml.writeAttribute("type", o.kind);
    xml.writeAttribute("gid", QString::number(o.gid));
    xml.writeAttribute("x", QString::number(o.x));
    xml.writeAttribute("y", QString::number(o.y));
    xml.writeAttribute("width", QString::number(o.width));
    xml.writeAttribute("height", QString::number(o.height));
    // Written only for hidden objects, as an object without the attribute is visible.
    if (!o.visible) xml.writeAttribute("visible", "0");
    WriteTmxProperties(xml, o.properties);
    xml.writeEndElement();
  }
  xml.writeEndElement();  // objectgroup
  xml.writeEndElement();  // map
  xml.writeEndDocument();
  return bytes;
}

// JSON --------------------------------------------------------------------

QJsonArray JsonProperties(const std::vector<PropertyOut>& properties) {
  QJsonArray array;
  for (const PropertyOut& p : properties) {
    array.append(p.isInt ? QJsonObject{{"name", p.name}, {"type", "int"}, {"value", p.intValue}}
                         : QJsonObject{{"name", p.name}, {"type", "string"}, {"value", p.stringValue}});
  }
  return array;
}

// QJsonObject keeps its keys sorted, so the output is in alphabetical order however the entries
// are listed here.
QByteArray WriteJson(const MapOut& map, LayerEncoding encoding) {
  QJsonArray tilesets;
  for (const TilesetOut& t : map.tilesets) {
    tilesets.append(QJsonObject{{"columns", kTilesetColumns},
                                {"firstgid", static_cast<qint64>(t.firstGid)},
                                {"image", t.image},
                                {"imageheight", t.imageHeight},
                                {"imagewidth", t.imageWidth},
                                {"margin", 0},
                                {"name", t.name},
                                {"spacing", 0},
                                {"tilecount", t.tileCount},
                                {"tileheight", t.tileHeight},
                                {"tilewidth", t.tileWidth}});
  }

  QJsonObject mapLayer{{"height", map.height}, {"id", kMapLayerId},   {"name", kMapLayerName},
                       {"opacity", 1},         {"type", "tilelayer"}, {"visible", true},
                       {"width", map.width},   {"x", 0},              {"y", 0}};
  // JSON has no counterpart to tile elements, so Xml shares the plain array of numbers with Csv.
  // Neither gets an "encoding" entry; the base64 kinds below do.
  if (encoding == LayerEncoding::Csv || encoding == LayerEncoding::Xml) {
    QJsonArray data;
    for (const std::uint32_t gid : map.gids) data.append(static_cast<qint64>(gid));
    mapLayer.insert("data", data);
  } else {
    mapLayer.insert("encoding", "base64");
    if (encoding != LayerEncoding::Base64) mapLayer.insert("compression", LayerEncodingName(encoding));
    mapLayer.insert("data", QString::fromLatin1(EncodeBase64Gids(map.gids, encoding)));
  }

  QJsonArray objects;
  for (const ObjectOut& o : map.objects) {
    objects.append(QJsonObject{{"gid", static_cast<qint64>(o.gid)},
                               {"height", o.height},
                               {"id", o.id},
                               {"name", o.name},
                               {"properties", JsonProperties(o.properties)},
                               {"rotation", 0},
                               {"type", o.kind},
                               {"visible", o.visible},
                               {"width", o.width},
                               {"x", o.x},
                               {"y", o.y}});
  }
  const QJsonObject objectLayer{{"draworder", "index"},  {"id", kObjectLayerId}, {"name", kObjectLayerName},
                                {"objects", objects},    {"opacity", 1},         {"type", "objectgroup"},
                                {"visible", true},       {"x", 0},               {"y", 0}};

  // The order of the layers is their drawing order, so the objects appear above the tiles.
  const QJsonObject root{{"compressionlevel", -1},
                         {"height", map.height},
                         {"infinite", false},
                         {"layers", QJsonArray{mapLayer, objectLayer}},
                         {"nextlayerid", kNextLayerId},
                         {"nextobjectid", map.nextObjectId},
                         {"orientation", "orthogonal"},
                         {"properties", JsonProperties(map.properties)},
                         {"renderorder", "right-down"},
                         {"tileheight", kTileSize},
                         {"tilesets", tilesets},
                         {"tilewidth", kTileSize},
                         {"type", "map"},
                         {"version", kFormatVersion},
                         {"width", map.width}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Sprite slots 0..95 of the strip in rows of 16, `height` rows of each.
Surface SpriteSheet(const Surface& spriteStrip, int height) {
  Surface sheet(kTilesetColumns * kSpriteSlotWidth, kSpriteSheetRows * height, spriteStrip.backColor());
  for (int s = 0; s < kSpriteTileCount; ++s) {
    // Slot 37 goes to column 37 % 16 = 5 and row 37 / 16 = 2, which is where Tiled looks for local
    // tile 37 in a sheet of 16 columns.
    sheet.copyRect(spriteStrip, kSpriteSlotWidth * s, 0, kSpriteSlotWidth, height,
                   kSpriteSlotWidth * (s % kTilesetColumns), height * (s / kTilesetColumns));
  }
  return sheet;
}

}  // namespace

// completeBaseName removes the folder and just the last suffix: "maps/cave.1.tmx" gives
// "cave.1-tiles.png". The names carry no folder, so the pictures belong beside the map.
TilesetImageNames TilesetImageNamesFor(const QString& mapPath) {
  const QString stem = QFileInfo(mapPath).completeBaseName();
  return {stem + "-tiles.png", stem + "-sprites-16x24.png", stem + "-sprites-16x16.png"};
}

// The image names are written into the map as given and nothing is drawn here; the caller has to
// save the output of DrawTilesetPictures under the same names.
QByteArray WriteTiledMap(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects,
                         MapFormat format, LayerEncoding encoding, const TilesetImageNames& images) {
  const MapOut map = Describe(tiles, objects, images);
  return format == MapFormat::Tmx ? WriteTmx(map, encoding) : WriteJson(map, encoding);
}

// Lays the strip's 256 tiles out in 16 rows of 16, in the order of their numbers, so that a tile's
// number is also its local id in the "tiles" tileset.
TilesetPictures DrawTilesetPictures(const Surface& tileStrip, const Surface& spriteStrip) {
  Surface tiles(kTilesetColumns * kTileSize, kMapTileCount / kTilesetColumns * kTileSize, kBlack);
  for (int t = 0; t < kMapTileCount; ++t) {
    tiles.copyRect(tileStrip, kTileSize * t, 0, kTileSize, kTileSize, kTileSize * (t % kTilesetColumns),
                   kTileSize * (t / kTilesetColumns));
  }
  // In the same order as TilesetImageNamesFor gives the names: tiles, full-height sprites, cut
  // sprites. Changing one order without the other would attach pictures to the wrong tilesets.
  return {EncodePng(tiles), EncodePng(SpriteSheet(spriteStrip, kSpriteStripHeight)),
          EncodePng(SpriteSheet(spriteStrip, kTileSize))};
}

}  // namespace trinket::interop
