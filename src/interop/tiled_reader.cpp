// The TMX and JSON readers of Tiled's maps, tilesets and templates.
#include "interop/tiled_reader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QXmlStreamReader>
#include <cmath>
#include <limits>

namespace trinket::interop {

namespace {

// The largest value a std::uint32_t holds, 4294967295. Both readers refuse a larger gid before
// narrowing to 32 bits, so no id wraps round to a different tile. The type is signed and 64 bits
// wide so that it can also be passed as the upper bound of JsonNode::whole.
constexpr std::int64_t kMaxGid = 0xFFFFFFFFll;

// Keeps a long bad value from swamping an error message: a text of 50 characters is shown as its
// first 40 followed by "...", while one of exactly 40 is shown whole.
QString Shown(const QString& text) {
  constexpr int kShownLength = 40;
  return text.size() > kShownLength ? text.left(kShownLength) + QStringLiteral("...") : text;
}

// XML -----------------------------------------------------------------------

class TmxReader {
 public:
  // A reader works through its document once, front to back. Each public read method starts at the
  // root and ends with finish(), which leaves nothing to read, so every document needs a reader of
  // its own.
  explicit TmxReader(const QByteArray& bytes) : xml_(bytes) {}

  // Attributes belong to the element the reader stands on, so those of <map> are read before the
  // first nextChild() moves on to a child. The same order holds in the other read methods.
  TiledMap readMap() {
    enterRoot("map");
    TiledMap map;
    map.orientation = attribute("orientation");
    map.width = intAttribute("width", 0);
    map.height = intAttribute("height", 0);
    map.tileWidth = intAttribute("tilewidth", 0);
    map.tileHeight = intAttribute("tileheight", 0);
    map.infinite = intAttribute("infinite", 0) != 0;
    // Each branch must consume its child up to the matching end tag, whether by a read method or
    // by skip(). A child left half read would make the next nextChild() return a grandchild as if
    // it belonged to the map.
    while (nextChild()) {
      const QStringView name = xml_.name();
      if (name == u"properties") {
        map.properties = readProperties();
      } else if (name == u"tileset") {
        // The empty folder marks the map's own folder, the base to which the other folders are
        // relative.
        map.tilesets.push_back(readTilesetRef(QString()));
      } else if (!readLayer(map.layers)) {
        // readLayer() returns false without having moved the reader, so the unknown element is
        // still whole and can be skipped from here.
        skip();
      }
    }
    finish();
    return map;
  }

  Tileset readTilesetFile() {
    enterRoot("tileset");
    Tileset t = readTilesetBody();
    finish();
    return t;
  }

  // The first <object> is kept and later ones are skipped. Its position is 1 because it stands
  // alone, in no layer.
  ObjectTemplate readTemplateFile(const QString& folder) {
    enterRoot("template");
    ObjectTemplate result;
    bool haveObject = false;
    while (nextChild()) {
      if (xml_.name() == u"tileset") {
        result.tileset = readTilesetRef(folder);
      } else if (xml_.name() == u"object" && !haveObject) {
        result.object = readObject(folder, 1);
        haveObject = true;
      } else {
        skip();
      }
    }
    finish();
    // Tested after finish(), so a file that is cut short or broken is reported as malformed rather
    // than as lacking an object.
    if (!haveObject) throw FileError{QStringLiteral("the template holds no <object>")};
    return result;
  }

 private:
  // The line number is where the reader stands at the time of the call, so a bad attribute has to
  // be reported before the reader moves past its element.
  [[noreturn]] void fail(const QString& what) const {
    throw FileError{QStringLiteral("line %1: %2").arg(xml_.lineNumber()).arg(what)};
  }

  [[noreturn]] void failMalformed() const {
    throw FileError{QStringLiteral("line %1, column %2: malformed XML: %3")
                        .arg(xml_.lineNumber())
                        .arg(xml_.columnNumber())
                        .arg(xml_.errorString())};
  }

