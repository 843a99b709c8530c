// The TMX and JSON readers of Tiled's maps, tilesets, templates, worlds and
// projects.
#include "interop/tiled/tiled_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QXmlStreamReader>
#include <cmath>
#include <limits>

#include "interop/json_check.h"
#include "interop/shown_text.h"

namespace trinket::interop {

namespace {

// Turns the bytes of one Tiled file into the structs of the shared model, or throws FileError at
// the first thing it refuses. The XML side pulls tokens through one function that tracks nesting,
// and its methods hand the stream on from element to element, each leaving it on the end tag of
// what it read. The JSON side first scans the raw bytes against the limits, then builds the
// document and walks it through nodes that know their path. Both sides count layers, objects,
// tilesets and properties in one Counts per file. Cell text is kept undecoded, and external
// tilesets and templates are only named, not opened.
constexpr std::int64_t kMaxGid = 0xFFFFFFFFll;

QString Shown(const QString& text) { return ShownText(text, 40); }

// Counts what a file holds against its limits.
class Counts {
 public:
  // Keeps a reference, so the limits must outlive this object and the reader that holds it.
  explicit Counts(const ReadLimits& limits) : limits_(limits) {}
  const ReadLimits& limits() const { return limits_; }

  // Each returns the message of a refusal, or "" while within the limit.
  QString layer() { return over(++layers_, limits_.maxLayers, "layers", "a level's map has 2"); }
  // The counter runs over the whole file, not per layer, so objects spread over many nested groups
  // still add up to one total.
  QString object() { return over(++objects_, limits_.maxObjects, "objects", "a level has 20"); }
  QString tileset() { return over(++tilesets_, limits_.maxTilesets, "tilesets", "a level's map has 3"); }
  QString property() { return over(++properties_, limits_.maxProperties, "properties", "a level's map has a few dozen"); }
  QString name(const QString& what, const QString& text) const {
    // The length is counted in QString's UTF-16 units, and a name of exactly maxNameLength passes.
    // The message shows the name through Shown(), which keeps a huge name from making a huge
    // message.
    if (text.size() <= limits_.maxNameLength) return {};
    return QStringLiteral("the %1 \"%2\" is %3 characters long, more than the %4 a name may have")
        .arg(what, Shown(text))
        .arg(text.size())
        .arg(limits_.maxNameLength);
  }

 private:
  static QString over(int count, int limit, const char* what, const char* usual) {
    // The counters are raised before this test, so with a limit of 3 the third item passes and the
    // fourth is refused.
    if (count <= limit) return {};
    return QStringLiteral("the file holds more than %1 %2 (%3); that is not a map to read")
        .arg(limit)
        .arg(QLatin1String(what), QLatin1String(usual));
  }

  const ReadLimits& limits_;
  int layers_ = 0;
  int objects_ = 0;
  int tilesets_ = 0;
  int properties_ = 0;
};

// XML -----------------------------------------------------------------------

class TmxReader {
 public:
  TmxReader(const QByteArray& bytes, const ReadLimits& limits) : xml_(bytes), counts_(limits) {}

