// Maps for the import's tests, made from an exported level by the edits a
// user or a later Tiled would make, and the table of maps the import must
// refuse. Shared by the in-process tests and the command's tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_layer_data.h"
#include "interop/tiled/tiled_map.h"
#include "support/hostile_levels.h"

namespace trinket::test {

using interop::Gids;
using interop::LayerEncoding;
using interop::TiledFormat;

// A map or picture file's bytes, as the import and Tiled see them.
inline QByteArray ReadBytes(const std::string& path) {
  // A path that cannot be opened throws, so a missing file is not mistaken for an empty one.
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
  return f.readAll();
}

// Any earlier content of the file is dropped. A write that takes fewer bytes than given throws
// just as a failed open does, so a test does not carry on with part of a map.
inline void WriteBytes(const std::string& path, const QByteArray& bytes) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path);
  }
}

// The extension follows the format. ExportedMap derives the tileset image names from this name,
// and the expected refusals are written to follow it, so a change here reaches both.
inline QString MapFileName(TiledFormat format) {
  return format == TiledFormat::Xml ? QStringLiteral("level.tmx") : QStringLiteral("level.tmj");
}

// CSV is the default because WithGids finds the cells of a TMX map by the CSV data element, and of
// a JSON map by a plain array.
inline QByteArray ExportedMap(const LevelBytes& level, TiledFormat format,
                              LayerEncoding encoding = LayerEncoding::Csv) {
  return interop::WriteTiledMap(level.tiles, level.objects, format, encoding,
                                interop::TilesetImageNamesFor(MapFileName(format)));
}

// `from` replaced by `to`; an edit that finds nothing to change is a broken
// test, not a passing one.
inline QByteArray Replace(QByteArray text, const QByteArray& from, const QByteArray& to) {
  // Every occurrence is replaced, so `from` needs enough context to pick out one place. For
  // example, width="32" height="15" alone stands in both the map and its layer, but with tilewidth
  // after it only the map element matches.
  if (!text.contains(from)) throw std::logic_error("no '" + from.toStdString() + "' in the map");
  return text.replace(from, to);
}

inline QByteArray ReplaceRegex(const QByteArray& text, const QString& pattern, const QString& to) {
  QString s = QString::fromUtf8(text);
  // The dot also matches line breaks, so one pattern can take in a whole element. A greedy .* then
  // runs to the last closing tag in the text, which is why the tileset patterns use .*? to stop at
  // the first.
  const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
  if (!re.match(s).hasMatch()) throw std::logic_error("no match for '" + pattern.toStdString() + "'");
  return s.replace(re, to).toUtf8();
}

// The document is parsed, changed in place by `edit` and written out again, so layout and key
// order are not kept from the export. Only the values matter to a test that uses this.
inline QByteArray EditJson(const QByteArray& map, const std::function<void(QJsonObject&)>& edit) {
  QJsonObject root = QJsonDocument::fromJson(map).object();
  edit(root);
  return QJsonDocument(root).toJson();
}

// Edits the JSON object at layers[layer].objects[object] (by the order of
// export: absent objects are left out).
inline void EditJsonObject(QJsonObject& root, int layer, int object, const std::function<void(QJsonObject&)>& edit) {
  // Qt's JSON arrays and objects are values, and toArray and toObject give copies. After the edit
  // each copy must be stored back into its parent, from the innermost outwards, or root would stay
  // as it was.
  QJsonArray layers = root["layers"].toArray();
  QJsonObject l = layers[layer].toObject();
  QJsonArray objects = l["objects"].toArray();
  QJsonObject o = objects[object].toObject();
  edit(o);
  objects[object] = o;
  l["objects"] = objects;
  layers[layer] = l;
  root["layers"] = layers;
}

// Sets the value of property `name` of a map or an object, wherever it is
// in the list.
inline void SetProperty(QJsonObject& o, const QString& name, const QJsonValue& value) {
  QJsonArray props = o["properties"].toArray();
  for (qsizetype i = 0; i < props.size(); ++i) {
    QJsonObject p = props[i].toObject();
    if (p["name"] == name) {
      // Only the value changes and the declared type stays as exported. An index set to "first" is
      // thus still declared with its old type, and a case that needs another type has to replace
      // the whole entry. A name that is not in the list is not added.
      p["value"] = value;
      props[i] = p;
    }
  }
  o["properties"] = props;
}