  void enterRoot(const char* root) {
    if (!xml_.readNextStartElement()) {
      // The parser's own error comes first because it is more exact, with a column and a cause.
      // The plainer message is left for when the parser reports no error.
      if (xml_.hasError()) failMalformed();
      fail(QStringLiteral("no <%1> element").arg(QLatin1String(root)));
    }
    // Stops a well-formed file of another sort, such as a tileset given where a map is expected,
    // from being read as an empty map.
    if (xml_.name() != QLatin1String(root)) {
      fail(QStringLiteral("the document is a <%1>, not a <%2>").arg(xml_.name().toString(), QLatin1String(root)));
    }
  }

  // The next child element of the current one; false at its end.
  bool nextChild() {
    const bool more = xml_.readNextStartElement();
    // readNextStartElement() returns false both at the end of the parent and on an error. Without
    // this test a truncated file would end the caller's loop quietly and pass for a shorter but
    // complete one.
    if (xml_.hasError()) failMalformed();
    return more;
  }

  void skip() {
    xml_.skipCurrentElement();
    if (xml_.hasError()) failMalformed();
  }

  // Reads on to the end, so that anything malformed after the root is found.
  void finish() {
    while (!xml_.atEnd()) xml_.readNext();
    if (xml_.hasError()) failMalformed();
  }

  QString attribute(const char* name) const { return xml_.attributes().value(QLatin1String(name)).toString(); }
  bool hasAttribute(const char* name) const { return xml_.attributes().hasAttribute(QLatin1String(name)); }

  // The fallback serves only for an absent attribute. One that is present but empty, fractional or
  // too large for an int, such as "3000000000", fails instead of turning into the fallback.
  int intAttribute(const char* name, int fallback) const {
    if (!hasAttribute(name)) return fallback;
    const QString text = attribute(name).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
      fail(QStringLiteral("attribute %1 of <%2> is '%3', not a whole number")
               .arg(QLatin1String(name), xml_.name().toString(), Shown(text)));
    }
    return value;
  }

  std::optional<double> doubleAttribute(const char* name) const {
    if (!hasAttribute(name)) return std::nullopt;
    const QString text = attribute(name).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
      fail(QStringLiteral("attribute %1 of <%2> is '%3', not a number")
               .arg(QLatin1String(name), xml_.name().toString(), Shown(text)));
    }
    return value;
  }

  // Parsed as unsigned 64-bit and then bounded, because gids use the full 32 bits: 2147483649 is
  // accepted here but would fail in intAttribute(). An absent gid gives nullopt, which differs
  // from a gid of 0.
  std::optional<std::uint32_t> gidAttribute() const {
    if (!hasAttribute("gid")) return std::nullopt;
    const QString text = attribute("gid").trimmed();
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // The number parser takes a leading plus sign, so "+5" has to be refused separately.
    if (!ok || value > static_cast<qulonglong>(kMaxGid) || text.startsWith(u'+')) {
      fail(QStringLiteral("attribute gid of <%1> is '%2', not a tile id from 0 to 4294967295")
               .arg(xml_.name().toString(), Shown(text)));
    }
    return static_cast<std::uint32_t>(value);
  }

  Properties readProperties() {
    Properties properties;
    while (nextChild()) {
      if (xml_.name() != u"property") {
        skip();
        continue;
      }
      Property p;
      p.name = attribute("name");
      p.type = hasAttribute("type") ? attribute("type") : QStringLiteral("string");
      // The value comes from one of two places. When it is in the attribute, the element still has
      // to be skipped to its end; readElementText() below does that by itself, so that branch has
      // no skip().
      if (hasAttribute("value")) {
        p.value = attribute("value");
        skip();
      } else if (p.type == QLatin1String("class")) {
        skip();  // its members; none of ours is a class
      } else {
        // A multi-line string is the element's text.
        p.value = xml_.readElementText(QXmlStreamReader::SkipChildElements);
        if (xml_.hasError()) failMalformed();
      }
      properties.push_back(std::move(p));
    }
    return properties;
  }