  TiledMap readMap() {
    enterRoot("map");
    TiledMap map;
    // Attributes belong to the start tag the stream stands on, so all of them are read before
    // nextChild() moves on. An absent one replaces the struct's default: orientation becomes ""
    // and the next ids become 0.
    map.orientation = attribute("orientation");
    map.renderOrder = attribute("renderorder");
    map.width = intAttribute("width", 0);
    map.height = intAttribute("height", 0);
    map.tileWidth = intAttribute("tilewidth", 0);
    map.tileHeight = intAttribute("tileheight", 0);
    map.infinite = intAttribute("infinite", 0) != 0;
    map.nextLayerId = intAttribute("nextlayerid", 0);
    map.nextObjectId = intAttribute("nextobjectid", 0);
    while (nextChild()) {
      const QStringView name = xml_.name();
      if (name == u"properties") {
        readProperties(map.properties);
      } else if (name == u"tileset") {
        check(counts_.tileset());
        // The empty folder means that the source is relative to the map's own folder.
        map.tilesets.push_back(readTilesetRef(QString()));
      } else if (!readLayer(map.layers)) {
        // readLayer() has consumed nothing when it returns false, so the unknown element is still
        // open and must be passed over here. Otherwise its children would be read as children of
        // the map.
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

  ObjectTemplate readTemplateFile(const QString& folder) {
    enterRoot("template");
    ObjectTemplate result;
    bool haveObject = false;
    // The tileset and the object may come in either order. A second object is passed over, while a
    // second tileset replaces the first.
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
    // Thrown without a line number, since the stream has already reached the end of the file and
    // its line would point nowhere useful.
    if (!haveObject) throw FileError{QStringLiteral("the template holds no <object>")};
    return result;
  }

 private:
  [[noreturn]] void fail(const QString& what) const {
    throw FileError{QStringLiteral("line %1: %2").arg(xml_.lineNumber()).arg(what)};
  }

  void check(const QString& refusal) const {
    if (!refusal.isEmpty()) fail(refusal);
  }

  [[noreturn]] void failMalformed() const {
    throw FileError{QStringLiteral("line %1, column %2: malformed XML: %3")
                        .arg(xml_.lineNumber())
                        .arg(xml_.columnNumber())
                        .arg(Shown(xml_.errorString()))};
  }

  // One more element open; refused past the depth limit, before the reader
  // keeps any more of it.
  void entered() {
    // A map's deepest usual chain is map, objectgroup, object, properties, property: five
    // elements. Because next() calls this for every start tag, elements that are passed over count
    // too, and the recursion of readLayer() through groups is bounded as well.
    if (++depth_ > counts_.limits().maxDepth) {
      fail(QStringLiteral("elements nest more than %1 deep (group layers within group layers?); a level's map "
                          "nests 5")
               .arg(counts_.limits().maxDepth));
    }
  }

  QXmlStreamReader::TokenType next() {
    const QXmlStreamReader::TokenType token = xml_.readNext();
    switch (token) {
      // failMalformed() and fail() do not return, so these cases need no break.
      case QXmlStreamReader::Invalid: failMalformed();
      case QXmlStreamReader::DTD:
        // Its entities could expand a small file without end; Tiled never
        // writes one.
        fail(QStringLiteral("the file declares a document type (<!DOCTYPE>), which Tiled never writes"));
      case QXmlStreamReader::EntityReference:
        // The predefined entities such as &amp; do not come this way; they arrive as ordinary
        // characters.
        fail(QStringLiteral("the file refers to an entity (&%1;), which Tiled never writes").arg(Shown(xml_.name().toString())));
      case QXmlStreamReader::StartElement: entered(); break;
      // An empty element such as <tile/> yields a start and an end token, so the depth balances
      // for it too.
      case QXmlStreamReader::EndElement: --depth_; break;
      default: break;
    }
    return token;
  }

  void enterRoot(const char* root) {
    // Passes over the XML declaration, comments and processing instructions. On return the stream
    // stands on the root's start tag, with its attributes still readable.
    for (;;) {
      const QXmlStreamReader::TokenType token = next();
      if (token == QXmlStreamReader::StartElement) break;
      if (token == QXmlStreamReader::EndDocument || xml_.atEnd()) {
        if (xml_.hasError()) failMalformed();
        fail(QStringLiteral("no <%1> element").arg(QLatin1String(root)));
      }
    }
    if (xml_.name() != QLatin1String(root)) {
      fail(QStringLiteral("the document is a <%1>, not a <%2>").arg(Shown(xml_.name().toString()), QLatin1String(root)));
    }
  }

  // The next child element of the current one; false at its end.
  bool nextChild() {
    // Works only if the caller has consumed the previous child up to its end tag, by skip(),
    // text() or one of the read methods. A child left open would have its own children returned as
    // siblings, and its end tag would end the caller's loop too early. Text between the children
    // is dropped.
    for (;;) {
      const QXmlStreamReader::TokenType token = next();
      if (token == QXmlStreamReader::StartElement) return true;
      if (token == QXmlStreamReader::EndElement) return false;
      if (xml_.atEnd()) failMalformed();
    }
  }

  // Passes over the rest of the current element.
  void skip() {
    // Starts at 1 for the element the stream stands on. For <a><b/></a>, called on a, open goes 1,
    // 2, 1, 0, and the stream is left on the end tag of a.
    for (int open = 1; open > 0;) {
      const QXmlStreamReader::TokenType token = next();
      if (token == QXmlStreamReader::StartElement) ++open;
      if (token == QXmlStreamReader::EndElement) --open;
      if (xml_.atEnd()) failMalformed();
    }
  }

  // The text of the current element, its child elements passed over.
  QString text() {
    QString text;
    for (;;) {
      const QXmlStreamReader::TokenType token = next();
      // One run of text may arrive as several tokens, for instance around a comment or a CDATA
      // section, so the pieces are joined.
      if (token == QXmlStreamReader::Characters) text += xml_.text();
      // skip() consumes the child's end tag, so the end tag seen by the next line is the current
      // element's own.
      if (token == QXmlStreamReader::StartElement) skip();
      if (token == QXmlStreamReader::EndElement) return text;
      if (xml_.atEnd()) failMalformed();
    }
  }

  // Reads on to the end, so that anything malformed after the root is found.
  void finish() {
    while (!xml_.atEnd()) next();
    if (xml_.hasError()) failMalformed();
  }

  // Gives "" for an absent attribute as well as for an empty one; callers that must tell them
  // apart ask hasAttribute() first.
  QString attribute(const char* name) const { return xml_.attributes().value(QLatin1String(name)).toString(); }
  bool hasAttribute(const char* name) const { return xml_.attributes().hasAttribute(QLatin1String(name)); }

  // The "name" attribute of a map's part, within the name length.
  QString nameAttribute(const char* what) const {
    const QString name = attribute("name");
    check(counts_.name(QLatin1String(what), name));
    return name;
  }

  int intAttribute(const char* name, int fallback) const {
    // The fallback is for an absent attribute only. One that is present but empty, such as
    // width="", fails below, and so does a number too large for int.
    if (!hasAttribute(name)) return fallback;
    const QString text = attribute(name).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
      fail(QStringLiteral("attribute %1 of <%2> is '%3', not a whole number")
               .arg(QLatin1String(name), Shown(xml_.name().toString()), Shown(text)));
    }
    return value;
  }

  std::optional<double> doubleAttribute(const char* name) const {
    // None is kept apart from 0, because withTemplate() fills in only what the instance left out:
    // rotation="0" overrides the template's rotation, while no rotation takes it over.
    if (!hasAttribute(name)) return std::nullopt;
    const QString text = attribute(name).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
      fail(QStringLiteral("attribute %1 of <%2> is '%3', not a number")
               .arg(QLatin1String(name), Shown(xml_.name().toString()), Shown(text)));
    }
    return value;
  }

  std::optional<std::uint32_t> gidAttribute() const {
    if (!hasAttribute("gid")) return std::nullopt;
    const QString text = attribute("gid").trimmed();
    bool ok = false;
    // Read in 64 bits so that 4294967296 is seen as too large instead of wrapping to 0. The flag
    // bits are part of the value: 2147483649 is 0x80000001, tile id 1 flipped horizontally. A
    // leading plus sign would parse, so it is refused separately.
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value > static_cast<qulonglong>(kMaxGid) || text.startsWith(u'+')) {
      fail(QStringLiteral("attribute gid of <%1> is '%2', not a tile id from 0 to 4294967295")
               .arg(Shown(xml_.name().toString()), Shown(text)));
    }
    return static_cast<std::uint32_t>(value);
  }

