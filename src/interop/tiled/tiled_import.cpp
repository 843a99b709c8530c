// Applying a Tiled map to a level: every check happens here, before anyone
// writes a byte.
#include "interop/tiled/tiled_import.h"

#include <QFileInfo>
#include <cmath>
#include <map>
#include <optional>

#include "graphics/canvases.h"
#include "graphics/level_renderer.h"
#include "interop/shown_text.h"
#include "interop/tiled/tiled_files.h"
#include "interop/tiled/tiled_format.h"
#include "interop/tiled/tiled_layer_data.h"
#include "interop/tiled/tiled_reader.h"
#include "rom/object_table.h"

namespace trinket::interop {

namespace {

// Turns the bytes of a Tiled map into a level's tiles, its object record and a list of warnings,
// or into a single failure that says where the map is wrong. The map is parsed, its shape is
// checked, its layers are gathered out of their groups, and then tiles, record, properties and
// objects are read in that order, later steps overwriting bytes of the record that earlier ones
// set. Helpers throw a Refusal or a FileError from any depth, and one catch turns either into the
// returned failure. External tilesets and templates are fetched through one TiledFiles per import,
// only when a cell or an object needs them.
constexpr double kMaxCell = 255;

// A refusal on its way out: where in the map, and what is wrong.
struct Refusal {
  QString where;
  QString what;
};

// A name from the map, quoted, escaped and shortened.
QString Quoted(const QString& text) { return QLatin1Char('"') + ShownText(text, 40) + QLatin1Char('"'); }

// Twelve significant digits: a whole value such as 255 prints without a fraction, and 2.5 prints
// as 2.5.
QString Number(double value) { return QString::number(value, 'g', 12); }

// Takes the name as a plain constant from tiled_format.h. The call inside is qualified because an
// unqualified one would find this function first.
const Property* FindProperty(const Properties& properties, const char* name) {
  return interop::FindProperty(properties, QLatin1String(name));
}

// A property that holds a whole number: an int, a float with no fraction, or
// a string of decimal digits. Anything else is refused.
std::optional<double> WholeProperty(const Properties& properties, const char* name, const QString& where) {
  const Property* p = FindProperty(properties, name);
  if (p == nullptr) return std::nullopt;
  const QString what = QStringLiteral("property %1").arg(Quoted(QLatin1String(name)));
  double value = 0;
  const int type = p->value.typeId();
  // Numbers are told by the stored value, strings by the declared type as well: a boolean, or a
  // string whose property has a type such as color, ends in the refusal below.
  if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong) {
    value = p->value.toDouble();
  } else if (type == QMetaType::QString && (p->type == QLatin1String("int") || p->type == QLatin1String("float") ||
                                            p->type == QLatin1String("string"))) {
    bool ok = false;
    const QString text = p->value.toString().trimmed();
    // An empty text fails here. "4.0" passes, since it is the value that must be whole and not its
    // spelling.
    value = text.toDouble(&ok);
    if (!ok) throw Refusal{where, QStringLiteral("%1 is '%2', not a whole number").arg(what, ShownText(text, 40))};
  } else {
    throw Refusal{where, QStringLiteral("%1 is of type %2, not a whole number").arg(what, ShownText(p->type, 40))};
  }
  // The test for finite values is needed beside the one for fractions: infinity equals its own
  // floor and would count as whole.
  if (!std::isfinite(value) || std::floor(value) != value) {
    throw Refusal{where, QStringLiteral("%1 is %2, not a whole number").arg(what, Number(value))};
  }
  return value;
}

// A property that holds a byte of the record: 0..255.
std::optional<std::uint8_t> ByteProperty(const Properties& properties, const char* name, const QString& where) {
  const std::optional<double> v = WholeProperty(properties, name, where);
  if (!v) return std::nullopt;
  // Must come before the cast, because converting a double outside the range of the target type is
  // undefined in C++. A missing property is not an error here: the caller gets nullopt and picks
  // its own default.
  if (*v < 0 || *v > 255) {
    throw Refusal{where, QStringLiteral("property %1 is %2, outside 0..255").arg(Quoted(QLatin1String(name)), Number(*v))};
  }
  return static_cast<std::uint8_t>(*v);
}

// The anchor of a tile object's position within its picture, as fractions
// of its width and height.
std::pair<double, double> AlignmentAnchor(const QString& alignment) {
  // The result is what place() multiplies by the picture's size and subtracts. For a 16 x 16
  // picture at x 32, y 48, "center" gives a top-left corner of 24, 40, and the default {0, 1}
  // gives 32, 32.
  if (alignment == QLatin1String("topleft")) return {0, 0};
  if (alignment == QLatin1String("top")) return {0.5, 0};
  if (alignment == QLatin1String("topright")) return {1, 0};
  if (alignment == QLatin1String("left")) return {0, 0.5};
  if (alignment == QLatin1String("center")) return {0.5, 0.5};
  if (alignment == QLatin1String("right")) return {1, 0.5};
  if (alignment == QLatin1String("bottom")) return {0.5, 1};
  if (alignment == QLatin1String("bottomright")) return {1, 1};
  return {0, 1};  // bottomleft, and unspecified on an orthogonal map
}

// Points into the parsed map, which must outlive it; apply() holds the map by a shared pointer
// until it returns. The offsets are sums over the layer and its enclosing groups.
struct LayerRef {
  const Layer* layer;
  double offsetX;
  double offsetY;
};

// Walks groups depth first, adding offsets on the way down: a layer offset by 16 in a group offset
// by 32 is listed with 48. Tile layers are listed whatever their name, so that tileLayerGids can
// refuse a stray one, while an object layer of another name is left out and its objects ignored.
void CollectLayers(const std::vector<Layer>& layers, double offsetX, double offsetY,
                   std::vector<LayerRef>& tileLayers, std::vector<LayerRef>& objectLayers) {
  for (const Layer& layer : layers) {
    const double x = offsetX + layer.offsetX;
    const double y = offsetY + layer.offsetY;
    switch (layer.kind) {
      case Layer::Kind::Tile: tileLayers.push_back({&layer, x, y}); break;
      case Layer::Kind::Object:
        if (layer.name == QLatin1String(kObjectLayerName)) objectLayers.push_back({&layer, x, y});
        break;
      case Layer::Kind::Group: CollectLayers(layer.children, x, y, tileLayers, objectLayers); break;
      case Layer::Kind::Image:
      case Layer::Kind::Other: break;
    }
  }
}

// Where an object lands: its cell, and whether it sat off the grid.
struct Placement {
  double column;
  double row;
  bool offGrid;
};

// Made for one map and used once: the budget and the files read belong to this import, and only
// the TiledParseCache passed in carries parses from one map to the next.
class Importer {
 public:
  // The map's name starts every message, escaped as any name from outside.
  Importer(const QString& mapName, const FileLoader& loader, std::shared_ptr<TiledParseCache> shared,
           const QString& mapIdentity)
      : mapName_(ShownText(mapName, 200)),
        mapIdentity_(mapIdentity),
        files_(loader, kMaxImportBytes, {}, std::move(shared)) {}