  // Called with the reader on a <tileset>, which is consumed on either path: by skip() when a
  // source names another file, by readTilesetBody() when the tileset is embedded. The external
  // file is not opened here.
  TilesetRef readTilesetRef(const QString& folder) {
    TilesetRef ref;
    // Taken before the children are read, as the reader's line number moves on with it and would
    // end up at the closing tag.
    ref.line = static_cast<int>(xml_.lineNumber());
    ref.folder = folder;
    // A missing firstgid leaves 0. A present one only has to be a whole number that fits 64 bits;
    // it is not held to the range of tile ids here.
    if (hasAttribute("firstgid")) {
      const QString text = attribute("firstgid").trimmed();
      bool ok = false;
      ref.firstGid = text.toLongLong(&ok);
      if (!ok) fail(QStringLiteral("attribute firstgid of <tileset> is '%1', not a whole number").arg(Shown(text)));
    }
    ref.source = attribute("source");
    if (!ref.source.isEmpty()) {
      skip();
    } else {
      ref.embedded = readTilesetBody();
    }
    return ref;
  }

  Tileset readTilesetBody() {
    Tileset t;
    t.name = attribute("name");
    t.tileWidth = intAttribute("tilewidth", 0);
    t.tileHeight = intAttribute("tileheight", 0);
    // The count stays empty when the file gives none, so that it can be told from a stated count
    // of 0.
    if (hasAttribute("tilecount")) t.tileCount = intAttribute("tilecount", 0);
    t.objectAlignment = attribute("objectalignment");
    while (nextChild()) {
      if (xml_.name() != u"tile") {
        skip();
        continue;
      }
      // The id has to be saved before the inner loop, which moves the reader to the children and
      // so replaces the attributes in view.
      const int id = intAttribute("id", 0);
      while (nextChild()) {
        if (xml_.name() == u"image") {
          // Only tiles with an <image> of their own get an entry; for the others the map has no
          // key. If an id occurs twice, the later size replaces the earlier.
          t.tileSizes[id] = {intAttribute("width", 0), intAttribute("height", 0)};
        }
        skip();
      }
    }
    return t;
  }

  // A layer element into `layers`; false when the element is no layer.
  bool readLayer(std::vector<Layer>& layers) {
    const QStringView name = xml_.name();
    Layer layer;
    if (name == u"layer") {
      layer.kind = Layer::Kind::Tile;
    } else if (name == u"objectgroup") {
      layer.kind = Layer::Kind::Object;
    } else if (name == u"imagelayer") {
      layer.kind = Layer::Kind::Image;
    } else if (name == u"group") {
      layer.kind = Layer::Kind::Group;
    } else {
      // Nothing has been consumed at this point. Callers count on that, since they go on to test
      // or skip the same element.
      return false;
    }
    layer.name = attribute("name");
    if (hasAttribute("id")) layer.id = intAttribute("id", 0);
    layer.offsetX = doubleAttribute("offsetx").value_or(0);
    layer.offsetY = doubleAttribute("offsety").value_or(0);
    layer.width = intAttribute("width", 0);
    layer.height = intAttribute("height", 0);
    while (nextChild()) {
      const QStringView child = xml_.name();
      // The hasData test lets only the first <data> through. A second would otherwise append its
      // gids to those of the first.
      if (layer.kind == Layer::Kind::Tile && child == u"data" && !layer.hasData) {
        readData(layer);
      } else if (layer.kind == Layer::Kind::Object && child == u"object") {
        // The position counts objects only: after two objects the next gets 3, whatever other
        // elements lie between them.
        layer.objects.push_back(readObject(QString(), static_cast<int>(layer.objects.size()) + 1));
      } else if (layer.kind == Layer::Kind::Group && readLayer(layer.children)) {
        // read
      } else {
        skip();
      }
    }
    layers.push_back(std::move(layer));
    return true;
  }