  void readProperties(Properties& properties) {
    while (nextChild()) {
      if (xml_.name() != u"property") {
        skip();
        continue;
      }
      // Counted before anything of the property is read, so a file with too many of them stops
      // before more is stored.
      check(counts_.property());
      Property p;
      p.name = nameAttribute("property");
      // Without the attribute the type keeps its default, "string".
      if (hasAttribute("type")) p.type = attribute("type");
      p.propertyType = attribute("propertytype");
      if (hasAttribute("value")) {
        p.value = attribute("value");
        // The value is already taken from the start tag; this moves the stream to the end tag, as
        // nextChild() requires.
        skip();
      } else if (p.type == QLatin1String("class")) {
        // The property is still added, with its name and type but an invalid value.
        skip();  // its members; none of ours is a class
      } else {
        // A multi-line string is the element's text.
        p.value = text();
      }
      // Duplicates are all kept in file order; FindProperty() later picks the last one.
      properties.push_back(std::move(p));
    }
  }

  TilesetRef readTilesetRef(const QString& folder) {
    TilesetRef ref;
    ref.line = static_cast<int>(xml_.lineNumber());
    ref.folder = folder;
    // Without a firstgid it stays 0. That and negative numbers are accepted here, but GidMapper
    // leaves out any tileset whose first gid is below 1.
    if (hasAttribute("firstgid")) {
      const QString text = attribute("firstgid").trimmed();
      bool ok = false;
      ref.firstGid = text.toLongLong(&ok);
      if (!ok) fail(QStringLiteral("attribute firstgid of <tileset> is '%1', not a whole number").arg(Shown(text)));
    }
    ref.source = attribute("source");
    check(counts_.name(QStringLiteral("tileset source"), ref.source));
    if (ref.external()) {
      // Whatever an external reference holds inside is passed over, and embedded keeps its
      // defaults; the real tileset is in the file that source names.
      skip();
    } else {
      ref.embedded = readTilesetBody();
    }
    return ref;
  }

