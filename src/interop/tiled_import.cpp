// Applying a Tiled map to a level: every check happens here, before anyone
// writes a byte.
#include "interop/tiled_import.h"

#include <QFileInfo>
#include <cmath>
#include <map>
#include <optional>

#include "graphics/canvases.h"
#include "graphics/level_renderer.h"
#include "interop/tiled_format.h"
#include "interop/tiled_reader.h"
#include "rom/number_text.h"
#include "rom/object_table.h"

namespace trinket::interop {

namespace {

// Turns the bytes of a Tiled map into a level's tiles and object record, or into one line saying
// why the map is refused. Importer's run wraps apply, which parses the map, checks its shape,
// reads the tile layer, settles the base record and then lays the objects over it. A failed check
// at any depth throws a Refusal, which run catches and turns into a result without half-read data.
// External tilesets and templates are fetched through the caller's loader when a tile or object
// first needs them, and are kept for the rest of that import.
constexpr double kMaxCell = 255;

// A refusal on its way out: where in the map, and what is wrong.
struct Refusal {
  // Empty when the refusal concerns the map as a whole; run then leaves this part out of the
  // message.
  QString where;
  QString what;
};

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString Number(double value) { return QString::number(value, 'g', 12); }

// A gid with flag bits set is shown as eight hexadecimal digits, so that the flags can be told
// from the tile number; a plain gid stays decimal, as it appears in the map file.
QString GidText(std::uint32_t gid) {
  return (gid & kGidFlags) != 0 ? QString::fromStdString(HexText(gid, 8))
                                : QString::number(gid);
}

// The fallback for when SniffFileKind cannot tell the format from the content. The suffix is what
// follows the last dot, in any case: "Cave.TMX" gives Xml, and "cave.tmx.json" gives Json.
std::optional<FileKind> KindByName(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("tmx") || suffix == QLatin1String("tsx") || suffix == QLatin1String("tx")) {
    return FileKind::Xml;
  }
  if (suffix == QLatin1String("tmj") || suffix == QLatin1String("tsj") || suffix == QLatin1String("tj") ||
      suffix == QLatin1String("json")) {
    return FileKind::Json;
  }
  return std::nullopt;
}

// Scans to the end instead of stopping at the first match, because readObjects appends an
// instance's properties after its template's and relies on the later one winning. The pointer
// refers into the given list and lasts no longer than it does.
const Property* FindProperty(const Properties& properties, const char* name) {
  const Property* found = nullptr;
  for (const Property& p : properties) {
    if (p.name == QLatin1String(name)) found = &p;  // the last one counts
  }
  return found;
}

// A property that holds a whole number: an int, a float with no fraction, or
// a string of decimal digits. Anything else is refused.
std::optional<double> WholeProperty(const Properties& properties, const char* name, const QString& where) {
  const Property* p = FindProperty(properties, name);
  if (p == nullptr) return std::nullopt;
  const QString what = QStringLiteral("property %1").arg(Quoted(QLatin1String(name)));
  double value = 0;
  // Numbers may arrive typed or as text, depending on how the property was stored. Text is
  // accepted under the declared types int, float and string alone, so a bool or a colour is
  // refused even if its text looks like a number.
  const int type = p->value.typeId();
  if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong) {
    value = p->value.toDouble();
  } else if (type == QMetaType::QString && (p->type == QLatin1String("int") || p->type == QLatin1String("float") ||
                                            p->type == QLatin1String("string"))) {
    bool ok = false;
    const QString text = p->value.toString().trimmed();
    value = text.toDouble(&ok);
    if (!ok) throw Refusal{where, QStringLiteral("%1 is '%2', not a whole number").arg(what, text.left(40))};
  } else {
    throw Refusal{where, QStringLiteral("%1 is of type %2, not a whole number").arg(what, p->type.left(40))};
  }
  // Infinity equals its own floor, so it needs the isfinite test. Text such as "7.0" passes as 7,
  // while "7.5" is refused because its floor is 7.
  if (!std::isfinite(value) || std::floor(value) != value) {
    throw Refusal{where, QStringLiteral("%1 is %2, not a whole number").arg(what, Number(value))};
  }
  return value;
}