  // Walks the tokens by hand because <data> can hold either text or elements. With an encoding the
  // text is kept undecoded in dataText; without one, each <tile> directly inside gives one gid, in
  // document order.
  void readData(Layer& layer) {
    layer.hasData = true;
    layer.encoding = attribute("encoding");
    layer.compression = attribute("compression");
    layer.dataIsText = !layer.encoding.isEmpty();
    QString text;
    while (!xml_.atEnd()) {
      const QXmlStreamReader::TokenType token = xml_.readNext();
      if (token == QXmlStreamReader::Characters) {
        // Appended, not assigned, because the parser may deliver the text in several pieces, for
        // instance around a comment.
        text += xml_.text();
      } else if (token == QXmlStreamReader::StartElement) {
        if (xml_.name() == u"tile" && !layer.dataIsText) {
          // A <tile> without a gid counts as 0 and still takes its place in the list, since
          // leaving it out would shift every later cell.
          layer.gids.push_back(gidAttribute().value_or(0));
        } else if (xml_.name() == u"chunk") {
          // Only the presence of chunks is recorded. The skip() below passes over their contents,
          // so tiles inside a chunk never reach gids.
          layer.hasChunks = true;
        }
        // Consumes the child along with its end tag. The next end tag the loop sees is therefore
        // that of <data> itself, which is why the break needs no test of the name.
        skip();
      } else if (token == QXmlStreamReader::EndElement) {
        break;
      }
    }
    if (xml_.hasError()) failMalformed();
    layer.dataText = text;
  }

  MapObject readObject(const QString& folder, int position) {
    MapObject o;
    o.position = position;
    o.folder = folder;
    // Absent attributes leave their fields empty and not 0 or "", so that an object that omits its
    // width can be told from one that states 0.
    if (hasAttribute("id")) o.id = intAttribute("id", 0);
    if (hasAttribute("name")) o.name = attribute("name");
    o.gid = gidAttribute();
    o.x = doubleAttribute("x");
    o.y = doubleAttribute("y");
    o.width = doubleAttribute("width");
    o.height = doubleAttribute("height");
    o.rotation = doubleAttribute("rotation");
    o.templateSource = attribute("template");
    while (nextChild()) {
      if (xml_.name() == u"properties") {
        o.properties = readProperties();
      } else {
        skip();
      }
    }
    return o;
  }

  QXmlStreamReader xml_;
};

// JSON ----------------------------------------------------------------------

// A JSON object with the path that led to it, for messages.
class JsonNode {
 public:
  JsonNode(QJsonObject object, QString path) : object_(std::move(object)), path_(std::move(path)) {}

  const QString& path() const { return path_; }
  // True also for a key whose value is null, whereas the typed getters below treat null like an
  // absent key.
  bool has(const char* key) const { return object_.contains(QLatin1String(key)); }
  QJsonValue value(const char* key) const { return object_.value(QLatin1String(key)); }

  // Puts the path before the key, as in: layer 2 object 3: "x" is not a number. At the root the
  // path is empty and the message starts with the key.
  [[noreturn]] void fail(const char* key, const QString& what) const {
    throw FileError{QStringLiteral("%1\"%2\" %3").arg(path_.isEmpty() ? QString() : path_ + ": ",
                                                        QLatin1String(key), what)};
  }