  Tileset readTilesetBody() {
    Tileset t;
    t.name = nameAttribute("tileset name");
    t.tileWidth = intAttribute("tilewidth", 0);
    t.tileHeight = intAttribute("tileheight", 0);
    // Left empty when absent, so that an unstated count can be told from a stated 0.
    if (hasAttribute("tilecount")) t.tileCount = intAttribute("tilecount", 0);
    t.columns = intAttribute("columns", 0);
    t.spacing = intAttribute("spacing", 0);
    t.margin = intAttribute("margin", 0);
    t.objectAlignment = attribute("objectalignment");
    while (nextChild()) {
      if (xml_.name() == u"image") {
        // The three attributes must be read before skip(), which moves the stream off the image's
        // start tag.
        t.image = {attribute("source"), intAttribute("width", 0), intAttribute("height", 0)};
        skip();
      } else if (xml_.name() == u"properties") {
        readProperties(t.properties);
      } else if (xml_.name() == u"tile") {
        // A tile gets a size entry only if it holds an image, as in a collection of images. Two
        // images for one id leave the size of the later one.
        const int id = intAttribute("id", 0);
        while (nextChild()) {
          if (xml_.name() == u"image") {
            t.tileSizes[id] = {intAttribute("width", 0), intAttribute("height", 0)};
          }
          // Runs for an image as well as for any other child, since reading attributes does not
          // consume the element.
          skip();
        }
      } else {
        skip();
      }
    }
    return t;
  }

  // A layer element into `layers`; false when the element is no layer.
  bool readLayer(std::vector<Layer>& layers) {
    // Decides by the element's name before touching the stream, so that after false the caller can
    // still skip the element.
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
      return false;
    }
    check(counts_.layer());
    layer.name = nameAttribute("layer name");
    if (hasAttribute("id")) layer.id = intAttribute("id", 0);
    layer.offsetX = doubleAttribute("offsetx").value_or(0);
    layer.offsetY = doubleAttribute("offsety").value_or(0);
    // Only "0" hides a layer; an absent attribute gives "" and so means visible.
    layer.visible = attribute("visible").trimmed() != QLatin1String("0");
    layer.width = intAttribute("width", 0);
    layer.height = intAttribute("height", 0);
    layer.drawOrder = attribute("draworder");
    while (nextChild()) {
      const QStringView child = xml_.name();
      if (child == u"properties") {
        readProperties(layer.properties);
      } else if (layer.kind == Layer::Kind::Tile && child == u"data" && !layer.hasData) {
        readData(layer);
      } else if (layer.kind == Layer::Kind::Object && child == u"object") {
        check(counts_.object());
        // The position is taken from the number of objects already stored: the first object gets
        // 1, the third 3.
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

  void readData(Layer& layer) {
    layer.hasData = true;
    layer.encoding = attribute("encoding");
    layer.compression = attribute("compression");
    // Without an encoding the cells are tile elements, collected in gids. With one they are text,
    // which is kept in dataText with its white space and not decoded or measured here.
    layer.dataIsText = !layer.encoding.isEmpty();
    QString text;
    for (;;) {
      const QXmlStreamReader::TokenType token = next();
      if (token == QXmlStreamReader::Characters) {
        text += xml_.text();
      } else if (token == QXmlStreamReader::StartElement) {
        if (xml_.name() == u"tile" && !layer.dataIsText) {
          // Tested before the cell is stored, so the list does not grow past maxCells.
          if (layer.gids.size() >= static_cast<std::size_t>(counts_.limits().maxCells)) {
            fail(QStringLiteral("the layer holds more than %1 cells").arg(counts_.limits().maxCells));
          }
          // A tile element without a gid is an empty cell. It must still be stored as 0, or all
          // cells after it would move up by one.
          layer.gids.push_back(gidAttribute().value_or(0));
        } else if (xml_.name() == u"chunk") {
          layer.hasChunks = true;
        }
        // For a chunk this drops its cells or text too: a layer in chunks is marked by hasChunks,
        // but its contents are not kept.
        skip();
      } else if (token == QXmlStreamReader::EndElement) {
        break;
      } else if (xml_.atEnd()) {
        failMalformed();
      }
    }
    // Also set in the tile element form, where it holds just the text between the elements;
    // dataIsText says which of the two counts.
    layer.dataText = text;
  }

  MapObject readObject(const QString& folder, int position) {
    MapObject o;
    o.position = position;
    o.folder = folder;
    if (hasAttribute("id")) o.id = intAttribute("id", 0);
    // name="" is stored as an empty name, which withTemplate() keeps, while an absent name stays
    // none and is filled from the template.
    if (hasAttribute("name")) o.name = nameAttribute("object name");
    // The class stands under "type" or "class", and "type" wins when both are there. An overlong
    // one is cut to the limit rather than refused, unlike a name.
    o.type = (hasAttribute("type") ? attribute("type") : attribute("class")).left(counts_.limits().maxNameLength);
    o.gid = gidAttribute();
    o.x = doubleAttribute("x");
    o.y = doubleAttribute("y");
    o.width = doubleAttribute("width");
    o.height = doubleAttribute("height");
    o.rotation = doubleAttribute("rotation");
    // Visibility has no state for "left out", so a template's setting does not reach its
    // instances.
    o.visible = attribute("visible").trimmed() != QLatin1String("0");
    o.templateSource = attribute("template");
    check(counts_.name(QStringLiteral("template"), o.templateSource));
    while (nextChild()) {
      if (xml_.name() == u"properties") {
        readProperties(o.properties);
      } else {
        skip();
      }
    }
    return o;
  }

  QXmlStreamReader xml_;
  Counts counts_;
  int depth_ = 0;
};

// JSON ----------------------------------------------------------------------

// A JSON object with the path that led to it, for messages.
class JsonNode {
 public:
  // Keeps a pointer to the counts, so they must outlive the node. Nodes made by child() share the
  // same counts, which makes the limits hold for the whole file.
  JsonNode(QJsonObject object, QString path, Counts& counts)
      : object_(std::move(object)), path_(std::move(path)), counts_(&counts) {}

  const QString& path() const { return path_; }
  Counts& counts() const { return *counts_; }
  bool has(const char* key) const { return object_.contains(QLatin1String(key)); }
  // A missing key gives an undefined value. The typed getters below treat it like null, as left
  // out, and with few exceptions refuse a value of the wrong type.
  QJsonValue value(const char* key) const { return object_.value(QLatin1String(key)); }

  [[noreturn]] void fail(const char* key, const QString& what) const {
    // With the path "layer 2" and the key "width" this reads: layer 2: "width" is not a number.
    throw FileError{QStringLiteral("%1\"%2\" %3").arg(path_.isEmpty() ? QString() : path_ + ": ",
                                                        QLatin1String(key), what)};
  }

  [[noreturn]] void fail(const QString& what) const {
    throw FileError{path_.isEmpty() ? what : path_ + ": " + what};
  }

  void check(const QString& refusal) const {
    if (!refusal.isEmpty()) fail(refusal);
  }

  QString string(const char* key) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isString()) fail(key, QStringLiteral("is not a string"));
    return v.toString();
  }