inline void RemoveProperty(QJsonObject& o, const QString& name) {
  QJsonArray props = o["properties"].toArray();
  // Going from the end keeps the positions still to be visited valid, since removeAt moves the
  // later entries down by one.
  for (qsizetype i = props.size() - 1; i >= 0; --i) {
    if (props[i].toObject()["name"] == name) props.removeAt(i);
  }
  o["properties"] = props;
}

// The tile layer's gids (CSV in TMX, an array in JSON) changed by `edit`.
inline QByteArray WithGids(const QByteArray& map, TiledFormat format, const std::function<void(Gids&)>& edit) {
  if (format == TiledFormat::Json) {
    return EditJson(map, [&](QJsonObject& root) {
      QJsonArray layers = root["layers"].toArray();
      QJsonObject layer = layers[0].toObject();
      Gids gids;
      // Gids with flip flags do not fit a signed 32-bit int: 0x80000005 is 2147483653. They are
      // read and written as 64-bit integers so that they stay positive in the JSON.
      for (const QJsonValue v : layer["data"].toArray()) gids.push_back(static_cast<std::uint32_t>(v.toInteger()));
      edit(gids);
      QJsonArray data;
      for (const std::uint32_t g : gids) data.append(static_cast<qint64>(g));
      layer["data"] = data;
      layers[0] = layer;
      root["layers"] = layers;
    });
  }
  const QString text = QString::fromUtf8(map);
  // The opening tag is 21 characters long, so start is the first character after it. When the tag
  // is missing, indexOf gives -1 and start becomes 20, which the check below catches; a missing
  // end tag gives an end before start.
  const qsizetype start = text.indexOf(QLatin1String("<data encoding=\"csv\">")) + 21;
  const qsizetype end = text.indexOf(QLatin1String("</data>"));
  if (start < 21 || end < start) throw std::logic_error("no CSV data in the map");
  Gids gids;
  QString error;
  if (!interop::DecodeCsvGids(QStringView(text).mid(start, end - start), gids, error)) {
    throw std::logic_error(error.toStdString());
  }
  edit(gids);
  // Only the text between the tags is replaced, and everything around it is kept as it was. The 32
  // is the number of cells in a row of a horizontal map. The edit may change the number of gids,
  // which the cases with a cell too few or too many rely on.
  return (text.left(start) + "\n" + interop::EncodeCsvGids(gids, 32) + "\n" + text.mid(end)).toUtf8();
}

// Other files beside the map, by their path relative to it.
using MapFiles = std::map<QString, QByteArray>;

inline interop::FileLoader LoaderOf(const MapFiles& files) {
  // The files are captured by copy, so the loader stays usable after the caller's map is gone. The
  // size argument is ignored.
  return [files](const QString& path, std::size_t) -> Result<interop::LoadedFile> {
    const auto found = files.find(path);
    // This text ends up in the import's refusal, after the tileset's name, and the missing tileset
    // case expects it word for word.
    if (found == files.end()) return interop::NotLoaded(QStringLiteral("no such file"));
    return interop::LoadedFile{found->second, {}};
  };
}

// One map to be refused, with the files it may name. The expected text can be a piece from the
// middle of the message, as in "in cell 29 x 256, outside", so it has to be searched for and not
// compared whole.
struct MapCase {
  std::string name;
  TiledFormat format;
  QByteArray map;
  MapFiles files;
  // What the refusal must say, after "level.tmx: " or "level.tmj: ".
  std::string says;
};