// A property that holds a byte of the record: 0..255.
std::optional<std::uint8_t> ByteProperty(const Properties& properties, const char* name, const QString& where) {
  // An absent property gives nullopt rather than 0, so callers can keep the byte the record
  // already has. A present one outside the range is refused, not wrapped: 256 would otherwise
  // become 0 in the cast below.
  const std::optional<double> v = WholeProperty(properties, name, where);
  if (!v) return std::nullopt;
  if (*v < 0 || *v > 255) {
    throw Refusal{where, QStringLiteral("property %1 is %2, outside 0..255").arg(Quoted(QLatin1String(name)), Number(*v))};
  }
  return static_cast<std::uint8_t>(*v);
}

// The anchor of a tile object's position within its picture, as fractions
// of its width and height.
std::pair<double, double> AlignmentAnchor(const QString& alignment) {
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

// A layer found in the tree, with its own offset and those of the groups around it added up. The
// pointer refers into the map's layers, so the TiledMap must stay alive and unchanged while these
// are in use.
struct LayerRef {
  const Layer* layer;
  double offsetX;
  double offsetY;
};

// Flattens the layer tree depth first, in the map's order. Offsets add up on the way down: a layer
// offset by 8 within a group offset by 16 ends up at 24. Tile layers are collected whatever their
// name, so that readTiles can refuse extra ones; object layers with another name are passed over.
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

class Importer {
 public:
  Importer(const QString& mapName, const FileLoader& loader) : mapName_(mapName), loader_(loader) {}

  ImportResult run(const QByteArray& mapBytes, const LevelObjectBuffer& slotRecord) {
    ImportResult result;
    try {
      apply(mapBytes, slotRecord, result);
      // Reached only when apply returns without throwing, so ok means that the tiles and the
      // record are both complete.
      result.ok = true;
    } catch (const Refusal& r) {
      // Drops the tiles and warnings gathered before the refusal, so a caller cannot pick up part
      // of a level.
      result = ImportResult{};
      // The arg overload with several strings replaces the markers in one pass, so a "%1" inside a
      // file name or a message is not taken for a marker.
      result.refusal = r.where.isEmpty() ? QStringLiteral("%1: %2").arg(mapName_, r.what)
                                         : QStringLiteral("%1: %2: %3").arg(mapName_, r.where, r.what);
    }
    return result;
  }

 private:
  void apply(const QByteArray& mapBytes, const LevelObjectBuffer& slotRecord, ImportResult& result) {
    // The content decides first and the name is asked only if it gives no answer, so a JSON map
    // with a misleading suffix can still be read.
    std::optional<FileKind> kind = SniffFileKind(mapBytes);
    if (!kind) kind = KindByName(mapName_);
    if (!kind) throw Refusal{{}, QStringLiteral("neither a TMX nor a JSON map")};
    TiledMap map;
    try {
      map = ReadMap(mapBytes, *kind);
    } catch (const FileError& e) {
      // Reader errors are rethrown as Refusal because that is the one exception run catches.
      throw Refusal{{}, e.message};
    }
    checkShape(map);
    // checkShape has let through just two sizes, so the width alone tells the orientation from
    // here on.
    const bool vertical = map.width == kVerticalRowWidth;

    std::vector<LayerRef> tileLayers;
    std::vector<LayerRef> objectLayers;
    CollectLayers(map.layers, 0, 0, tileLayers, objectLayers);
    readTiles(map, tileLayers, result.tiles);

    // The record is built in layers, each overriding the one before: the slot's present record,
    // the map's "record" property as a whole, the orientation and tune properties, and last the
    // object layer. Changing this order changes which value wins.
    LevelObjectBuffer record = slotRecord;
    if (const Property* p = FindProperty(map.properties, kRecordProperty)) record = parseRecord(*p);

    const QString mapProperties = QStringLiteral("map properties");
    const std::uint8_t orientation =
        ByteProperty(map.properties, kOrientationProperty, mapProperties).value_or(record[kOrientationByte]);
    // The map's shape overrules the stored orientation. A 16 x 30 map keeps a nonzero value such
    // as 2 and turns 0 into 1; a 32 x 15 map gets 0 whatever was stored.
    record[kOrientationByte] = vertical ? (orientation != 0 ? orientation : std::uint8_t{1}) : std::uint8_t{0};
    record[kTuneByte] = ByteProperty(map.properties, kTuneProperty, mapProperties).value_or(record[kTuneByte]);

    if (objectLayers.size() > 1) {
      throw Refusal{QStringLiteral("layer %1").arg(Quoted(kObjectLayerName)),
                    QStringLiteral("a second object layer of that name; the level's objects belong in one")};
    }
    // A missing layer and an empty one differ. Without the layer the objects stay as the record
    // has them; with an empty layer readObjects clears all their positions.
    if (!objectLayers.empty()) readObjects(map, objectLayers.front(), record, result.warnings);
    result.objects = record;
  }

  // Runs before anything uses the width, since later code divides by it and derives the
  // orientation from it. A map that names no orientation is accepted as orthogonal.
  void checkShape(const TiledMap& map) {
    if (!map.orientation.isEmpty() && map.orientation != QLatin1String("orthogonal")) {
      throw Refusal{{}, QStringLiteral("the map is %1, not orthogonal").arg(map.orientation.left(40))};
    }
    if (map.infinite) {
      throw Refusal{{}, QStringLiteral("the map is infinite; a level is a finite map of 32 x 15 or 16 x 30 tiles")};
    }
    if (map.tileWidth != kTileSize || map.tileHeight != kTileSize) {
      throw Refusal{{}, QStringLiteral("its tiles are %1 x %2 pixels, not 16 x 16").arg(map.tileWidth).arg(map.tileHeight)};
    }
    const bool horizontal = map.width == kHorizontalRowWidth && map.height == MapRowsFor(kHorizontalRowWidth);
    const bool vertical = map.width == kVerticalRowWidth && map.height == MapRowsFor(kVerticalRowWidth);
    if (!horizontal && !vertical) {
      throw Refusal{{}, QStringLiteral("the map is %1 x %2 tiles, a size that fits no orientation: a level is "
                                       "32 x 15 (horizontal) or 16 x 30 (vertical)")
                            .arg(map.width)
                            .arg(map.height)};
    }
  }

  // Fills the level's tiles from the one tile layer, cell by cell in row order. Layer offsets play
  // no part here, as a cell's place follows from its index.
  void readTiles(const TiledMap& map, const std::vector<LayerRef>& tileLayers, LevelTileBuffer& tiles) {
    const Layer* mapLayer = nullptr;
    for (const LayerRef& ref : tileLayers) {
      const bool ours = ref.layer->name == QLatin1String(kMapLayerName);
      // The first layer named "map" is taken. Any other tile layer is refused, including a second
      // "map", and the message depends on whether it is a lone layer with the wrong name or a
      // surplus one.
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
    if (layer.hasChunks) throw Refusal{where, QStringLiteral("its data is in chunks, as an infinite map's")};
    if (layer.width != map.width || layer.height != map.height) {
      throw Refusal{where, QStringLiteral("the layer is %1 x %2 tiles, the map %3 x %4")
                               .arg(layer.width)
                               .arg(layer.height)
                               .arg(map.width)
                               .arg(map.height)};
    }
    if (!layer.hasData) throw Refusal{where, QStringLiteral("the layer has no data")};
    // The reader hands over either ready gids or the raw text of the data; text is decoded here,
    // where a failure can be reported with the layer's name.
    Gids gids = layer.gids;
    if (layer.dataIsText) {
      QString error;
      bool decoded = false;
      if (layer.encoding == QLatin1String("csv")) {
        decoded = DecodeCsvGids(layer.dataText, gids, error);
      } else if (layer.encoding == QLatin1String("base64")) {
        decoded = DecodeBase64Gids(layer.dataText, layer.compression, kLevelTileCount, gids, error);
      } else {
        error = QStringLiteral("the encoding '%1' is not csv or base64").arg(layer.encoding.left(20));
      }
      if (!decoded) throw Refusal{where, error};
    }
    // Both shapes have the same number of cells, 32 * 15 = 16 * 30 = 480, so one count serves for
    // either. The loop below indexes gids without further checks and relies on this one.
    if (gids.size() != static_cast<std::size_t>(kLevelTileCount)) {
      throw Refusal{where, QStringLiteral("it holds %1 cells, not the %2 of a %3 x %4 map")
                               .arg(gids.size())
                               .arg(kLevelTileCount)
                               .arg(map.width)
                               .arg(map.height)};
    }
    for (int i = 0; i < kLevelTileCount; ++i) {
      const std::uint32_t gid = gids[static_cast<std::size_t>(i)];
      // A lambda, so that the text is built just for a refusal and not for each cell. On a map 32
      // wide, index 37 is cell 5 x 1.
      const auto cell = [&] { return QStringLiteral("%1, cell %2 x %3").arg(where).arg(i % map.width).arg(i / map.width); };
      // Tested before the tileset lookup: flag bits would inflate the number, and the gid would
      // then be matched to the tileset with the highest firstgid.
      if ((gid & kGidFlags) != 0) {
        throw Refusal{cell(), QStringLiteral("tile %1 is flipped or rotated, which the game cannot show").arg(GidText(gid))};
      }
      // Tiled uses gid 0 for an empty cell. Caught here it gets a message of its own; tilesetOf
      // would merely find no tileset for it.
      if (gid == 0) throw Refusal{cell(), QStringLiteral("the cell is empty; every cell needs one of the 256 map tiles")};
      const TilesetRef* ref = tilesetOf(map.tilesets, gid);
      if (ref == nullptr) throw Refusal{cell(), QStringLiteral("tile %1 belongs to no tileset").arg(gid)};
      const Tileset& tileset = resolve(*ref);
      const std::int64_t local = static_cast<std::int64_t>(gid) - ref->firstGid;
      // The lookup finds the nearest tileset below the gid, which may end before it. With firstgid
      // 1 and 256 tiles, gid 300 gives local 299 and is refused. A tileset that states no count
      // skips this test.
      if (tileset.tileCount && local >= *tileset.tileCount) {
        throw Refusal{cell(), QStringLiteral("tile %1 belongs to no tileset: the nearest, %2, has %3 tiles")
                                .arg(gid)
                                .arg(Quoted(tileset.name.left(40)))
                                .arg(*tileset.tileCount)};
      }
      // The name comes from the resolved tileset, so for an external one it is the name inside its
      // file that counts, not the file's name.
      if (tileset.name != QLatin1String(kTilesTilesetName)) {
        throw Refusal{cell(), QStringLiteral("tile %1 is tile %2 of tileset %3, not one of the 256 map tiles of "
                                           "tileset \"tiles\"")
                                .arg(gid)
                                .arg(local)
                                .arg(Quoted(tileset.name.left(40)))};
      }
      // Still needed after the count test, for a "tiles" tileset with no count or with more than
      // 256 tiles. It also makes the narrowing below lossless, as tilesetOf never yields a
      // firstgid above the gid and local is therefore 0..255.
      if (local >= kMapTileCount) {
        throw Refusal{cell(), QStringLiteral("tile %1 of tileset \"tiles\" is not one of its 256 map tiles").arg(local)};
      }
      tiles[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(local);
    }
  }

  // Reads back the hexadecimal text that the map export writes. White space is dropped first, so
  // spacing and line breaks do not matter, but the number of digits must match exactly.
  LevelObjectBuffer parseRecord(const Property& p) {
    const QString where = QStringLiteral("map property \"record\"");
    QString hex;
    for (const QChar c : p.value.toString()) {
      if (!c.isSpace()) hex += c;
    }
    LevelObjectBuffer record{};
    bool ok = hex.size() == 2 * kLevelObjectBytes;
    for (int i = 0; ok && i < kLevelObjectBytes; ++i) {
      const uint byte = hex.mid(2 * i, 2).toUInt(&ok, 16);
      record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
      // toUInt accepts a leading sign, so "+5" would pass as the byte 5; a pair starting with one
      // is refused instead. The loop ends at the first bad pair because ok is part of its
      // condition.
      ok = ok && hex.at(2 * i) != u'+' && hex.at(2 * i) != u'-';
    }
    if (!ok) {
      throw Refusal{where, QStringLiteral("not the 50 bytes of a level's record in hexadecimal (it is kept as "
                                          "exported; leave it alone or remove it)")};
    }
    return record;
  }

  // The tileset a gid belongs to: the one with the largest firstgid not
  // above it, whatever order the map lists them in.
  static const TilesetRef* tilesetOf(const std::vector<TilesetRef>& tilesets, std::uint32_t gid) {
    const TilesetRef* best = nullptr;
    for (const TilesetRef& t : tilesets) {
      if (t.firstGid >= 1 && t.firstGid <= static_cast<std::int64_t>(gid) &&
          (best == nullptr || t.firstGid > best->firstGid)) {
        best = &t;
      }
    }
    return best;
  }

  // The one place where other files are fetched. Both a loader that is not set and a failed read
  // end in a Refusal, so callers get a file whose ok is true.
  LoadedFile load(const QString& path, const QString& what) {
    if (!loader_) throw Refusal{QStringLiteral("%1 %2").arg(what, Quoted(path)), QStringLiteral("cannot be read here")};
    LoadedFile file = loader_(path);
    if (!file.ok) throw Refusal{QStringLiteral("%1 %2").arg(what, Quoted(path)), file.error};
    return file;
  }

  // Gives an embedded tileset straight from the reference, and an external one from the cache,
  // reading it on first use. Looking it up for each cell therefore costs one read per file.
  // References into a std::map stay valid as more entries are added, so results can be held across
  // calls.
  const Tileset& resolve(const TilesetRef& ref) {
    if (ref.source.isEmpty()) return ref.embedded;
    const QString path = JoinPath(ref.folder, ref.source);
    const auto cached = tilesets_.find(path);
    if (cached != tilesets_.end()) return cached->second;
    const LoadedFile file = load(path, QStringLiteral("tileset"));
    std::optional<FileKind> kind = SniffFileKind(file.bytes);
    if (!kind) kind = KindByName(path);
    if (!kind) throw Refusal{QStringLiteral("tileset %1").arg(Quoted(path)), QStringLiteral("neither TSX nor JSON")};
    try {
      return tilesets_.emplace(path, ReadTilesetFile(file.bytes, *kind)).first->second;
    } catch (const FileError& e) {
      throw Refusal{QStringLiteral("tileset %1").arg(Quoted(path)), e.message};
    }
  }

  const ObjectTemplate& loadTemplate(const MapObject& o) {
    const QString path = JoinPath(o.folder, o.templateSource);
    const auto cached = templates_.find(path);
    if (cached != templates_.end()) return cached->second;
    const LoadedFile file = load(path, QStringLiteral("template"));
    std::optional<FileKind> kind = SniffFileKind(file.bytes);
    if (!kind) kind = KindByName(path);
    if (!kind) throw Refusal{QStringLiteral("template %1").arg(Quoted(path)), QStringLiteral("neither TX nor JSON")};
    // QFileInfo gives "." for a path without a folder; that becomes an empty string, the form used
    // here for no folder. The reader receives it along with the template's bytes.
    const QString folder = QFileInfo(path).path() == QLatin1String(".") ? QString() : QFileInfo(path).path();
    try {
      return templates_.emplace(path, ReadTemplateFile(file.bytes, *kind, folder)).first->second;
    } catch (const FileError& e) {
      throw Refusal{QStringLiteral("template %1").arg(Quoted(path)), e.message};
    }
  }

  // Names an object in messages by its id, or by its place in the layer when it has none. Called
  // after the template is merged, so an instance without a name shows its template's.
  static QString Describe(const MapObject& o) {
    QString text = QStringLiteral("object");
    if (o.name && !o.name->isEmpty()) text += QLatin1Char(' ') + Quoted(o.name->left(40));
    if (o.id) return text + QStringLiteral(" (id %1)").arg(*o.id);
    return text + QStringLiteral(" (the %1. of layer \"objects\")").arg(o.position);
  }

  // Writes the layer's objects into the record. Each is checked in full before its bytes are set,
  // and one bad object refuses the whole map.
  void readObjects(const TiledMap& map, const LayerRef& layer, LevelObjectBuffer& record, QStringList& warnings) {
    // Every object the layer does not hold is absent.
    for (const ObjectEntry& e : kObjectTable) {
      // Just the two position bytes are cleared. An item's type and extra bytes keep the record's
      // values unless properties replace them further down.
      record[static_cast<std::size_t>(e.offset)] = 0;
      record[static_cast<std::size_t>(e.offset + 1)] = 0;
    }
    // Maps each index used so far to the description of its object, so that a duplicate can be
    // reported with both objects named.
    std::map<int, QString> taken;
    for (const MapObject& instance : layer.layer->objects) {
      // A template instance keeps only what differs from its template.
      MapObject o = instance;
      const std::vector<TilesetRef>* tilesets = &map.tilesets;
      std::vector<TilesetRef> templateTilesets;
      if (!instance.templateSource.isEmpty()) {
        const ObjectTemplate& t = loadTemplate(instance);
        const MapObject& base = t.object;
        if (!o.name) o.name = base.name;
        if (!o.gid && base.gid) {
          // A gid has meaning only with the tilesets it was numbered against. One inherited from
          // the template is therefore looked up in the template's own tileset, while a gid set on
          // the instance keeps using the map's list.
          o.gid = base.gid;
          if (t.tileset) templateTilesets.push_back(*t.tileset);
          tilesets = &templateTilesets;
        }
        if (!o.width) o.width = base.width;
        if (!o.height) o.height = base.height;
        if (!o.rotation) o.rotation = base.rotation;
        Properties merged = base.properties;
        for (const Property& p : instance.properties) merged.push_back(p);  // the last one counts
        o.properties = merged;
      }
      const QString where = Describe(o);

      const std::optional<double> indexValue = WholeProperty(o.properties, kIndexProperty, where);
      if (!indexValue) {
        throw Refusal{where, QStringLiteral("it has no \"index\" property; each object of layer \"objects\" is one "
                                            "of the level's 20 objects, by its index 0..19")};
      }
      // Compared as a double before the cast, since converting a huge value such as 1e12 to int
      // would be undefined.
      if (*indexValue < 0 || *indexValue >= kObjectCount) {
        throw Refusal{where, QStringLiteral("index %1 is not one of the level's objects (0..19)").arg(Number(*indexValue))};
      }
      const int index = static_cast<int>(*indexValue);
      if (const auto other = taken.find(index); other != taken.end()) {
        throw Refusal{where, QStringLiteral("index %1 is taken by %2 too").arg(index).arg(other->second)};
      }
      taken.emplace(index, where);

      if (o.rotation && *o.rotation != 0) {
        throw Refusal{where, QStringLiteral("it is rotated by %1 degrees, which the game cannot show").arg(Number(*o.rotation))};
      }
      if (o.gid && (*o.gid & kGidFlags) != 0) {
        throw Refusal{where, QStringLiteral("its tile %1 is flipped, which the game cannot show").arg(GidText(*o.gid))};
      }

      double left = o.x.value_or(0) + layer.offsetX;
      double top = o.y.value_or(0) + layer.offsetY;
      // An object without a tile skips this block: its x and y already are its top-left corner.
      if (o.gid && *o.gid != 0) {
        // A tile object stands on its alignment point, the bottom-left corner
        // unless its tileset says otherwise.
        const TilesetRef* ref = tilesetOf(*tilesets, *o.gid);
        QString alignment;
        double width = o.width.value_or(0);
        double height = o.height.value_or(0);
        if (ref != nullptr) {
          const Tileset& tileset = resolve(*ref);
          alignment = tileset.objectAlignment;
          const std::int64_t local = static_cast<std::int64_t>(*o.gid) - ref->firstGid;
          // Sizes fall back in steps: the object's own, then the size listed for this very tile,
          // then the tileset's common tile size.
          const auto size = tileset.tileSizes.find(static_cast<int>(local));
          const bool known = size != tileset.tileSizes.end();
          if (!o.width) width = known ? size->second.first : tileset.tileWidth;
          if (!o.height) height = known ? size->second.second : tileset.tileHeight;
        } else if (!o.width || !o.height) {
          throw Refusal{where, QStringLiteral("its tile %1 belongs to no tileset").arg(*o.gid)};
        }
        const auto [ax, ay] = AlignmentAnchor(alignment);
        left -= ax * width;
        top -= ay * height;
      }

      // A character's top edge is shifted down by a fixed number of pixels before its row is
      // taken; other objects use their top edge as it is.
      const int lift = kObjectTable[static_cast<std::size_t>(index)].group == ObjectGroup::Character ? kCharacterLift : 0;
      const double columnAt = left / kTileSize;
      const double rowAt = (top + lift) / kTileSize;
      // A plain 16 x 16 item standing at x 48, y 80 has its top at 64 and lands in cell 3 x 4. At
      // x 50 the column is 3.125, which floors to 3 and brings the warning below.
      const double column = std::floor(columnAt);
      const double row = std::floor(rowAt);
      const QString place = QStringLiteral("x %1, y %2").arg(Number(o.x.value_or(0)), Number(o.y.value_or(0)));
      // Floored values are compared, so -0.5 becomes -1 and is refused, while 255.5 becomes 255
      // and fits. NaN would slip through the comparisons, each being false for it, hence the
      // isfinite tests.
      if (!std::isfinite(column) || !std::isfinite(row) || column < 0 || column > kMaxCell || row < 0 ||
          row > kMaxCell) {
        throw Refusal{where, QStringLiteral("at %1 it lies in cell %2 x %3, outside the cells 0..255 an object can have")
                                 .arg(place, Number(column), Number(row))};
      }
      if (column != columnAt || row != rowAt) {
        warnings.append(QStringLiteral("%1: %2 at %3 is off the 16-pixel grid: placed in cell %4 x %5")
                            .arg(mapName_, where, place, Number(column), Number(row)));
      }
      const ObjectEntry& entry = kObjectTable[static_cast<std::size_t>(index)];
      record[static_cast<std::size_t>(entry.offset)] = static_cast<std::uint8_t>(column);
      record[static_cast<std::size_t>(entry.offset + 1)] = static_cast<std::uint8_t>(row);
      // A missing property leaves the byte from the base record in place, so deleting "type" from
      // an item does not reset it to 0.
      if (IsItem(index)) {
        if (const auto type = ByteProperty(o.properties, kItemTypeProperty, where)) {
          record[static_cast<std::size_t>(ItemTypeOffset(index))] = *type;
        }
        if (const auto extra = ByteProperty(o.properties, kItemExtraProperty, where)) {
          record[static_cast<std::size_t>(ItemExtraOffset(index))] = *extra;
        }
      }
    }
  }

  QString mapName_;
  // A reference, not a copy: the caller's loader must outlive the Importer, which it does for the
  // single run in ImportTiledMap.
  const FileLoader& loader_;
  std::map<QString, Tileset> tilesets_;
  std::map<QString, ObjectTemplate> templates_;
};

}  // namespace

// Each call makes a new Importer, so cached tilesets and templates do not carry over and changed
// files are read again at the next import.
ImportResult ImportTiledMap(const QByteArray& mapBytes, const QString& mapName, const LevelObjectBuffer& slotRecord,
                            const FileLoader& loader) {
  return Importer(mapName, loader).run(mapBytes, slotRecord);
}

}  // namespace trinket::interop