  // A string that names something, within the name length.
  QString name(const char* key, const char* what) const {
    const QString text = string(key);
    check(counts_->name(QLatin1String(what), text));
    return text;
  }

  std::optional<double> number(const char* key) const {
    const QJsonValue v = value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) fail(key, QStringLiteral("is not a number"));
    return v.toDouble();
  }

  std::optional<std::int64_t> whole(const char* key, std::int64_t low, std::int64_t high) const {
    const std::optional<double> v = number(key);
    if (!v) return std::nullopt;
    // Both bounds are allowed, and a whole number may be written with a fraction of zero: 3.0
    // passes, 3.5 is refused. The range test must come before the cast below, which is undefined
    // for a double outside the target type.
    if (std::floor(*v) != *v || *v < static_cast<double>(low) || *v > static_cast<double>(high)) {
      fail(key, QStringLiteral("is %1, not a whole number from %2 to %3").arg(*v).arg(low).arg(high));
    }
    return static_cast<std::int64_t>(*v);
  }

  int integer(const char* key, int fallback) const {
    // The bounds are those of int, so narrowing the result loses nothing. The fallback stands for
    // a missing key or null, not for a value out of range.
    return static_cast<int>(
        whole(key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).value_or(fallback));
  }

  bool boolean(const char* key, bool fallback) const {
    const QJsonValue v = value(key);
    if (v.isBool()) return v.toBool();
    // A number is accepted as well: 0 is false and anything else true.
    if (v.isDouble()) return v.toDouble() != 0;
    if (v.isUndefined() || v.isNull()) return fallback;
    fail(key, QStringLiteral("is not true or false"));
  }

  QJsonArray array(const char* key) const {
    const QJsonValue v = value(key);
    // A missing list counts as an empty one, so the callers' loops need no test of their own.
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isArray()) fail(key, QStringLiteral("is not an array"));
    return v.toArray();
  }

  JsonNode child(const QJsonValue& v, const QString& name) const {
    // Names add up along the way: "object 3" below "layer 1" becomes "layer 1 object 3", so a
    // message leads to the place in the file.
    const QString path = path_.isEmpty() ? name : path_ + " " + name;
    if (!v.isObject()) throw FileError{QStringLiteral("%1 is not a JSON object").arg(path)};
    return JsonNode(v.toObject(), path, *counts_);
  }

 private:
  QJsonObject object_;
  QString path_;
  Counts* counts_;
};

// Before the document is built: no deeper than the limit, no more values
// than it, so that what QJsonDocument builds stays small, and no key given
// twice in one object.
// `tooMany`, when given, says what too many values mean for this file.
void ScanJson(const QByteArray& bytes, const ReadLimits& limits, const QString& tooMany) {
  if (const std::optional<JsonFault> fault = CheckJsonShape(bytes, limits.maxDepth, limits.maxJsonValues)) {
    // The caller's text replaces only the message about too many values; other faults keep their
    // own. The byte offset is given in both cases.
    const bool said = fault->kind == JsonFault::Kind::TooManyValues && !tooMany.isEmpty();
    throw FileError{QStringLiteral("byte %1: %2").arg(fault->offset).arg(said ? tooMany : fault->what)};
  }
}

