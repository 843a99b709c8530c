// The TMX and JSON writers of the Tiled model.
#include "interop/tiled/tiled_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QXmlStreamWriter>

#include "interop/tiled/tiled_layer_data.h"

namespace trinket::interop {

namespace {

// Turns the Tiled model into file bytes, built up in memory and returned whole. The four public
// functions at the end choose the form: maps and tilesets as XML or JSON, worlds and projects as
// JSON. The XML path streams straight through a QXmlStreamWriter, so an element's attributes have
// to be written before its properties and other children. The JSON path builds a tree of values
// first and serialises it last, where the order of inserts does not matter because QJsonObject
// sorts its keys. A JSON map also carries one CompactArrays through all its layers, to be filled
// in after serialising.
constexpr char kFormatVersion[] = "1.8";

// Gives the fewest digits that read back as the same double: 0.1 becomes "0.1" and 16.0 becomes
// "16". Very large or small values may take an exponent.
QString Number(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Used by the JSON path, where the Xml encoding has no form of its own and falls in with Csv as a
// plain array of numbers.
bool IsBase64(LayerEncoding encoding) {
  return encoding != LayerEncoding::Csv && encoding != LayerEncoding::Xml;
}

// TMX ---------------------------------------------------------------------

void WriteTmxProperties(QXmlStreamWriter& xml, const Properties& properties) {
  // Without this an empty properties element would be written for every owner that has none.
  if (properties.empty()) return;
  xml.writeStartElement("properties");
  for (const Property& p : properties) {
    const QString value = p.value.toString();
    // A string holding a line break goes into the element's text, other values into the value
    // attribute. "a\nb" thus needs a start and an end tag, while "ab" fits an empty element.
    const bool multiLine = p.type == QLatin1String("string") && value.contains(QLatin1Char('\n'));
    if (multiLine) {
      xml.writeStartElement("property");
    } else {
      // An empty element closes itself, which is why writeEndElement is called in the multi-line
      // branch alone.
      xml.writeEmptyElement("property");
    }
    xml.writeAttribute("name", p.name);
    // TMX takes a property without a type as a string, so that type is left out.
    if (p.type != QLatin1String("string")) xml.writeAttribute("type", p.type);
    if (!p.propertyType.isEmpty()) xml.writeAttribute("propertytype", p.propertyType);
    if (multiLine) {
      xml.writeCharacters(value);
      xml.writeEndElement();
    } else {
      // The type held in the variant decides here, not p.type.
      xml.writeAttribute("value", p.value.typeId() == QMetaType::Bool ? (p.value.toBool() ? "true" : "false") : value);
    }
  }
  xml.writeEndElement();
}

// Expects the caller to have just opened the tileset element and written its own attributes
// (firstgid or version), and to close the element afterwards. No attribute can follow this call
// once properties or an image have been written.
void WriteTmxTilesetBody(QXmlStreamWriter& xml, const Tileset& t) {
  xml.writeAttribute("name", t.name);
  xml.writeAttribute("tilewidth", QString::number(t.tileWidth));
  xml.writeAttribute("tileheight", QString::number(t.tileHeight));
  if (t.spacing != 0) xml.writeAttribute("spacing", QString::number(t.spacing));
  if (t.margin != 0) xml.writeAttribute("margin", QString::number(t.margin));
  // Tests whether a count is set, not whether it is zero: a known count of 0 is written, an
  // unknown one is left out.
  if (t.tileCount) xml.writeAttribute("tilecount", QString::number(*t.tileCount));
  xml.writeAttribute("columns", QString::number(t.columns));
  if (!t.objectAlignment.isEmpty()) xml.writeAttribute("objectalignment", t.objectAlignment);
  WriteTmxProperties(xml, t.properties);
  if (!t.image.source.isEmpty()) {
    xml.writeEmptyElement("image");
    xml.writeAttribute("source", t.image.source);
    xml.writeAttribute("width", QString::number(t.image.width));
    xml.writeAttribute("height", QString::number(t.image.height));
  }
}

// Writes the cells of one tile layer. The encoding attributes come before the text, since the
// start tag is closed as soon as characters are written.
void WriteTmxData(QXmlStreamWriter& xml, const Layer& layer, LayerEncoding encoding) {
  xml.writeStartElement("data");
  switch (encoding) {
    case LayerEncoding::Xml:
      // This form has no encoding attribute. Cells of gid 0 are written too, because a cell's
      // place follows from its position in the list: gids 0, 5 give two tile elements, and
      // dropping the first would move the 5.
      for (const std::uint32_t gid : layer.gids) {
        xml.writeEmptyElement("tile");
        xml.writeAttribute("gid", QString::number(gid));
      }
      break;
    case LayerEncoding::Csv:
      xml.writeAttribute("encoding", "csv");
      xml.writeCharacters("\n" + EncodeCsvGids(layer.gids, layer.width) + "\n");
      break;
    case LayerEncoding::Base64:
    case LayerEncoding::Base64Zlib:
    case LayerEncoding::Base64Gzip:
    case LayerEncoding::Base64Zstd:
      xml.writeAttribute("encoding", "base64");
      // Plain base64 has no compression attribute; its absence tells a reader that the bytes are
      // not compressed.
      if (encoding != LayerEncoding::Base64) xml.writeAttribute("compression", LayerEncodingName(encoding));
      // The writer does not indent text, so the spaces are put in by hand. They suit a top-level
      // layer at one space a level: map 0, layer 1, data 2, and the cells at 3. Deeper layers get
      // the same spaces, which base64 readers skip as whitespace.
      xml.writeCharacters("\n   " + QString::fromLatin1(EncodeBase64Gids(layer.gids, encoding)) + "\n  ");
      break;
  }
  xml.writeEndElement();
}

// Fields that are not set are left out, so that an object made from a template takes them from the
// template. The position is written in any case, as 0 where unset.
void WriteTmxObject(QXmlStreamWriter& xml, const MapObject& o) {
  xml.writeStartElement("object");
  if (o.id) xml.writeAttribute("id", QString::number(*o.id));
  if (!o.templateSource.isEmpty()) xml.writeAttribute("template", o.templateSource);
  // A name that is set but empty is still written, unlike an empty type: the optional tells "no
  // name given" from "named nothing".
  if (o.name) xml.writeAttribute("name", *o.name);
  if (!o.type.isEmpty()) xml.writeAttribute("type", o.type);
  if (o.gid) xml.writeAttribute("gid", QString::number(*o.gid));
  xml.writeAttribute("x", Number(o.x.value_or(0)));
  xml.writeAttribute("y", Number(o.y.value_or(0)));
  if (o.width) xml.writeAttribute("width", Number(*o.width));
  if (o.height) xml.writeAttribute("height", Number(*o.height));
  if (o.rotation && *o.rotation != 0) xml.writeAttribute("rotation", Number(*o.rotation));
  if (!o.visible) xml.writeAttribute("visible", "0");
  WriteTmxProperties(xml, o.properties);
  xml.writeEndElement();
}

// Writes a layer and, for a group, its children by recursion, passing the same encoding down to
// the tile layers.
void WriteTmxLayer(QXmlStreamWriter& xml, const Layer& layer, LayerEncoding encoding) {
  const auto common = [&] {
    if (layer.id) xml.writeAttribute("id", QString::number(*layer.id));
    xml.writeAttribute("name", layer.name);
  };
  // Has to come after the layer's last other attribute, as it ends with the properties element.
  // Width and height of a tile layer are therefore written between common() and placement().
  const auto placement = [&] {
    if (!layer.visible) xml.writeAttribute("visible", "0");
    if (layer.offsetX != 0) xml.writeAttribute("offsetx", Number(layer.offsetX));
    if (layer.offsetY != 0) xml.writeAttribute("offsety", Number(layer.offsetY));
    WriteTmxProperties(xml, layer.properties);
  };
  switch (layer.kind) {
    case Layer::Kind::Tile:
      xml.writeStartElement("layer");
      common();
      xml.writeAttribute("width", QString::number(layer.width));
      xml.writeAttribute("height", QString::number(layer.height));
      placement();
      WriteTmxData(xml, layer, encoding);
      xml.writeEndElement();
      break;
    case Layer::Kind::Object:
      xml.writeStartElement("objectgroup");
      if (!layer.drawOrder.isEmpty()) xml.writeAttribute("draworder", layer.drawOrder);
      common();
      placement();
      for (const MapObject& o : layer.objects) WriteTmxObject(xml, o);
      xml.writeEndElement();
      break;
    case Layer::Kind::Group:
      xml.writeStartElement("group");
      common();
      placement();
      for (const Layer& child : layer.children) WriteTmxLayer(xml, child, encoding);
      xml.writeEndElement();
      break;
    case Layer::Kind::Image:
    case Layer::Kind::Other: break;  // nothing of ours is one
  }
}

QByteArray WriteTmx(const TiledMap& map, LayerEncoding encoding) {
  QByteArray bytes;
  // The writer keeps a pointer to bytes and appends as it is called; bytes is declared first and
  // so outlives it.
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  xml.writeStartElement("map");
  xml.writeAttribute("version", kFormatVersion);
  xml.writeAttribute("orientation", map.orientation);
  xml.writeAttribute("renderorder", map.renderOrder);
  xml.writeAttribute("width", QString::number(map.width));
  xml.writeAttribute("height", QString::number(map.height));
  xml.writeAttribute("tilewidth", QString::number(map.tileWidth));
  xml.writeAttribute("tileheight", QString::number(map.tileHeight));
  xml.writeAttribute("infinite", map.infinite ? "1" : "0");
  xml.writeAttribute("nextlayerid", QString::number(map.nextLayerId));
  xml.writeAttribute("nextobjectid", QString::number(map.nextObjectId));
  WriteTmxProperties(xml, map.properties);
  for (const TilesetRef& t : map.tilesets) {
    // An external tileset is a reference, with its first gid and its path; the tiles' data stays
    // in its own file. An embedded one carries its whole body here.
    if (t.external()) {
      xml.writeEmptyElement("tileset");
      xml.writeAttribute("firstgid", QString::number(t.firstGid));
      xml.writeAttribute("source", t.source);
    } else {
      xml.writeStartElement("tileset");
      // Must precede the body, which may end in child elements.
      xml.writeAttribute("firstgid", QString::number(t.firstGid));
      WriteTmxTilesetBody(xml, t.embedded);
      xml.writeEndElement();
    }
  }
  for (const Layer& layer : map.layers) WriteTmxLayer(xml, layer, encoding);
  xml.writeEndElement();  // map
  xml.writeEndDocument();
  return bytes;
}

// JSON --------------------------------------------------------------------

QJsonValue JsonNumber(double value) {
  // Keeps whole numbers as integers: 32.0 casts to 32, compares equal and is stored as 32, while
  // 32.5 is cut to 32, differs and stays a double.
  const auto whole = static_cast<qint64>(value);
  return static_cast<double>(whole) == value ? QJsonValue(whole) : QJsonValue(value);
}

// Keeps the order of the list and names the type of strings too, which the XML form omits. An
// empty list gives an empty array; InsertProperties is the one to call where the key should then
// be absent.
QJsonArray JsonProperties(const Properties& properties) {
  QJsonArray array;
  for (const Property& p : properties) {
    QJsonObject o{{"name", p.name}, {"type", p.type}};
    if (!p.propertyType.isEmpty()) o.insert("propertytype", p.propertyType);
    // Keeps the variant's own kind, so a bool or a number does not become a string as it does in
    // the XML form.
    o.insert("value", QJsonValue::fromVariant(p.value));
    array.append(o);
  }
  return array;
}

void InsertProperties(QJsonObject& o, const Properties& properties) {
  if (!properties.empty()) o.insert("properties", JsonProperties(properties));
}

// Holds what embedded and standalone tilesets share; the callers add firstgid, or type and
// version, to the returned object. Spacing and margin are written even when 0, unlike in TMX.
QJsonObject JsonTilesetBody(const Tileset& t) {
  QJsonObject o{{"columns", t.columns},
                {"margin", t.margin},
                {"name", t.name},
                {"spacing", t.spacing},
                {"tileheight", t.tileHeight},
                {"tilewidth", t.tileWidth}};
  if (t.tileCount) o.insert("tilecount", *t.tileCount);
  if (!t.image.source.isEmpty()) {
    o.insert("image", t.image.source);
    o.insert("imageheight", t.image.height);
    o.insert("imagewidth", t.image.width);
  }
  if (!t.objectAlignment.isEmpty()) o.insert("objectalignment", t.objectAlignment);
  InsertProperties(o, t.properties);
  return o;
}

// Like WriteTmxObject, leaves out unset fields so that a template can supply them, and writes an
// unset position as 0.
QJsonObject JsonObjectOf(const MapObject& o) {
  QJsonObject j{{"rotation", JsonNumber(o.rotation.value_or(0))},
                {"visible", o.visible},
                {"x", JsonNumber(o.x.value_or(0))},
                {"y", JsonNumber(o.y.value_or(0))}};
  if (o.id) j.insert("id", *o.id);
  if (!o.templateSource.isEmpty()) j.insert("template", o.templateSource);
  if (o.name) j.insert("name", *o.name);
  if (!o.type.isEmpty()) j.insert("type", o.type);
  // Widened to 64 bits so that a gid with its top bit set, which Tiled uses as a flip flag, stays
  // positive: tile 5 flipped is 2147483653, beyond a signed 32-bit int.
  if (o.gid) j.insert("gid", static_cast<qint64>(*o.gid));
  if (o.width) j.insert("width", JsonNumber(*o.width));
  if (o.height) j.insert("height", JsonNumber(*o.height));
  InsertProperties(j, o.properties);
  return j;
}

// The cells of a tile layer as Tiled writes them: one line, "[1, 2, 3]".
// QJsonDocument would give each number a line of its own, so the document
// holds a stand-in for each array, replaced after it is written.
class CompactArrays {
 public:
  // Stores the finished text of the array and returns a string that names it by index. Gids 1, 2,
  // 3 give "[1, 2, 3]" and no gids give "[]". The result means something only to fill() on the
  // same object.
  QJsonValue standIn(const Gids& gids) {
    QByteArray text = "[";
    for (std::size_t i = 0; i < gids.size(); ++i) {
      if (i > 0) text += ", ";
      text += QByteArray::number(gids[i]);
    }
    arrays_.push_back(text + "]");
    // The literal is split because \x takes every hex digit that follows: joined up, it would
    // swallow the "ce" of "cells". The index is size() - 1 as the array has just been added.
    return QStringLiteral("\x01" "cells" "\x01" "%1").arg(arrays_.size() - 1);
  }

  // The document with every stand-in (written as "\u0001cells\u0001N")
  // replaced by its array.
  QByteArray fill(QByteArray document) const {
    // Counts down on an unsigned index: three arrays are visited as 2, 1, 0, and none at all skips
    // the loop.
    for (std::size_t i = arrays_.size(); i-- > 0;) {
      // The quotes belong to the pattern. Removing them turns the string into a real array, and
      // the closing one keeps index 1 from matching the start of index 12.
      document.replace("\"\\u0001cells\\u0001" + QByteArray::number(static_cast<qulonglong>(i)) + "\"", arrays_[i]);
    }
    return document;
  }

 private:
  std::vector<QByteArray> arrays_;
};

QJsonObject JsonLayer(const Layer& layer, LayerEncoding encoding, CompactArrays& compact) {
  QJsonObject j{{"name", layer.name},
                {"opacity", 1},
                {"visible", layer.visible},
                {"x", 0},
                {"y", 0}};
  if (layer.id) j.insert("id", *layer.id);
  if (layer.offsetX != 0) j.insert("offsetx", JsonNumber(layer.offsetX));
  if (layer.offsetY != 0) j.insert("offsety", JsonNumber(layer.offsetY));
  InsertProperties(j, layer.properties);
  switch (layer.kind) {
    case Layer::Kind::Tile:
      j.insert("type", "tilelayer");
      j.insert("width", layer.width);
      j.insert("height", layer.height);
      if (IsBase64(encoding)) {
        j.insert("encoding", "base64");
        if (encoding != LayerEncoding::Base64) j.insert("compression", LayerEncodingName(encoding));
        j.insert("data", QString::fromLatin1(EncodeBase64Gids(layer.gids, encoding)));
      } else {
        // No encoding key is written here: its absence means that data is an array of numbers, not
        // a base64 string.
        j.insert("data", compact.standIn(layer.gids));
      }
      break;
    case Layer::Kind::Object: {
      j.insert("type", "objectgroup");
      if (!layer.drawOrder.isEmpty()) j.insert("draworder", layer.drawOrder);
      QJsonArray objects;
      for (const MapObject& o : layer.objects) objects.append(JsonObjectOf(o));
      // Inserted once it is complete, since the object keeps its own value of the array and later
      // appends would not reach it.
      j.insert("objects", objects);
      break;
    }
    case Layer::Kind::Group: {
      j.insert("type", "group");
      QJsonArray children;
      for (const Layer& child : layer.children) children.append(JsonLayer(child, encoding, compact));
      j.insert("layers", children);
      break;
    }
    case Layer::Kind::Image:
    case Layer::Kind::Other: break;
  }
  return j;
}

QByteArray WriteJson(const TiledMap& map, LayerEncoding encoding) {
  QJsonArray tilesets;
  for (const TilesetRef& t : map.tilesets) {
    if (t.external()) {
      tilesets.append(QJsonObject{{"firstgid", static_cast<qint64>(t.firstGid)}, {"source", t.source}});
    } else {
      QJsonObject o = JsonTilesetBody(t.embedded);
      o.insert("firstgid", static_cast<qint64>(t.firstGid));
      tilesets.append(o);
    }
  }
  // One instance serves the whole map; with one for each layer the indexes would repeat and fill()
  // could not tell the arrays apart.
  CompactArrays compact;
  QJsonArray layers;
  for (const Layer& layer : map.layers) {
    // JsonLayer gives these kinds no type, so top-level ones are kept out of the file.
    if (layer.kind != Layer::Kind::Image && layer.kind != Layer::Kind::Other) {
      layers.append(JsonLayer(layer, encoding, compact));
    }
  }
  QJsonObject root{{"compressionlevel", -1},
                   {"height", map.height},
                   {"infinite", map.infinite},
                   {"layers", layers},
                   {"nextlayerid", map.nextLayerId},
                   {"nextobjectid", map.nextObjectId},
                   {"orientation", map.orientation},
                   {"renderorder", map.renderOrder},
                   {"tileheight", map.tileHeight},
                   {"tilesets", tilesets},
                   {"tilewidth", map.tileWidth},
                   {"type", "map"},
                   {"version", kFormatVersion},
                   {"width", map.width}};
  InsertProperties(root, map.properties);
  return compact.fill(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

}  // namespace

// The encoding concerns tile layers alone; in JSON, Csv and Xml give the same output.
QByteArray WriteMap(const TiledMap& map, TiledFormat format, LayerEncoding encoding) {
  return format == TiledFormat::Xml ? WriteTmx(map, encoding) : WriteJson(map, encoding);
}

// Writes a tileset that stands by itself. It has no firstgid, which belongs to the map that refers
// to it, and carries the format version instead.
QByteArray WriteTilesetFile(const Tileset& tileset, TiledFormat format) {
  if (format == TiledFormat::Json) {
    QJsonObject o = JsonTilesetBody(tileset);
    o.insert("type", "tileset");
    o.insert("version", kFormatVersion);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
  }
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  xml.writeStartElement("tileset");
  xml.writeAttribute("version", kFormatVersion);
  WriteTmxTilesetBody(xml, tileset);
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

QByteArray WriteWorld(const World& world) {
  QJsonArray maps;
  for (const World::Map& m : world.maps) {
    maps.append(QJsonObject{
        {"fileName", m.fileName}, {"height", m.height}, {"width", m.width}, {"x", m.x}, {"y", m.y}});
  }
  return QJsonDocument(QJsonObject{{"maps", maps},
                                   {"onlyShowAdjacentMaps", world.onlyShowAdjacentMaps},
                                   {"type", "world"}})
      .toJson(QJsonDocument::Indented);
}

// Properties go through JsonProperties directly, so the key is present, with an empty array, even
// when the project has none. The order of an enum's values is kept, which matters because Tiled
// refers to them by position when they are stored as ints.
QByteArray WriteProject(const Project& project) {
  QJsonArray types;
  for (const Project::EnumType& t : project.propertyTypes) {
    types.append(QJsonObject{{"id", t.id},
                             {"name", t.name},
                             {"storageType", t.storedAsInt ? "int" : "string"},
                             {"type", "enum"},
                             {"values", QJsonArray::fromStringList(t.values)},
                             {"valuesAsFlags", t.valuesAsFlags}});
  }
  return QJsonDocument(QJsonObject{{"automappingRulesFile", ""},
                                   {"commands", QJsonArray()},
                                   {"compatibilityVersion", 1080},
                                   {"extensionsPath", "extensions"},
                                   {"folders", QJsonArray::fromStringList(project.folders)},
                                   {"properties", JsonProperties(project.properties)},
                                   {"propertyTypes", types}})
      .toJson(QJsonDocument::Indented);
}

}  // namespace trinket::interop