  QString string(const char* key) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isString()) fail(key, QStringLiteral("is not a string"));
    return v.toString();
  }

  std::optional<double> number(const char* key) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) fail(key, QStringLiteral("is not a number"));
    return v.toDouble();
  }

  // JSON has only one number type, so a whole number arrives as a double: 3.0 passes, 3.5 fails
  // the floor test. The range is checked while the value is still a double, because converting one
  // that does not fit the integer type is undefined.
  std::optional<std::int64_t> whole(const char* key, std::int64_t low, std::int64_t high) const {
    const std::optional<double> v = number(key);
    if (!v) return std::nullopt;
    if (std::floor(*v) != *v || *v < static_cast<double>(low) || *v > static_cast<double>(high)) {
      fail(key, QStringLiteral("is %1, not a whole number from %2 to %3").arg(*v).arg(low).arg(high));
    }
    return static_cast<std::int64_t>(*v);
  }

  int integer(const char* key, int fallback) const {
    // The cast loses nothing, as whole() has already refused values outside the range of int and
    // the fallback is an int itself.
    return static_cast<int>(
        whole(key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).value_or(fallback));
  }

  bool boolean(const char* key, bool fallback) const {
    const QJsonValue v = value(key);
    if (v.isBool()) return v.toBool();
    // A number is taken too, with nonzero as true, which matches how the XML reader treats the
    // infinite attribute.
    if (v.isDouble()) return v.toDouble() != 0;
    if (v.isUndefined() || v.isNull()) return fallback;
    fail(key, QStringLiteral("is not true or false"));
  }

  // An absent or null key gives an empty array, so callers can loop over the result without asking
  // first. Any other type is an error.
  QJsonArray array(const char* key) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isArray()) fail(key, QStringLiteral("is not an array"));
    return v.toArray();
  }

  // Extends the path by one step: "object 3" under "layer 2" becomes "layer 2 object 3". Callers
  // number from 1 in these names although they index the arrays from 0.
  JsonNode child(const QJsonValue& v, const QString& name) const {
    const QString path = path_.isEmpty() ? name : path_ + " " + name;
    if (!v.isObject()) throw FileError{QStringLiteral("%1 is not a JSON object").arg(path)};
    return JsonNode(v.toObject(), path);
  }

 private:
  QJsonObject object_;
  QString path_;
};

JsonNode ParseJson(const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    throw FileError{QStringLiteral("byte %1: malformed JSON: %2").arg(error.offset).arg(error.errorString())};
  }
  // A top-level array is valid JSON, and SniffFileKind() reports it as JSON too, so it is turned
  // away here.
  if (!document.isObject()) throw FileError{QStringLiteral("the JSON document is not an object")};
  return JsonNode(document.object(), QString());
}

Properties JsonProperties(const JsonNode& node) {
  Properties properties;
  const QJsonArray array = node.array("properties");
  for (qsizetype i = 0; i < array.size(); ++i) {
    const JsonNode p = node.child(array[i], QStringLiteral("property %1").arg(i + 1));
    Property property;
    property.name = p.string("name");
    property.type = p.has("type") ? p.string("type") : QStringLiteral("string");
    // Keeps the JSON type, so true becomes a boolean variant, where the XML reader would store the
    // text "true". Users of Property::value have to cope with both.
    property.value = p.value("value").toVariant();
    properties.push_back(std::move(property));
  }
  return properties;
}

Tileset JsonTilesetBody(const JsonNode& node) {
  Tileset t;
  t.name = node.string("name");
  t.tileWidth = node.integer("tilewidth", 0);
  t.tileHeight = node.integer("tileheight", 0);
  if (node.has("tilecount")) t.tileCount = node.integer("tilecount", 0);
  t.objectAlignment = node.string("objectalignment");
  const QJsonArray tiles = node.array("tiles");
  for (qsizetype i = 0; i < tiles.size(); ++i) {
    const JsonNode tile = node.child(tiles[i], QStringLiteral("tile %1").arg(i + 1));
    // Tiles may be listed for other reasons than an image, so those with neither key get no size.
    // If just one key is there, the other dimension becomes 0.
    if (tile.has("imagewidth") || tile.has("imageheight")) {
      t.tileSizes[tile.integer("id", 0)] = {tile.integer("imagewidth", 0), tile.integer("imageheight", 0)};
    }
  }
  return t;
}

TilesetRef JsonTilesetRef(const JsonNode& node, const QString& folder) {
  TilesetRef ref;
  ref.folder = folder;
  // Half the 64-bit range leaves room for rounding: as a double the upper bound becomes 2^62,
  // which still converts back. The full maximum would round up to 2^63, one more than std::int64_t
  // can hold.
  ref.firstGid = node.whole("firstgid", std::numeric_limits<std::int64_t>::min() / 2,
                            std::numeric_limits<std::int64_t>::max() / 2)
                     .value_or(0);
  ref.source = node.string("source");
  if (ref.source.isEmpty()) ref.embedded = JsonTilesetBody(node);
  return ref;
}