QJsonObject ParseJson(const QByteArray& bytes, const ReadLimits& limits, const QString& tooMany = {}) {
  // Must run before fromJson(), which would otherwise build the whole document in memory before a
  // limit could refuse it.
  ScanJson(bytes, limits, tooMany);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    throw FileError{QStringLiteral("byte %1: malformed JSON: %2").arg(error.offset).arg(error.errorString())};
  }
  if (!document.isObject()) throw FileError{QStringLiteral("the JSON document is not an object")};
  return document.object();
}

void JsonProperties(const JsonNode& node, Properties& properties) {
  const QJsonArray array = node.array("properties");
  for (qsizetype i = 0; i < array.size(); ++i) {
    // Messages count from 1, the array from 0.
    const JsonNode p = node.child(array[i], QStringLiteral("property %1").arg(i + 1));
    p.check(node.counts().property());
    Property property;
    property.name = p.name("name", "property");
    if (p.has("type")) property.type = p.string("type");
    property.propertyType = p.string("propertytype");
    // Numbers and booleans keep their JSON type here, while the XML reader stores text, so whoever
    // uses the value must handle both. A missing value gives an invalid QVariant.
    property.value = p.value("value").toVariant();
    properties.push_back(std::move(property));
  }
}

Tileset JsonTilesetBody(const JsonNode& node) {
  Tileset t;
  t.name = node.name("name", "tileset name");
  t.tileWidth = node.integer("tilewidth", 0);
  t.tileHeight = node.integer("tileheight", 0);
  if (node.has("tilecount")) t.tileCount = node.integer("tilecount", 0);
  t.columns = node.integer("columns", 0);
  t.spacing = node.integer("spacing", 0);
  t.margin = node.integer("margin", 0);
  // In JSON the picture's name and size are keys of the tileset itself, not of an object of their
  // own.
  t.image = {node.string("image"), node.integer("imagewidth", 0), node.integer("imageheight", 0)};
  t.objectAlignment = node.string("objectalignment");
  JsonProperties(node, t.properties);
  const QJsonArray tiles = node.array("tiles");
  for (qsizetype i = 0; i < tiles.size(); ++i) {
    const JsonNode tile = node.child(tiles[i], QStringLiteral("tile %1").arg(i + 1));
    // Tiles are also listed for other data, such as properties; those without a picture size get
    // no entry.
    if (tile.has("imagewidth") || tile.has("imageheight")) {
      t.tileSizes[tile.integer("id", 0)] = {tile.integer("imagewidth", 0), tile.integer("imageheight", 0)};
    }
  }
  return t;
}

TilesetRef JsonTilesetRef(const JsonNode& node, const QString& folder) {
  TilesetRef ref;
  ref.folder = folder;
  // The bounds are halved because whole() compares them as doubles. The largest 64-bit integer
  // rounds up to 2^63 as a double, so that value would pass the test and then not fit the cast.
  // Half of it rounds to 2^62, which fits.
  ref.firstGid = node.whole("firstgid", std::numeric_limits<std::int64_t>::min() / 2,
                            std::numeric_limits<std::int64_t>::max() / 2)
                     .value_or(0);
  ref.source = node.name("source", "tileset source");
  // An external reference needs nothing more than its source; other keys beside it are not looked
  // at.
  if (!ref.external()) ref.embedded = JsonTilesetBody(node);
  return ref;
}

MapObject JsonObject(const JsonNode& node, const QString& folder, int position) {
  MapObject o;
  o.position = position;
  o.folder = folder;
  if (node.has("id")) o.id = node.integer("id", 0);
  if (node.has("name")) o.name = node.name("name", "object name");
  // Kept as given, but nothing depends on it: passed over when it is not text.
  const QJsonValue type = node.value(node.has("type") ? "type" : "class");
  if (type.isString()) o.type = type.toString().left(node.counts().limits().maxNameLength);
  // The range 0 to kMaxGid makes the cast to 32 bits exact, flag bits included. An object without
  // a gid, or with null, is not a tile object and keeps none.
  if (const std::optional<std::int64_t> gid = node.whole("gid", 0, kMaxGid)) {
    o.gid = static_cast<std::uint32_t>(*gid);
  }
  o.x = node.number("x");
  o.y = node.number("y");
  o.width = node.number("width");
  o.height = node.number("height");
  o.rotation = node.number("rotation");
  o.visible = node.boolean("visible", true);
  // Without the key this is "", which fromTemplate() reads as an object that has no template.
  o.templateSource = node.name("template", "template");
  JsonProperties(node, o.properties);
  return o;
}