  // The checks of the map's every part throw the first thing wrong, and
  // the Tiled reader its first fault: this is their one entry.
  Result<ImportedLevel> run(const QByteArray& mapBytes, const LevelObjectBuffer& slotRecord) {
    try {
      // Filled step by step, but returned only when every step has passed, so a refusal half way
      // leaves the caller with the failure and no partly applied level.
      ImportedLevel result;
      apply(mapBytes, slotRecord, result);
      return result;
    } catch (const Refusal& r) {
      return refused(r.where, r.what);
    } catch (const FileError& e) {
      return refused(e.where, e.message);
    }
  }

 private:
  Failure refused(const QString& where, const QString& what) const {
    return Failure::Because(mapName_.toStdString(),
                            (where.isEmpty() ? what : where + QStringLiteral(": ") + what).toStdString());
  }

  void apply(const QByteArray& mapBytes, const LevelObjectBuffer& slotRecord, ImportedLevel& result) {
    // The map's own bytes count first, so a map beyond the budget is refused before it is parsed,
    // and what is left is for the files it names.
    files_.charge(static_cast<std::size_t>(mapBytes.size()));
    std::optional<TiledFormat> format = SniffFormat(mapBytes);
    if (!format) format = TiledFormatFromFileName(mapName_);
    if (!format) throw Refusal{{}, QStringLiteral("neither a TMX nor a JSON map")};
    std::shared_ptr<const TiledMap> parsed;
    // Without an identity nothing tells one map file from another, so the map is parsed for this
    // import alone.
    if (files_.shared() != nullptr && !mapIdentity_.isEmpty()) {
      // The format is part of the key: a file under a name of the other
      // format may be told apart by that name alone.
      const QString key = mapIdentity_ + QChar(0) + QString::number(static_cast<int>(*format));
      parsed = files_.shared()->map(key, [&] { return ReadMap(mapBytes, *format, files_.limits()); });
    } else {
      parsed = std::make_shared<const TiledMap>(ReadMap(mapBytes, *format, files_.limits()));
    }
    const TiledMap& map = *parsed;
    // Comes before anything that relies on the size: past this point the map is 32 x 15 or 16 x
    // 30, 480 cells either way, and its width alone tells the orientation.
    checkShape(map);
    const GidMapper gids(map.tilesets);
    const bool vertical = map.width == kVerticalRowWidth;

    std::vector<LayerRef> tileLayers;
    std::vector<LayerRef> objectLayers;
    CollectLayers(map.layers, 0, 0, tileLayers, objectLayers);
    readTiles(map, gids, tileLayers, result.tiles);

    // The record is built in layers: the slot's present bytes, replaced whole by the "record"
    // property if there is one, then the orientation and tune bytes, then the objects. Moving the
    // property later would undo the changes made in Tiled.
    LevelObjectBuffer record = slotRecord;
    if (const Property* p = FindProperty(map.properties, kRecordProperty)) record = parseRecord(*p);

    const QString mapProperties = QStringLiteral("map properties");
    // The orientation property and the map's size must say the same: a
    // byte applied to a map of the other size would lay its 480 tiles out
    // in the other width, and a size that overrode the byte would drop the
    // change made to it. Without the property, the size decides (and the
    // record keeps a vertical byte other than 1).
    const std::optional<std::uint8_t> given = ByteProperty(map.properties, kOrientationProperty, mapProperties);
    // Any byte other than 0 counts as vertical, so 1 and 3 both fit a 16 x 30 map and both are
    // refused on a 32 x 15 one.
    if (given && (*given != 0) != vertical) {
      throw Refusal{mapProperties,
                    QStringLiteral("property \"orientation\" is %1 (%2), but the map is %3 x %4 tiles, the size of a "
                                   "%5 level: a level's orientation and its size change together (in Tiled, Map › "
                                   "Resize Map to %6 for %2, or the orientation back to %7)")
                        .arg(*given)
                        .arg(*given != 0 ? QStringLiteral("vertical") : QStringLiteral("horizontal"))
                        .arg(map.width)
                        .arg(map.height)
                        .arg(vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal"))
                        .arg(*given != 0 ? QStringLiteral("16 x 30") : QStringLiteral("32 x 15"))
                        .arg(vertical ? QStringLiteral("1") : QStringLiteral("0"))};
    }
    const std::uint8_t orientation = given.value_or(record[kOrientationByte]);
    // The size has the last word on a byte taken from the record: on a 16 x 30 map a 0 becomes 1
    // and a 3 stays 3, and on a 32 x 15 map the result is 0.
    record[kOrientationByte] = vertical ? (orientation != 0 ? orientation : std::uint8_t{1}) : std::uint8_t{0};
    record[kTuneByte] = ByteProperty(map.properties, kTuneProperty, mapProperties).value_or(record[kTuneByte]);

    if (objectLayers.size() > 1) {
      throw Refusal{QStringLiteral("layer %1").arg(Quoted(kObjectLayerName)),
                    QStringLiteral("a second object layer of that name; the level's objects belong in one")};
    }
    // No layer named "objects" leaves the record's objects as they are; an empty one removes them
    // all, since readObjects clears every place first.
    if (!objectLayers.empty()) readObjects(map, gids, objectLayers.front(), record, result.warnings);
    result.objects = record;
    readOrigin(map.properties, result);
  }

  // Where the map says it came from. It decides nothing, so what cannot be
  // read is passed over with a warning rather than refused.
  void readOrigin(const Properties& properties, ImportedLevel& result) {
    // Run last by apply(), when nothing can be refused any more; a property that is missing is
    // passed over without a warning.
    const QString where = QStringLiteral("map properties");
    try {
      if (const std::optional<double> level = WholeProperty(properties, kLevelProperty, where)) {
        if (*level < 1 || *level > kLevelCount) {
          throw Refusal{where, QStringLiteral("property \"level\" is %1, not a level from 1 to 64").arg(Number(*level))};
        }
        // The property counts from 1 and the result from 0: "level" 64 becomes 63.
        result.level = static_cast<int>(*level) - 1;
      }
    } catch (const Refusal& r) {
      // One arg() call fills the three places together, so a percent sign in the map's name or in
      // the message is not taken for a placeholder.
      result.warnings.append(QStringLiteral("%1: %2: %3; it is passed over").arg(mapName_, r.where, r.what));
    }
    if (const Property* p = FindProperty(properties, kImageCrcProperty)) {
      const QString text = p->value.toString().trimmed();
      bool ok = text.size() == 8;
      const uint crc = text.toUInt(&ok, 16);
      if (ok && text.size() == 8 && !text.startsWith(u'+') && !text.startsWith(u'-')) {
        result.imageCrc = crc;
      } else {
        result.warnings.append(QStringLiteral("%1: %2: property \"image_crc32\" is '%3', not eight hexadecimal "
                                              "digits; it is passed over")
                                   .arg(mapName_, where, ShownText(text, 40)));
      }
    }
  }

  void checkShape(const TiledMap& map) {
    // An orientation the map leaves out is let through as orthogonal.
    if (!map.orientation.isEmpty() && map.orientation != QLatin1String("orthogonal")) {
      throw Refusal{{}, QStringLiteral("the map is %1, not orthogonal").arg(ShownText(map.orientation, 40))};
    }
    if (map.infinite) {
      throw Refusal{{}, QStringLiteral("the map is infinite; a level is a finite map of 32 x 15 or 16 x 30 tiles")};
    }
    if (map.tileWidth != kTileSize || map.tileHeight != kTileSize) {
      throw Refusal{{}, QStringLiteral("its tiles are %1 x %2 pixels, not 16 x 16").arg(map.tileWidth).arg(map.tileHeight)};
    }
    // Width and height are tested as a pair: 32 x 30 has a valid width and a valid height and is
    // still refused.
    const bool horizontal = map.width == kHorizontalRowWidth && map.height == MapRowsFor(kHorizontalRowWidth);
    const bool vertical = map.width == kVerticalRowWidth && map.height == MapRowsFor(kVerticalRowWidth);
    if (!horizontal && !vertical) {
      throw Refusal{{}, QStringLiteral("the map is %1 x %2 tiles, a size that fits no orientation: a level is "
                                       "32 x 15 (horizontal) or 16 x 30 (vertical)")
                            .arg(map.width)
                            .arg(map.height)};
    }
  }

  // The one tile layer, "map", and its cells as gids.
  Gids tileLayerGids(const TiledMap& map, const std::vector<LayerRef>& tileLayers) {
    const Layer* mapLayer = nullptr;
    for (const LayerRef& ref : tileLayers) {
      const bool ours = ref.layer->name == QLatin1String(kMapLayerName);
      if (ours && mapLayer == nullptr) {
        mapLayer = ref.layer;
        continue;
      }
      if (tileLayers.size() == 1) {
        throw Refusal{QStringLiteral("layer %1").arg(Quoted(ref.layer->name)),
                      QStringLiteral("the tile layer must be named \"map\"")};
      }
      throw Refusal{QStringLiteral("layer %1").arg(Quoted(ref.layer->name)),
                    QStringLiteral("a second tile layer; a level has one layer of tiles, \"map\"")};
    }
    if (mapLayer == nullptr) throw Refusal{{}, QStringLiteral("no tile layer named \"map\"")};

    const QString where = QStringLiteral("layer \"map\"");
    const Layer& layer = *mapLayer;
    Result<Gids> gids =
        TileLayerGids(layer, map.width, map.height, QStringLiteral("tiles"), static_cast<std::size_t>(files_.limits().maxCells));
    if (!gids) throw Refusal{where, QString::fromStdString(gids.error().message())};
    return std::move(gids).value();
  }

  // Checks run from the gid itself to the tileset behind it, and each one lets the next rely on
  // it: no flip flags, not empty, within a tileset, that tileset the map tiles, and the number
  // below 256.
  void readTiles(const TiledMap& map, const GidMapper& mapper, const std::vector<LayerRef>& tileLayers,
                 LevelTileBuffer& tiles) {
    const Gids gids = tileLayerGids(map, tileLayers);
    for (int i = 0; i < kLevelTileCount; ++i) {
      const std::uint32_t gid = gids[static_cast<std::size_t>(i)];
      // Cells run row by row, so the same number lies elsewhere in the two sizes: 33 is cell 1 x 1
      // on a map 32 wide and 1 x 2 on one 16 wide. It is a lambda so that the text is built only
      // for a refusal.
      const auto cell = [&] { return QStringLiteral("layer \"map\", cell %1 x %2").arg(i % map.width).arg(i / map.width); };
      // Tiled keeps the flip flags in the top bits of the gid, so they must be ruled out before
      // the number is compared with 0 or looked up.
      if (GidMapper::flagsOf(gid) != 0) {
        throw Refusal{cell(), QStringLiteral("tile %1 is flipped or rotated, which the game cannot show").arg(GidMapper::text(gid))};
      }
      if (gid == 0) throw Refusal{cell(), QStringLiteral("the cell is empty; every cell needs one of the 256 map tiles")};
      const std::optional<GidMapper::Tile> tile = mapper.find(gid);
      if (!tile) throw Refusal{cell(), QStringLiteral("tile %1 belongs to no tileset").arg(gid)};
      // Asked for every cell, but an external tileset is read at the first one only; later calls
      // are answered from the cache by path.
      const Tileset& tileset = files_.tileset(map.tilesets[tile->tileset]);
      // A gid past a tileset's end still resolves to that tileset when no later one begins before
      // it. With first gid 1 and 256 tiles, gid 257 would be local tile 256, which is refused
      // here. A tileset that gives no count skips this test.
      if (tileset.tileCount && tile->local >= *tileset.tileCount) {
        throw Refusal{cell(), QStringLiteral("tile %1 belongs to no tileset: the nearest, %2, has %3 tiles")
                                .arg(gid)
                                .arg(Quoted(tileset.name))
                                .arg(*tileset.tileCount)};
      }
      // Tilesets are known by name and not by first gid, so their order in the map does not
      // matter.
      if (tileset.name != QLatin1String(kTilesTilesetName) && tileset.name != QLatin1String(kOldTilesTilesetName)) {
        throw Refusal{cell(), QStringLiteral("tile %1 is tile %2 of tileset %3, not one of the 256 map tiles of "
                                           "tileset \"map tiles\"")
                                .arg(gid)
                                .arg(tile->local)
                                .arg(Quoted(tileset.name))};
      }
      // Still needed after the count test, for a tileset with no count or with more than 256
      // tiles; it keeps the cast to a byte below from wrapping 256 to 0.
      if (tile->local >= kMapTileCount) {
        throw Refusal{cell(), QStringLiteral("tile %1 of tileset %2 is not one of its 256 map tiles").arg(tile->local).arg(Quoted(tileset.name))};
      }
      tiles[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tile->local);
    }
  }

  // Takes the whole record or refuses: whitespace is dropped, so wrapped text reads as well, and
  // then exactly 100 digits must remain. A property with no text gives none and is refused.
  LevelObjectBuffer parseRecord(const Property& p) {
    const QString where = QStringLiteral("map property \"record\"");
    QString hex;
    for (const QChar c : p.value.toString()) {
      if (!c.isSpace()) hex += c;
    }
    LevelObjectBuffer record{};
    // The length is settled before the loop, which keeps mid() and at() inside the text; the loop
    // stops at the first bad pair.
    bool ok = hex.size() == 2 * kLevelObjectBytes;
    for (int i = 0; ok && i < kLevelObjectBytes; ++i) {
      const uint byte = hex.mid(2 * i, 2).toUInt(&ok, 16);
      record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
      // toUInt accepts a sign, so "+5" would read as 5 without this test.
      ok = ok && hex.at(2 * i) != u'+' && hex.at(2 * i) != u'-';
    }
    if (!ok) {
      throw Refusal{where, QStringLiteral("not the 50 bytes of a level's record in hexadecimal (it is kept as "
                                          "exported; leave it alone or remove it)")};
    }
    return record;
  }

  // The text serves twice: as the place in a refusal or warning, and in IndexOf to name the object
  // that already holds an index. The position stands in when the object has no id.
  static QString Describe(const MapObject& o) {
    QString text = QStringLiteral("object");
    if (o.name && !o.name->isEmpty()) text += QLatin1Char(' ') + Quoted(*o.name);
    if (o.id) return text + QStringLiteral(" (id %1)").arg(*o.id);
    return text + QStringLiteral(" (the %1. of layer \"objects\")").arg(o.position);
  }

  // The object's place in the object list, by its "index" property, not
  // taken by another object of the layer.
  static int IndexOf(const MapObject& o, const QString& where, std::map<int, QString>& taken) {
    const std::optional<double> indexValue = WholeProperty(o.properties, kIndexProperty, where);
    if (!indexValue) {
      throw Refusal{where, QStringLiteral("it has no \"index\" property; each object of layer \"objects\" is one "
                                          "of the level's 20 objects, by its index 0..19")};
    }
    // Tested on the double, before the cast to int, so that a huge number is refused and not
    // converted.
    if (*indexValue < 0 || *indexValue >= kObjectCount) {
      throw Refusal{where, QStringLiteral("index %1 is not one of the level's objects (0..19)").arg(Number(*indexValue))};
    }
    const int index = static_cast<int>(*indexValue);
    if (const auto other = taken.find(index); other != taken.end()) {
      throw Refusal{where, QStringLiteral("index %1 is taken by %2 too").arg(index).arg(other->second)};
    }
    taken.emplace(index, where);
    return index;
  }

  // The cell the object stands in: a tile object stands on its alignment
  // point, the bottom-left corner unless its tileset says otherwise, and a
  // character's picture is lifted above its cell.
  Placement place(const MapObject& o, int index, const std::vector<TilesetRef>& mapTilesets,
                  const GidMapper& mapMapper, const LayerRef& layer, const QString& where) {
    if (o.rotation && *o.rotation != 0) {
      throw Refusal{where, QStringLiteral("it is rotated by %1 degrees, which the game cannot show").arg(Number(*o.rotation))};
    }
    if (o.gid && GidMapper::flagsOf(*o.gid) != 0) {
      throw Refusal{where, QStringLiteral("its tile %1 is flipped, which the game cannot show").arg(GidMapper::text(*o.gid))};
    }
    double left = o.x.value_or(0) + layer.offsetX;
    double top = o.y.value_or(0) + layer.offsetY;
    double width = o.width.value_or(0);  // of the picture, as Tiled draws it
    double height = o.height.value_or(0);
    // An object without a tile is a plain shape whose x and y are its top-left corner already, so
    // nothing is subtracted.
    if (o.gid && *o.gid != 0) {
      // A tile that comes from a template counts in the template's tileset.
      std::vector<TilesetRef> own;
      if (o.templateTileset) own.push_back(*o.templateTileset);
      const GidMapper ownMapper(own);
      const std::vector<TilesetRef>& tilesets = o.tileFromTemplate ? own : mapTilesets;
      // The mapper and the list of tilesets must be chosen by the same condition, because
      // tile->tileset is an index into the list its mapper was built from.
      const std::optional<GidMapper::Tile> tile = (o.tileFromTemplate ? ownMapper : mapMapper).find(*o.gid);
      QString alignment;
      if (tile) {
        const Tileset& tileset = files_.tileset(tilesets[tile->tileset]);
        alignment = tileset.objectAlignment;
        const auto size = tileset.tileSizes.find(static_cast<int>(tile->local));
        const bool known = size != tileset.tileSizes.end();
        // The object's own size wins, as it is the size the picture is drawn at. Failing that
        // comes the size of this one tile, if the tileset lists it, and then the tileset's common
        // size.
        if (!o.width) width = known ? size->second.first : tileset.tileWidth;
        if (!o.height) height = known ? size->second.second : tileset.tileHeight;
      } else if (!o.width || !o.height) {
        throw Refusal{where, QStringLiteral("its tile %1 belongs to no tileset").arg(*o.gid)};
      }
      const auto [ax, ay] = AlignmentAnchor(alignment);
      left -= ax * width;
      top -= ay * height;
    }
    const int lift = kObjectTable[static_cast<std::size_t>(index)].group == ObjectGroup::Character ? kCharacterLift : 0;
    // On the grid, the picture's top-left corner names the cell exactly. Off
    // it, the object goes to the cell under the middle of its picture, where
    // Tiled showed it and the user's pointer left it.
    const double columnAt = left / kTileSize;
    const double rowAt = (top + lift) / kTileSize;
    const bool onGrid = std::floor(columnAt) == columnAt && std::floor(rowAt) == rowAt;
    // A 16 x 16 tile with its corner at x 39 has its middle at 47 and goes to column 2; at x 40
    // the middle is 48 and the column 3. An object off the grid in one direction is placed by its
    // middle in both. One without width or height has no middle in that direction and falls back
    // to its corner.
    const double column = onGrid || width <= 0 ? std::floor(columnAt) : std::floor((left + width / 2) / kTileSize);
    const double row = onGrid || height <= 0 ? std::floor(rowAt) : std::floor((top + height / 2) / kTileSize);
    // NaN fails every comparison, so the range tests alone would let it through to the byte casts
    // in readObjects.
    if (!std::isfinite(column) || !std::isfinite(row) || column < 0 || column > kMaxCell || row < 0 ||
        row > kMaxCell) {
      throw Refusal{where, QStringLiteral("at %1 it lies in cell %2 x %3, outside the cells 0..255 an object can have")
                               .arg(PlaceText(o), Number(column), Number(row))};
    }
    return {column, row, !onGrid};
  }

  static QString PlaceText(const MapObject& o) {
    return QStringLiteral("x %1, y %2").arg(Number(o.x.value_or(0)), Number(o.y.value_or(0)));
  }

  // An item's type and fourth byte, from its properties when it has them.
  static void ItemBytes(const MapObject& o, int index, const QString& where, LevelObjectBuffer& record) {
    if (!IsItem(index)) return;
    // A missing property leaves the record's byte alone, so an item exported with its record keeps
    // its type even if the property was removed in Tiled.
    if (const auto type = ByteProperty(o.properties, kItemTypeProperty, where)) {
      record[static_cast<std::size_t>(ItemTypeOffset(index))] = *type;
    }
    if (const auto extra = ByteProperty(o.properties, kItemExtraProperty, where)) {
      record[static_cast<std::size_t>(ItemExtraOffset(index))] = *extra;
    }
  }

  // Rewrites the places of all objects from this one layer. Only column and row are cleared, so
  // item types and fourth bytes from the record remain until ItemBytes finds a property for them.
  void readObjects(const TiledMap& map, const GidMapper& mapper, const LayerRef& layer, LevelObjectBuffer& record, QStringList& warnings) {
    // Every object the layer does not hold is absent.
    for (const ObjectEntry& e : kObjectTable) {
      record[static_cast<std::size_t>(e.offset)] = 0;
      record[static_cast<std::size_t>(e.offset + 1)] = 0;
    }
    std::map<int, QString> taken;
    for (const MapObject& instance : layer.layer->objects) {
      // The template is merged in before anything is read, so the index, place and item properties
      // below come from the completed object. Templates are read on first use and kept by path.
      const MapObject o =
          instance.fromTemplate() ? instance.withTemplate(files_.objectTemplate(instance.templatePath())) : instance;
      const QString where = Describe(o);
      const int index = IndexOf(o, where, taken);
      const Placement at = place(o, index, map.tilesets, mapper, layer, where);
      // Off the grid is no refusal: the object is placed in the cell that place() chose, and the
      // warning names that cell so the user can check it.
      if (at.offGrid) {
        warnings.append(QStringLiteral("%1: %2 at %3 is off the 16-pixel grid: placed in cell %4 x %5")
                            .arg(mapName_, where, PlaceText(o), Number(at.column), Number(at.row)));
      }
      const ObjectEntry& entry = kObjectTable[static_cast<std::size_t>(index)];
      // Each entry's offset holds the column and the byte after it the row; place() has refused
      // whatever does not fit a byte.
      record[static_cast<std::size_t>(entry.offset)] = static_cast<std::uint8_t>(at.column);
      record[static_cast<std::size_t>(entry.offset + 1)] = static_cast<std::uint8_t>(at.row);
      ItemBytes(o, index, where, record);
    }
  }

  QString mapName_;
  QString mapIdentity_;
  TiledFiles files_;
};

}  // namespace

Result<ImportedLevel> ImportTiledMap(const QByteArray& mapBytes, const QString& mapName, const LevelObjectBuffer& slotRecord,
                            const FileLoader& loader, std::shared_ptr<TiledParseCache> shared,
                            const QString& mapIdentity) {
  // The importer is a temporary, and with it go the files this map read; what later maps can reuse
  // lives in `shared`, if one was given.
  return Importer(mapName, loader, std::move(shared), mapIdentity).run(mapBytes, slotRecord);
}

}  // namespace trinket::interop