// The counterpart of readObject(), filling the same fields with the same distinction between
// absent and 0. One difference is that a null id or name counts as present and gives 0 or "".
MapObject JsonObject(const JsonNode& node, const QString& folder, int position) {
  MapObject o;
  o.position = position;
  o.folder = folder;
  if (node.has("id")) o.id = node.integer("id", 0);
  if (node.has("name")) o.name = node.string("name");
  if (const std::optional<std::int64_t> gid = node.whole("gid", 0, kMaxGid)) {
    o.gid = static_cast<std::uint32_t>(*gid);
  }
  o.x = node.number("x");
  o.y = node.number("y");
  o.width = node.number("width");
  o.height = node.number("height");
  o.rotation = node.number("rotation");
  o.templateSource = node.string("template");
  o.properties = JsonProperties(node);
  return o;
}

// Appends to `layers` in file order and calls itself for groups, whose children are under the same
// "layers" key. The path grows with the depth, as in "layer 2 layer 1".
void JsonLayers(const JsonNode& parent, std::vector<Layer>& layers) {
  const QJsonArray array = parent.array("layers");
  for (qsizetype i = 0; i < array.size(); ++i) {
    const JsonNode node = parent.child(array[i], QStringLiteral("layer %1").arg(i + 1));
    Layer layer;
    // An unknown type matches no branch and keeps Kind::Other. Such a layer is still appended,
    // with its name, id and offsets, whereas the XML reader drops elements it does not know.
    const QString type = node.string("type");
    if (type == QLatin1String("tilelayer")) {
      layer.kind = Layer::Kind::Tile;
    } else if (type == QLatin1String("objectgroup")) {
      layer.kind = Layer::Kind::Object;
    } else if (type == QLatin1String("imagelayer")) {
      layer.kind = Layer::Kind::Image;
    } else if (type == QLatin1String("group")) {
      layer.kind = Layer::Kind::Group;
    }
    layer.name = node.string("name");
    if (node.has("id")) layer.id = node.integer("id", 0);
    layer.offsetX = node.number("offsetx").value_or(0);
    layer.offsetY = node.number("offsety").value_or(0);
    switch (layer.kind) {
      case Layer::Kind::Tile: {
        layer.width = node.integer("width", 0);
        layer.height = node.integer("height", 0);
        layer.encoding = node.string("encoding");
        layer.compression = node.string("compression");
        layer.hasChunks = node.has("chunks");
        const QJsonValue data = node.value("data");
        // The type of "data" decides the form: a string is text still to be decoded, an array is
        // the gids themselves. When it is absent or null, hasData stays false and this is no
        // error.
        if (data.isString()) {
          layer.hasData = true;
          layer.dataIsText = true;
          // A string without a stated encoding is taken as base64, so that text data does not go
          // on with an empty encoding, which in the XML reader means there is no text to decode.
          if (layer.encoding.isEmpty()) layer.encoding = QStringLiteral("base64");
          layer.dataText = data.toString();
        } else if (data.isArray()) {
          layer.hasData = true;
          const QJsonArray cells = data.toArray();
          layer.gids.reserve(static_cast<std::size_t>(cells.size()));
          for (qsizetype c = 0; c < cells.size(); ++c) {
            const double v = cells[c].toDouble(-1);
            // The type is tested as well as the value. 0, 7 and 4294967295 pass; 1.5, -1, null and
            // "7" fail. One bad cell rejects the whole file, and the message gives its place
            // counted from 1.
            if (!cells[c].isDouble() || std::floor(v) != v || v < 0 || v > static_cast<double>(kMaxGid)) {
              throw FileError{QStringLiteral("%1: value %2 of \"data\" is not a tile id from 0 to 4294967295")
                                  .arg(node.path())
                                  .arg(c + 1)};
            }
            layer.gids.push_back(static_cast<std::uint32_t>(v));
          }
        } else if (!data.isUndefined() && !data.isNull()) {
          node.fail("data", QStringLiteral("is neither an array nor a string"));
        }
        break;
      }
      case Layer::Kind::Object: {
        const QJsonArray objects = node.array("objects");
        // The loop index gives the position, so object 0 of the array becomes position 1, in line
        // with the number in the path.
        for (qsizetype o = 0; o < objects.size(); ++o) {
          layer.objects.push_back(
              JsonObject(node.child(objects[o], QStringLiteral("object %1").arg(o + 1)), QString(),
                         static_cast<int>(o) + 1));
        }
        break;
      }
      case Layer::Kind::Group: JsonLayers(node, layer.children); break;
      case Layer::Kind::Image:
      case Layer::Kind::Other: break;
    }
    layers.push_back(std::move(layer));
  }
}