void JsonTileData(const JsonNode& node, Layer& layer) {
  layer.width = node.integer("width", 0);
  layer.height = node.integer("height", 0);
  layer.encoding = node.string("encoding");
  layer.compression = node.string("compression");
  layer.hasChunks = node.has("chunks");
  const QJsonValue data = node.value("data");
  if (data.isString()) {
    layer.hasData = true;
    layer.dataIsText = true;
    // Cells given as a string without a named encoding are taken as base64, so that a decoder
    // finds the encoding filled in.
    if (layer.encoding.isEmpty()) layer.encoding = QStringLiteral("base64");
    layer.dataText = data.toString();
  } else if (data.isArray()) {
    layer.hasData = true;
    const QJsonArray cells = data.toArray();
    // ScanJson() has already held the number of values in the file to its limit, which bounds this
    // reservation too.
    layer.gids.reserve(static_cast<std::size_t>(cells.size()));
    for (qsizetype c = 0; c < cells.size(); ++c) {
      // A cell that is no number becomes -1 and is refused below, together with fractions such as
      // 2.5 and ids above 32 bits. The message counts cells from 1.
      const double v = cells[c].toDouble(-1);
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
}

void JsonLayers(const JsonNode& parent, std::vector<Layer>& layers) {
  const QJsonArray array = parent.array("layers");
  for (qsizetype i = 0; i < array.size(); ++i) {
    const JsonNode node = parent.child(array[i], QStringLiteral("layer %1").arg(i + 1));
    // Counted before the layer is read, and for nested layers too, since all nodes share one
    // Counts.
    node.check(node.counts().layer());
    Layer layer;
    const QString type = node.string("type");
    if (type == QLatin1String("tilelayer")) {
      layer.kind = Layer::Kind::Tile;
    } else if (type == QLatin1String("objectgroup")) {
      layer.kind = Layer::Kind::Object;
    } else if (type == QLatin1String("imagelayer")) {
      layer.kind = Layer::Kind::Image;
    } else if (type == QLatin1String("group")) {
      // Any other type leaves the kind at Other. Such a layer is still added to the list, whereas
      // the XML reader passes over elements it does not know.
      layer.kind = Layer::Kind::Group;
    }
    layer.name = node.name("name", "layer name");
    if (node.has("id")) layer.id = node.integer("id", 0);
    layer.offsetX = node.number("offsetx").value_or(0);
    layer.offsetY = node.number("offsety").value_or(0);
    layer.visible = node.boolean("visible", true);
    JsonProperties(node, layer.properties);
    switch (layer.kind) {
      case Layer::Kind::Tile: JsonTileData(node, layer); break;
      case Layer::Kind::Object: {
        layer.drawOrder = node.string("draworder");
        const QJsonArray objects = node.array("objects");
        for (qsizetype o = 0; o < objects.size(); ++o) {
          // Called on the layer's node, so the message of a refusal names the layer in which the
          // count ran over.
          node.check(node.counts().object());
          layer.objects.push_back(
              JsonObject(node.child(objects[o], QStringLiteral("object %1").arg(o + 1)), QString(),
                         static_cast<int>(o) + 1));
        }
        break;
      }
      // This recursion cannot run deep: ScanJson() has refused input nested beyond maxDepth before
      // the first node was made.
      case Layer::Kind::Group: JsonLayers(node, layer.children); break;
      case Layer::Kind::Image:
      case Layer::Kind::Other: break;
    }
    layers.push_back(std::move(layer));
  }
}

TiledMap JsonMap(const QByteArray& bytes, const ReadLimits& limits) {
  // Declared before the root node, which keeps a pointer to it. The same holds in the other
  // readers below.
  Counts counts(limits);
  const JsonNode root(ParseJson(bytes, limits), QString(), counts);
  TiledMap map;
  // As in the XML reader, a missing key replaces the struct's default, so orientation may be ""
  // and the next ids 0.
  map.orientation = root.string("orientation");
  map.renderOrder = root.string("renderorder");
  map.width = root.integer("width", 0);
  map.height = root.integer("height", 0);
  map.tileWidth = root.integer("tilewidth", 0);
  map.tileHeight = root.integer("tileheight", 0);
  map.infinite = root.boolean("infinite", false);
  map.nextLayerId = root.integer("nextlayerid", 0);
  map.nextObjectId = root.integer("nextobjectid", 0);
  JsonProperties(root, map.properties);
  const QJsonArray tilesets = root.array("tilesets");
  for (qsizetype i = 0; i < tilesets.size(); ++i) {
    root.check(counts.tileset());
    map.tilesets.push_back(JsonTilesetRef(root.child(tilesets[i], QStringLiteral("tileset %1").arg(i + 1)), QString()));
  }
  JsonLayers(root, map.layers);
  return map;
}

}  // namespace

TiledMap ReadMap(const QByteArray& bytes, TiledFormat format, const ReadLimits& limits) {
  // Every call makes a new reader with its own counts, so the limits hold for one file and not for
  // a map together with its tilesets and templates.
  if (format == TiledFormat::Json) return JsonMap(bytes, limits);
  return TmxReader(bytes, limits).readMap();
}

Tileset ReadTilesetFile(const QByteArray& bytes, TiledFormat format, const ReadLimits& limits) {
  if (format == TiledFormat::Xml) return TmxReader(bytes, limits).readTilesetFile();
  Counts counts(limits);
  return JsonTilesetBody(JsonNode(ParseJson(bytes, limits), QString(), counts));
}

ObjectTemplate ReadTemplateFile(const QByteArray& bytes, TiledFormat format, const QString& folder,
                                const ReadLimits& limits) {
  if (format == TiledFormat::Xml) return TmxReader(bytes, limits).readTemplateFile(folder);
  Counts counts(limits);
  const JsonNode root(ParseJson(bytes, limits), QString(), counts);
  ObjectTemplate result;
  // Without the key the template has no tileset. When the key is there it must hold an object:
  // child() refuses null as well.
  if (root.has("tileset")) result.tileset = JsonTilesetRef(root.child(root.value("tileset"), "tileset"), folder);
  if (!root.value("object").isObject()) throw FileError{QStringLiteral("the template holds no \"object\"")};
  result.object = JsonObject(root.child(root.value("object"), "object"), folder, 1);
  return result;
}

World ReadWorld(const QByteArray& bytes, const ReadLimits& limits) {
  Counts counts(limits);
  // Made before parsing because the scan inside ParseJson() is what reports too many values. A
  // world's message speaks of its maps instead of the general wording.
  const QString tooMany = QStringLiteral("the world holds more than %1 values: more than its %2 maps at most can hold")
                              .arg(limits.maxJsonValues)
                              .arg(limits.maxWorldMaps);
  const JsonNode root(ParseJson(bytes, limits, tooMany), QString(), counts);
  World world;
  world.onlyShowAdjacentMaps = root.boolean("onlyShowAdjacentMaps", false);
  const QJsonArray maps = root.array("maps");
  // Tested on the array's size before any entry is read, so nothing is built for a world with too
  // many maps. Exactly maxWorldMaps is allowed.
  if (maps.size() > limits.maxWorldMaps) {
    throw FileError{QStringLiteral("the world names %1 maps; more than %2 is not a world to read")
                        .arg(maps.size())
                        .arg(limits.maxWorldMaps)};
  }
  for (qsizetype i = 0; i < maps.size(); ++i) {
    const JsonNode m = root.child(maps[i], QStringLiteral("map %1").arg(i + 1));
    // Missing numbers become 0 and a missing file name "". Positions may be negative, and no map
    // file is opened or looked for.
    world.maps.push_back({m.name("fileName", "map file name"), m.integer("x", 0), m.integer("y", 0),
                          m.integer("width", 0), m.integer("height", 0)});
  }
  return world;
}

Project ReadProject(const QByteArray& bytes, const ReadLimits& limits) {
  Counts counts(limits);
  const JsonNode root(ParseJson(bytes, limits), QString(), counts);
  Project project;
  // A new Project starts with the folder "."; without this the file's folders would be added
  // behind it. A file that lists none therefore gives an empty list.
  project.folders.clear();
  const QJsonArray folders = root.array("folders");
  // An entry that is not a string becomes an empty one instead of an error.
  for (const QJsonValue& f : folders) project.folders.append(f.toString());
  JsonProperties(root, project.properties);
  const QJsonArray types = root.array("propertyTypes");
  for (qsizetype i = 0; i < types.size(); ++i) {
    const JsonNode t = root.child(types[i], QStringLiteral("property type %1").arg(i + 1));
    // Other kinds of type, such as classes, are passed over, but they still count in the number
    // that messages give.
    if (t.string("type") != QLatin1String("enum")) continue;
    Project::EnumType e;
    e.id = t.integer("id", 0);
    e.name = t.name("name", "property type");
    // Anything except "string" means stored as a number, a missing key included.
    e.storedAsInt = t.string("storageType") != QLatin1String("string");
    // A value that is not a string becomes "" but keeps its place, so the values after it do not
    // shift.
    for (const QJsonValue& v : t.array("values")) e.values.append(v.toString());
    e.valuesAsFlags = t.boolean("valuesAsFlags", false);
    project.propertyTypes.push_back(std::move(e));
  }
  return project;
}

}  // namespace trinket::interop