// The map of a horizontal level with objects 0..10 and 16..19 placed (the
// sample image's first level), TMX and JSON, made unusable in every way the
// import refuses.
inline std::vector<MapCase> RefusedMaps(const LevelBytes& level) {
  std::vector<MapCase> cases;
  for (const TiledFormat f : {TiledFormat::Xml, TiledFormat::Json}) {
    const bool tmx = f == TiledFormat::Xml;
    // Each case starts from this same good export and makes its own changed copy, so the cases do
    // not affect one another and their order does not matter.
    const QByteArray map = ExportedMap(level, f);
    const auto add = [&](const std::string& name, const QByteArray& bytes, const std::string& says,
                         MapFiles files = {}) {
      cases.push_back({name + (tmx ? " (TMX)" : " (JSON)"), f, bytes, std::move(files), says});
    };
    const auto json = [&](const std::function<void(QJsonObject&)>& edit) { return EditJson(map, edit); };
    // Layer 1 holds the objects and `index` is a position in it, not the level's object number.
    // Objects 11 to 15 are absent and leave no gap, so position 11 is object 16, position 12 is
    // object 17 and position 14 is object 19.
    const auto object = [&](int index, const std::function<void(QJsonObject&)>& edit) {
      return json([&](QJsonObject& root) { EditJsonObject(root, 1, index, edit); });
    };
    // Cells run row by row, 32 to a row. Column 31 of row 14 is 14 * 32 + 31 = 479, the last of
    // the 480; a column or row beyond those would write outside the vector.
    const auto cell = [&](int column, int row, std::uint32_t gid) {
      return WithGids(map, f, [&](Gids& g) { g[static_cast<std::size_t>(row * 32 + column)] = gid; });
    };

    // The shape of the map.
    add("a size that fits no orientation",
        tmx ? Replace(Replace(map, R"(width="32" height="15" tilewidth)", R"(width="20" height="20" tilewidth)"),
                      R"(name="map" width="32" height="15")", R"(name="map" width="20" height="20")")
            : json([](QJsonObject& r) { r["width"] = 20; r["height"] = 20; }),
        "the map is 20 x 20 tiles, a size that fits no orientation");
    // Width and height are judged as a pair, so a width that is valid for the other orientation is
    // still refused when the height stays at 15.
    add("the other orientation's width alone",
        tmx ? Replace(map, R"(width="32" height="15" tilewidth)", R"(width="16" height="15" tilewidth)")
            : json([](QJsonObject& r) { r["width"] = 16; }),
        "the map is 16 x 15 tiles, a size that fits no orientation");
    add("an infinite map",
        tmx ? Replace(map, R"(infinite="0")", R"(infinite="1")") : json([](QJsonObject& r) { r["infinite"] = true; }),
        "the map is infinite");
    add("an isometric map",
        tmx ? Replace(map, R"(orientation="orthogonal")", R"(orientation="isometric")")
            : json([](QJsonObject& r) { r["orientation"] = "isometric"; }),
        "the map is isometric, not orthogonal");
    add("32-pixel tiles",
        tmx ? Replace(map, R"(tilewidth="16" tileheight="16" infinite)", R"(tilewidth="32" tileheight="32" infinite)")
            : json([](QJsonObject& r) { r["tilewidth"] = 32; r["tileheight"] = 32; }),
        "its tiles are 32 x 32 pixels, not 16 x 16");

    // The tile layer.
    add("no tile layer",
        tmx ? ReplaceRegex(map, R"(<layer .*</layer>\n)", "")
            : json([](QJsonObject& r) { QJsonArray l = r["layers"].toArray(); l.removeAt(0); r["layers"] = l; }),
        "no tile layer named \"map\"");
    add("the tile layer renamed",
        tmx ? Replace(map, R"(<layer id="1" name="map")", R"(<layer id="1" name="Tile Layer 1")")
            : json([](QJsonObject& r) {
                QJsonArray l = r["layers"].toArray();
                QJsonObject m = l[0].toObject();
                m["name"] = "Tile Layer 1";
                l[0] = m;
                r["layers"] = l;
              }),
        "layer \"Tile Layer 1\": the tile layer must be named \"map\"");
    // In TMX the second layer sits inside a group, and in JSON it stands beside the first, so both
    // placements are covered. The TMX layer holds a single cell, yet the refusal expected is about
    // there being a second layer, not about its data.
    add("a second tile layer",
        tmx ? ReplaceRegex(map, R"((<layer .*</layer>\n))", R"(\1 <group name="more"><layer id="9" name="Tile Layer 2" width="32" height="15"><data encoding="csv">0</data></layer></group>
)")
            : json([](QJsonObject& r) {
                QJsonArray l = r["layers"].toArray();
                QJsonObject second = l[0].toObject();
                second["name"] = "Tile Layer 2";
                second["id"] = 9;
                l.append(second);
                r["layers"] = l;
              }),
        "layer \"Tile Layer 2\": a second tile layer");
    // Map tiles take gids 1 to 256, so the sprites start at 257 and 257 + 43 gives the 300 in the
    // message. The gid is valid in the map as a whole but belongs to the wrong tileset for this
    // layer.
    add("a sprite in the map layer", cell(3, 2, interop::kSpritesFirstGid + 43),
        "layer \"map\", cell 3 x 2: tile 300 is tile 43 of tileset \"sprites 16x24\", not one of the 256 map tiles");
    add("a tile of no tileset", cell(31, 14, 9999),
        "layer \"map\", cell 31 x 14: tile 9999 belongs to no tileset");
    // Tiled keeps flips and rotations in the top bits of a gid. Without the flag this is gid 5, an
    // ordinary map tile, so the flag alone is the reason for the refusal.
    add("a horizontally flipped tile", cell(4, 0, 0x80000005u),
        "layer \"map\", cell 4 x 0: tile 0x80000005 is flipped or rotated");
    // Two flags together make a rotation: 0x20000001 with 0x80000000 is 0xA0000001. The message
    // shows the whole gid, flags included.
    add("a rotated tile", cell(0, 14, 0x20000001u | 0x80000000u),
        "layer \"map\", cell 0 x 14: tile 0xA0000001 is flipped or rotated");
    // This bit has a meaning only in hexagonal maps, but it must be refused here too and not be
    // read as part of a very large tile number.
    add("a hexagonally rotated tile", cell(1, 1, 0x10000002u),
        "layer \"map\", cell 1 x 1: tile 0x10000002 is flipped or rotated");
    // In Tiled a gid of 0 means that nothing is placed in the cell. The level needs a tile in each
    // of its cells, so this is refused and not turned into tile 0.
    add("an empty cell", cell(5, 6, 0), "layer \"map\", cell 5 x 6: the cell is empty");
    add("a cell too few", WithGids(map, f, [](Gids& g) { g.pop_back(); }),
        "layer \"map\": it holds 479 cells, not the 480");
    // The added gid 1 is a valid map tile, so only the count is wrong: 32 * 15 is 480, and this
    // makes 481.
    add("a cell too many", WithGids(map, f, [](Gids& g) { g.push_back(1); }),
        "layer \"map\": it holds 481 cells, not the 480");
    add("a missing tileset file",
        tmx ? ReplaceRegex(map, R"(<tileset firstgid="1" name="map tiles".*?</tileset>)",
                           R"(<tileset firstgid="1" source="tilesets/tiles.tsx"/>)")
            : json([](QJsonObject& r) {
                QJsonArray t = r["tilesets"].toArray();
                // The whole entry is replaced, so no tiles of the embedded tileset remain and the
                // import has to ask the loader, which has no files in this case.
                t[0] = QJsonObject{{"firstgid", 1}, {"source", "tilesets/tiles.tsj"}};
                r["tilesets"] = t;
              }),
        tmx ? "tileset \"tilesets/tiles.tsx\": no such file" : "tileset \"tilesets/tiles.tsj\": no such file");
    add("a malformed tileset file",
        tmx ? ReplaceRegex(map, R"(<tileset firstgid="1" name="map tiles".*?</tileset>)",
                           R"(<tileset firstgid="1" source="tiles.tsx"/>)")
            : json([](QJsonObject& r) {
                QJsonArray t = r["tilesets"].toArray();
                // The JSON map names an XML tileset here, so the expected XML error also shows
                // that a tileset's format does not follow that of its map. Column 39 is the end of
                // the closing tileset tag, which arrives while image is still open.
                t[0] = QJsonObject{{"firstgid", 1}, {"source", "tiles.tsx"}};
                r["tilesets"] = t;
              }),
        "tileset \"tiles.tsx\": line 1, column 39: malformed XML: Opening and ending tag mismatch",
        {{"tiles.tsx", "<tileset name=\"tiles\"><image></tileset>"}});

    // The objects and the properties: in JSON by editing the document, in
    // TMX by editing the text.
    if (tmx) {
      // The ids in the messages are one more than the exported indexes, so id 5 had index 4 and
      // takes the index 2 of id 3. The message names both objects.
      add("two objects with one index",
          Replace(map, R"(<property name="index" type="int" value="4"/>)", R"(<property name="index" type="int" value="2"/>)"),
          "object \"Grey Enemy 2\" (id 5): index 2 is taken by object \"Green Enemy\" (id 3) too");
      add("an unknown index",
          Replace(map, R"(<property name="index" type="int" value="0"/>)", R"(<property name="index" type="int" value="20"/>)"),
          "object \"Player\" (id 1): index 20 is not one of the level's objects (0..19)");
      add("an object with no index", Replace(map, R"(<property name="index" type="int" value="1"/>)", ""),
          "object \"Grey Enemy 1\" (id 2): it has no \"index\" property");
      // Cells are 16 pixels wide, so x 4096 is column 256, the first one outside. A tile object's
      // y is its bottom edge, which is why y 80 gives row 4 and not 5. The [^>]* keeps the match
      // within that object's own tag.
      add("an object right of column 255",
          ReplaceRegex(map, R"((name="Misc. Item 2"[^>]*) x="384")", R"(\1 x="4096")"),
          "object \"Misc. Item 2\" (id 18): at x 4096, y 80 it lies in cell 256 x 4, outside the cells 0..255");
      // The file holds the gid in decimal: 2147483937 is 0x80000000 + 289. The message gives it in
      // hexadecimal, as 0x80000121.
      add("a flipped sprite",
          Replace(map, R"(name="Orange Enemy" type="character" gid="289")",
                  R"(name="Orange Enemy" type="character" gid="2147483937")"),
          "object \"Orange Enemy\" (id 4): its tile 0x80000121 is flipped");
      add("a rotated sprite",
          Replace(map, R"(name="Orange Enemy" type="character" gid="289")",
                  R"(name="Orange Enemy" type="character" rotation="90" gid="289")"),
          "object \"Orange Enemy\" (id 4): it is rotated by 90 degrees");
      add("a tune of 256",
          Replace(map, R"(<property name="tune" type="int" value="0"/>)", R"(<property name="tune" type="int" value="256"/>)"),
          "map properties: property \"tune\" is 256, outside 0..255");
      // The raw strings need the delimiter x because the pattern itself contains a closing bracket
      // followed by a quote, which would end a plain raw string early.
      add("an item type of 300",
          ReplaceRegex(map, R"x((name="Misc. Item 1".*?<property name="item_type" type="int" value=)"0")x", R"x(\1"300")x"),
          "object \"Misc. Item 1\" (id 17): property \"item_type\" is 300, outside 0..255");
      add("a record cut short", ReplaceRegex(map, R"(<property name="record" value="[^"]*")", R"(<property name="record" value="00 01 02")"),
          "map property \"record\": not the 50 bytes of a level's record in hexadecimal");
    } else {
      add("two objects with one index", object(4, [&](QJsonObject& o) { SetProperty(o, "index", 2); }),
          "object \"Grey Enemy 2\" (id 5): index 2 is taken by object \"Green Enemy\" (id 3) too");
      add("an unknown index", object(0, [&](QJsonObject& o) { SetProperty(o, "index", 20); }),
          "object \"Player\" (id 1): index 20 is not one of the level's objects (0..19)");
      add("a negative index", object(0, [&](QJsonObject& o) { SetProperty(o, "index", -1); }),
          "index -1 is not one of the level's objects");
      add("an index that is no number", object(0, [&](QJsonObject& o) { SetProperty(o, "index", "first"); }),
          "object \"Player\" (id 1): property \"index\" is 'first', not a whole number");
      add("an index with a fraction", object(0, [&](QJsonObject& o) { SetProperty(o, "index", 1.5); }),
          "property \"index\" is 1.5, not a whole number");
      // This drops the object's whole property list, where the TMX case takes out the index alone;
      // both must end in the same message.
      add("an object with no index", object(1, [&](QJsonObject& o) { o.remove("properties"); }),
          "object \"Grey Enemy 1\" (id 2): it has no \"index\" property");
      add("an object right of column 255", object(12, [&](QJsonObject& o) { o["x"] = 4096; }),
          "object \"Misc. Item 2\" (id 18): at x 4096, y 80 it lies in cell 256 x 4, outside the cells 0..255");
      // Off the grid, the cell under the middle of the picture.
      add("an object left of column 0", object(12, [&](QJsonObject& o) { o["x"] = -8.5; }),
          "at x -8.5, y 80 it lies in cell -1 x 4, outside the cells 0..255");
      // y is the bottom edge, so at 3 the middle of the picture lies above the map, in row -1. The
      // row must be rounded down, since rounding towards zero could give row 0 and accept it.
      add("a character above row 0", object(0, [&](QJsonObject& o) { o["y"] = 3; }),
          "object \"Player\" (id 1): at x 400, y 3 it lies in cell 25 x -1, outside");
      // A bottom edge at 4112 is 257 * 16, which puts the object in row 256, the first one
      // outside.
      add("an object below row 255", object(8, [&](QJsonObject& o) { o["y"] = 4112; }), "in cell 29 x 256, outside");
      add("a flipped sprite", object(3, [&](QJsonObject& o) { o["gid"] = static_cast<qint64>(0x80000000u | 289u); }),
          "object \"Orange Enemy\" (id 4): its tile 0x80000121 is flipped");
      add("a rotated sprite", object(3, [&](QJsonObject& o) { o["rotation"] = 90; }),
          "object \"Orange Enemy\" (id 4): it is rotated by 90 degrees");
      add("a tune of 256", json([&](QJsonObject& r) { SetProperty(r, "tune", 256); }),
          "map properties: property \"tune\" is 256, outside 0..255");
      add("an orientation of -1", json([&](QJsonObject& r) { SetProperty(r, "orientation", -1); }),
          "map properties: property \"orientation\" is -1, outside 0..255");
      add("an orientation that is true", json([&](QJsonObject& r) {
            QJsonArray props = r["properties"].toArray();
            // The entry is replaced whole because SetProperty would leave the type as it was. This
            // counts on orientation being the first property the export writes.
            props[0] = QJsonObject{{"name", "orientation"}, {"type", "bool"}, {"value", true}};
            r["properties"] = props;
          }),
          "property \"orientation\" is of type bool, not a whole number");
      add("an item type of 300", object(11, [&](QJsonObject& o) { SetProperty(o, "item_type", 300); }),
          "object \"Misc. Item 1\" (id 17): property \"item_type\" is 300, outside 0..255");
      add("an item's fourth byte of -1", object(14, [&](QJsonObject& o) { SetProperty(o, "item_extra", -1); }),
          "object \"Misc. Item 4\" (id 20): property \"item_extra\" is -1, outside 0..255");
      add("a record cut short", json([&](QJsonObject& r) { SetProperty(r, "record", "00 01 02"); }),
          "map property \"record\": not the 50 bytes of a level's record in hexadecimal");
      add("a record that is not hexadecimal", json([&](QJsonObject& r) {
            // Each of the 49 zeros becomes " 00", so with "zz" in front there are 50 groups, the
            // right number for a record. Only the first is not hexadecimal, so a check of the
            // length alone would let it through.
            SetProperty(r, "record", QStringLiteral("zz") + QString(49, u'0').replace(u'0', QStringLiteral(" 00")));
          }),
          "map property \"record\": not the 50 bytes");
    }

    // Malformed files.
    add("a map cut short", map.left(map.size() / 2),
        tmx ? "malformed XML: Premature end of document" : "malformed JSON");
    // Told apart by the name when the content says nothing.
    add("an empty file", QByteArray(), tmx ? "line 1, column 0: malformed XML" : "byte 0: malformed JSON");
  }

  // Damaged data in each compressed form; TMX and JSON share the decoder.
  for (const LayerEncoding e : {LayerEncoding::Base64, LayerEncoding::Base64Zlib, LayerEncoding::Base64Gzip,
                                LayerEncoding::Base64Zstd}) {
    const QByteArray map = ExportedMap(level, TiledFormat::Xml, e);
    const QString name = interop::LayerEncodingName(e);
    // The first four characters of the data become A*A=, and the asterisk is not in the base64
    // alphabet. Only the layer's name is expected, so the rest of the message may differ by
    // encoding.
    cases.push_back({"damaged " + name.toStdString() + " data (TMX)", TiledFormat::Xml,
                     ReplaceRegex(map, R"((<data encoding="base64"[^>]*>\s*)....)", R"(\1A*A=)"),
                     {}, "layer \"map\": "});
    const QByteArray json = ExportedMap(level, TiledFormat::Json, e);
    cases.push_back({"cut-short " + name.toStdString() + " data (JSON)", TiledFormat::Json,
                     EditJson(json,
                              [](QJsonObject& r) {
                                QJsonArray l = r["layers"].toArray();
                                QJsonObject m = l[0].toObject();
                                // The cut is made in the decoded bytes and the rest encoded again,
                                // so the base64 stays well formed and the fault lies in the data
                                // inside. Uncompressed, 8 bytes are two 4-byte gids, which leaves
                                // 478 of the 480 cells; a compressed stream loses its end instead.
                                const QByteArray data = QByteArray::fromBase64(m["data"].toString().toLatin1());
                                m["data"] = QString::fromLatin1(data.left(data.size() - 8).toBase64());
                                l[0] = m;
                                r["layers"] = l;
                              }),
                     {},
                     e == LayerEncoding::Base64 ? "layer \"map\": it holds 478 cells" : "layer \"map\": " +
                         name.toStdString() + " data: the compressed data is"});
  }
  return cases;
}

}  // namespace trinket::test