TiledMap JsonMap(const QByteArray& bytes) {
  const JsonNode root = ParseJson(bytes);
  TiledMap map;
  map.orientation = root.string("orientation");
  map.width = root.integer("width", 0);
  map.height = root.integer("height", 0);
  map.tileWidth = root.integer("tilewidth", 0);
  map.tileHeight = root.integer("tileheight", 0);
  map.infinite = root.boolean("infinite", false);
  map.properties = JsonProperties(root);
  const QJsonArray tilesets = root.array("tilesets");
  for (qsizetype i = 0; i < tilesets.size(); ++i) {
    map.tilesets.push_back(JsonTilesetRef(root.child(tilesets[i], QStringLiteral("tileset %1").arg(i + 1)), QString()));
  }
  JsonLayers(root, map.layers);
  return map;
}

}  // namespace

std::optional<FileKind> SniffFileKind(const QByteArray& bytes) {
  qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
  // Empty input, or input of white space alone, ends here, before bytes[i] would be read past the
  // last byte.
  if (i == bytes.size()) return std::nullopt;
  if (bytes[i] == '<') return FileKind::Xml;
  if (bytes[i] == '{' || bytes[i] == '[') return FileKind::Json;
  return std::nullopt;
}

TiledMap ReadMap(const QByteArray& bytes, FileKind kind) {
  if (kind == FileKind::Json) return JsonMap(bytes);
  return TmxReader(bytes).readMap();
}

Tileset ReadTilesetFile(const QByteArray& bytes, FileKind kind) {
  if (kind == FileKind::Json) return JsonTilesetBody(ParseJson(bytes));
  return TmxReader(bytes).readTilesetFile();
}

ObjectTemplate ReadTemplateFile(const QByteArray& bytes, FileKind kind, const QString& folder) {
  if (kind == FileKind::Xml) return TmxReader(bytes).readTemplateFile(folder);
  const JsonNode root = ParseJson(bytes);
  ObjectTemplate result;
  // A template without a tileset leaves the field empty. Once the key is present its value must be
  // an object, or child() throws.
  if (root.has("tileset")) result.tileset = JsonTilesetRef(root.child(root.value("tileset"), "tileset"), folder);
  // Tested ahead of child() so that a missing object gives the same kind of message as in the XML
  // reader, not the general one about a value that is no JSON object.
  if (!root.value("object").isObject()) throw FileError{QStringLiteral("the template holds no \"object\"")};
  result.object = JsonObject(root.child(root.value("object"), "object"), folder, 1);
  return result;
}

// With folder "templates" and source "../tiles/a.tsx" the joined path "templates/../tiles/a.tsx"
// is tidied to "tiles/a.tsx". With an empty folder the source is already relative to the map, and
// putting a slash before it would make it absolute. cleanPath() works on the text alone, so the
// file need not exist.
QString JoinPath(const QString& folder, const QString& source) {
  if (QDir::isAbsolutePath(source) || folder.isEmpty()) return QDir::cleanPath(source);
  return QDir::cleanPath(folder + QLatin1Char('/') + source);
}

}  // namespace trinket::interop
