// What real maps bring after a user's Tiled (1.8 to 1.11) has saved them:
// external tilesets in either format, tilesets in another order with other
// first gids, reordered objects with new ids, group and other layers,
// unknown elements and attributes, the class spellings of 1.9, the
// deprecated XML cells, templates, multi-line and other-typed properties,
// other object alignments. Each such map of a level imports to the level
// itself.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "interop/tiled/tiled_cases.h"
#include "interop/tiled/tiled_import.h"
#include "rom/object_table.h"
#include "sample_image.h"
#include "support/import_refusal.h"

namespace trinket::interop {
namespace {

using test::EditJson;
using test::ExportedMap;
using test::LevelBytes;
using test::LevelIn;
using test::LoaderOf;
using test::MapFiles;
using test::Replace;
using test::ReplaceRegex;

// One tileset as the exported map embeds it. The tile count is not stored: Tsx and Tsj work it out
// as imageHeight / tileHeight rows of 16 tiles, so imageHeight must be a whole multiple of
// tileHeight.
struct TilesetInfo {
  const char* name;
  // Also the key that ties a map to its file: the External functions put it in the map's reference
  // and in the loader's path, so both come out as tilesets/tiles.tsx or tilesets/tiles.tsj.
  const char* file;  // without the extension
  // The first gid in the exported map, before any renumbering. ExternalTmx finds the embedded
  // tileset by this number.
  std::uint32_t firstGid;
  int tileHeight;
  int imageHeight;
  const char* image;
};
// Other code here relies on this order: the template and alignment forms take the 16 x 24 sprites
// as kTilesets[1] and the 16 x 16 ones as kTilesets[2]. The sheets hold 256, 96 and 96 tiles (for
// the second, 144 / 24 = 6 rows of 16).
constexpr TilesetInfo kTilesets[] = {
    {"tiles", "tiles", kTilesFirstGid, 16, 256, "level-tiles.png"},
    {"sprites 16x24", "sprites", kSpritesFirstGid, 24, 144, "level-sprites-16x24.png"},
    {"sprites 16x16", "sprite-tops", kSpriteTopsFirstGid, 16, 96, "level-sprites-16x16.png"},
};

// A tileset file for the folder tilesets/, hence the "../" before the image, whose path is
// relative to the tileset file. `extra` lands right after the columns attribute, so it must bring
// its own leading space.
QByteArray Tsx(const TilesetInfo& t, const QString& extra = {}) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<tileset version=\"1.10\" tiledversion=\"1.10.2\" name=\"%1\" tilewidth=\"16\" tileheight=\"%2\" "
             "tilecount=\"%3\" columns=\"16\"%4>\n"
             " <image source=\"../%5\" width=\"256\" height=\"%6\"/>\n"
             "</tileset>\n")
      .arg(QString::fromLatin1(t.name))
      .arg(t.tileHeight)
      .arg(t.imageHeight / t.tileHeight * 16)
      .arg(extra, QString::fromLatin1(t.image))
      .arg(t.imageHeight)
      .toUtf8();
}

// The same tileset as Tsx, in Tiled's JSON format. Keys in `extra` are added last and replace any
// of the same name, so a form can change one setting, such as objectalignment, and keep the rest.
QByteArray Tsj(const TilesetInfo& t, const QJsonObject& extra = {}) {
  QJsonObject o{{"columns", 16},
                {"image", QStringLiteral("../") + t.image},
                {"imageheight", t.imageHeight},
                {"imagewidth", 256},
                {"margin", 0},
                {"name", t.name},
                {"spacing", 0},
                {"tilecount", t.imageHeight / t.tileHeight * 16},
                {"tiledversion", "1.9.2"},
                {"tileheight", t.tileHeight},
                {"tilewidth", 16},
                {"type", "tileset"},
                {"version", "1.9"}};
  for (auto i = extra.begin(); i != extra.end(); ++i) o.insert(i.key(), i.value());
  return QJsonDocument(o).toJson();
}

// The embedded tilesets of a TMX map swapped for files in tilesets/, TSX or
// JSON.
QByteArray ExternalTmx(QByteArray map, MapFiles& files, bool json) {
  // The first gids stay as they were, so no cell or object has to change. An embedded tileset is
  // told from a reference by the name attribute that follows its firstgid, and the lazy match ends
  // at the first closing tag, so it does not run on into the next tileset.
  for (const TilesetInfo& t : kTilesets) {
    const QString file = QStringLiteral("tilesets/%1.%2").arg(QString::fromLatin1(t.file), json ? "tsj" : "tsx");
    map = ReplaceRegex(map, QStringLiteral(R"(<tileset firstgid="%1" name=.*?</tileset>)").arg(t.firstGid),
                       QStringLiteral(R"(<tileset firstgid="%1" source="%2"/>)").arg(t.firstGid).arg(file));
    // The key must be the same text as the source attribute just written, since the loader finds
    // the file by its path from the map.
    files[file] = json ? Tsj(t) : Tsx(t);
  }
  return map;
}

// The JSON counterpart of ExternalTmx. It drops the whole tilesets array and writes references in
// the order of kTilesets with the same first gids, so the gids in the layers still hold.
QByteArray ExternalJson(const QByteArray& map, MapFiles& files, bool json) {
  return EditJson(map, [&](QJsonObject& r) {
    QJsonArray tilesets;
    for (const TilesetInfo& t : kTilesets) {
      const QString file = QStringLiteral("tilesets/%1.%2").arg(QString::fromLatin1(t.file), json ? "tsj" : "tsx");
      tilesets.append(QJsonObject{{"firstgid", static_cast<qint64>(t.firstGid)}, {"source", file}});
      files[file] = json ? Tsj(t) : Tsx(t);
    }
    r["tilesets"] = tilesets;
  });
}

// Every gid of a JSON map through `renumber`, cells and objects alike.
void RenumberJsonGids(QJsonObject& r, const std::function<std::uint32_t(std::uint32_t)>& renumber) {
  // Expects the layers as exported, tiles at 0 and objects at 1, with the cells as an array of
  // numbers; it has to run before a form wraps the layers in groups. toArray and toObject return
  // copies, so every level changed here is put back into its parent, innermost first.
  QJsonArray layers = r["layers"].toArray();
  QJsonObject m = layers[0].toObject();
  QJsonArray data = m["data"].toArray();
  // Read as a 64-bit integer because a gid is an unsigned 32-bit number and may not fit an int.
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<qint64>(renumber(static_cast<std::uint32_t>(data[i].toInteger())));
  m["data"] = data;
  layers[0] = m;
  QJsonObject objects = layers[1].toObject();
  QJsonArray list = objects["objects"].toArray();
  for (qsizetype i = 0; i < list.size(); ++i) {
    QJsonObject o = list[i].toObject();
    o["gid"] = static_cast<qint64>(renumber(static_cast<std::uint32_t>(o["gid"].toInteger())));
    list[i] = o;
  }
  objects["objects"] = list;
  layers[1] = objects;
  r["layers"] = layers;
}

// Every gid="N" attribute of a TMX map through `renumber`.
QByteArray RenumberTmxGids(const QByteArray& map, const std::function<std::uint32_t(std::uint32_t)>& renumber) {
  // The word boundary keeps firstgid="N" out of the match, as there is none between the "t" and
  // the "g". The tilesets therefore keep their old first gids, and the caller must change those
  // itself.
  const QString text = QString::fromUtf8(map);
  static const QRegularExpression gid(QStringLiteral(R"x(\bgid="(\d+)")x"));
  QString out;
  qsizetype last = 0;
  for (const QRegularExpressionMatch& m : gid.globalMatch(text)) {
    // Copies the text between the last match and this one, then the new attribute. Building a new
    // string leaves the match positions valid, even when a number changes length, as from 1 to
    // 1000.
    out += text.mid(last, m.capturedStart() - last);
    out += QStringLiteral("gid=\"%1\"").arg(renumber(m.captured(1).toUInt()));
    last = m.capturedEnd();
  }
  return (out + text.mid(last)).toUtf8();
}

// The tilesets in another order with other first gids: the 16 x 16 sprites
// at 1, the 16 x 24 ones at 97, the map tiles at 1000.
std::uint32_t Renumbered(std::uint32_t gid) {
  // Tested from the highest range down, since each test checks only a lower bound. Gid 353 becomes
  // 1, 257 becomes 97 and 1 becomes 1000. The new ranges 1 to 96, 97 to 192 and 1000 to 1255 do
  // not overlap. It expects a gid of at least 1 without flip flags, which would land in the first
  // range.
  if (gid >= kSpriteTopsFirstGid) return gid - kSpriteTopsFirstGid + 1;
  if (gid >= kSpritesFirstGid) return gid - kSpritesFirstGid + 97;
  return gid - kTilesFirstGid + 1000;
}

// One way a saved map may look. `make` exports the level, edits the map and puts each file the map
// refers to into the MapFiles it is given; a form without outside files leaves that empty.
// `format` must match what `make` returns, as the test picks the map's file name by it.
struct Form {
  const char* name;
  TiledFormat format;
  std::function<QByteArray(const LevelBytes&, MapFiles&)> make;
};

std::vector<Form> Forms() {
  const TiledFormat tmx = TiledFormat::Xml;
  const TiledFormat json = TiledFormat::Json;
  return {
      {"TMX with TSX tilesets", tmx,
       [](const LevelBytes& l, MapFiles& f) { return ExternalTmx(ExportedMap(l, TiledFormat::Xml), f, false); }},
      {"TMX with JSON tilesets", tmx,
       [](const LevelBytes& l, MapFiles& f) { return ExternalTmx(ExportedMap(l, TiledFormat::Xml), f, true); }},
      {"JSON with JSON tilesets", json,
       [](const LevelBytes& l, MapFiles& f) { return ExternalJson(ExportedMap(l, TiledFormat::Json), f, true); }},
      {"JSON with TSX tilesets", json,
       [](const LevelBytes& l, MapFiles& f) { return ExternalJson(ExportedMap(l, TiledFormat::Json), f, false); }},
      {"JSON with the tilesets renumbered", json,
       [](const LevelBytes& l, MapFiles&) {
         return EditJson(ExportedMap(l, TiledFormat::Json), [](QJsonObject& r) {
           QJsonArray t = r["tilesets"].toArray();
           // In the order in which the export lists the tilesets: tiles, 16 x 24 sprites, 16 x 16
           // sprites. These must be the same numbers as in Renumbered, or the cells and objects
           // would point at other tiles. The list now runs from the highest first gid to the
           // lowest.
           const std::uint32_t first[] = {1000, 97, 1};
           for (int i = 0; i < 3; ++i) {
             QJsonObject o = t[i].toObject();
             o["firstgid"] = static_cast<qint64>(first[i]);
             t[i] = o;
           }
           r["tilesets"] = t;
           RenumberJsonGids(r, Renumbered);
         });
       }},
      {"TMX with the tilesets renumbered and listed in another order", tmx,
       [](const LevelBytes& l, MapFiles& f) {
         // Exported with one element per cell, so that cells and objects both carry gid attributes
         // and one pass renumbers them all; numbers in CSV would be missed. This comes before the
         // first gids change, because ExternalTmx still looks for the old ones.
         QByteArray map = RenumberTmxGids(ExportedMap(l, TiledFormat::Xml, LayerEncoding::Xml), Renumbered);
         map = ExternalTmx(map, f, false);
         // The map tiles' tileset now comes last.
         map = Replace(map, R"( <tileset firstgid="1" source="tilesets/tiles.tsx"/>)" "\n", "");
         // The 16 x 16 sprites move from 353 to 1 and the map tiles follow them at 1000. With the
         // 16 x 24 sprites at 97, the list is not in the order of the first gids, so a gid's
         // tileset cannot be found by the order of the list alone.
         map = Replace(map, R"(<tileset firstgid="353" source="tilesets/sprite-tops.tsx"/>)",
                       R"(<tileset firstgid="1" source="tilesets/sprite-tops.tsx"/>)" "\n"
                       R"( <tileset firstgid="1000" source="tilesets/tiles.tsx"/>)");
         return Replace(map, R"(<tileset firstgid="257" source)", R"(<tileset firstgid="97" source)");
       }},
      {"JSON with the objects reordered and given new ids", json,
       [](const LevelBytes& l, MapFiles&) {
         return EditJson(ExportedMap(l, TiledFormat::Json), [](QJsonObject& r) {
           QJsonArray layers = r["layers"].toArray();
           QJsonObject objects = layers[1].toObject();
           const QJsonArray list = objects["objects"].toArray();
           QJsonArray reversed;
           // Neither the place in the list nor the id tells which object this is any more: the
           // first object ends up last with id 200, the second gets 199. Only the name and the
           // index property still do. The next free id, 201, stays above them all.
           for (qsizetype i = list.size() - 1; i >= 0; --i) {
             QJsonObject o = list[i].toObject();
             o["id"] = static_cast<int>(200 - i);
             reversed.append(o);
           }
           objects["objects"] = reversed;
           layers[1] = objects;
           r["layers"] = layers;
           r["nextobjectid"] = 201;
         });
       }},
      {"TMX with groups, other layers, unknown elements and attributes", tmx,
       [](const LevelBytes& l, MapFiles&) {
         QByteArray map = ExportedMap(l, TiledFormat::Xml);
         map = Replace(map, R"(infinite="0")", R"(infinite="0" backgroundcolor="#203040" parallaxoriginx="3" future="yes")");
         map = Replace(map, " <properties>", " <editorsettings>\n  <export target=\"x.json\" format=\"json\"/>\n </editorsettings>\n <properties>");
         map = Replace(map, R"(<layer id="1" name="map")", R"(<layer id="1" name="map" locked="1" tintcolor="#ff0000" opacity="0.5")");
         // Opens two groups around the object layer, so it sits two levels down. Before it come an
         // image layer and an object layer named "notes", whose objects must not be taken for the
         // level's: an ellipse without a gid, and a tile object whose gid is 1 with the two
         // highest flip bits set (2147483648 + 1073741824 + 1).
         map = Replace(map, R"(<objectgroup draworder="index" id="2" name="objects">)",
                       " <imagelayer id=\"5\" name=\"backdrop\"><image source=\"sky.png\" width=\"9\" height=\"9\"/></imagelayer>\n"
                       " <group id=\"3\" name=\"everything else\" opacity=\"0.7\">\n"
                       "  <objectgroup id=\"4\" name=\"notes\"><object id=\"90\" x=\"1.5\" y=\"2\"><ellipse/></object>"
                       "<object id=\"91\" gid=\"3221225473\" x=\"7\" y=\"7\"/></objectgroup>\n"
                       "  <group id=\"6\" name=\"deeper\">\n"
                       "   <objectgroup draworder=\"index\" id=\"2\" name=\"objects\" color=\"#a0a0a4\">");
         // Closes the two groups opened above. The pattern includes the end of the map, so it
         // matches the level's own object layer and not the "notes" layer, which is followed by a
         // group.
         map = Replace(map, "</objectgroup>\n</map>", "</objectgroup>\n  </group>\n </group>\n <unknown-layer kind=\"new\"/>\n</map>");
         map = Replace(map, R"(name="Player" type="character")", R"(name="Player" type="character" hue="3")");
         return Replace(map, R"(<property name="index" type="int" value="0"/>)",
                        R"(<property name="index" type="int" value="0"/><future/>)");
       }},
      {"JSON with groups and other layers", json,
       [](const LevelBytes& l, MapFiles&) {
         return EditJson(ExportedMap(l, TiledFormat::Json), [](QJsonObject& r) {
           QJsonArray layers = r["layers"].toArray();
           const QJsonObject objects = layers[1].toObject();
           // The real object layer moves into a group, behind an image layer and a "notes" layer
           // with a bare point. An import that took the second layer, or the first object layer it
           // met, would go wrong. `objects` was copied out beforehand, as this assignment
           // overwrites its old place.
           layers[1] = QJsonObject{
               {"type", "group"},
               {"name", "all"},
               {"id", 7},
               {"layers", QJsonArray{QJsonObject{{"type", "imagelayer"}, {"name", "sky"}, {"image", "sky.png"}},
                                     QJsonObject{{"type", "objectgroup"}, {"name", "notes"},
                                                 {"objects", QJsonArray{QJsonObject{{"id", 99}, {"point", true}}}}},
                                     objects}}};
           r["layers"] = layers;
           r["editorsettings"] = QJsonObject{{"chunksize", QJsonObject{{"width", 4}}}};
         });
       }},
      {"TMX in Tiled 1.9's spelling: class for type", tmx,
       [](const LevelBytes& l, MapFiles&) {
         QByteArray map = ExportedMap(l, TiledFormat::Xml);
         map = Replace(map, R"(<map version="1.8")", R"(<map version="1.9" tiledversion="1.9.2" class="level")");
         // Only characters and items change their spelling. Collectibles keep type="collectible",
         // so this one map holds both spellings.
         map = Replace(map, R"(type="character")", R"(class="character")");
         map = Replace(map, R"(type="item")", R"(class="item")");
         return Replace(map, R"(name="map tiles" tilewidth)", R"(name="map tiles" class="terrain" tilewidth)");
       }},
      {"JSON in Tiled 1.9's spelling, version a string", json,
       [](const LevelBytes& l, MapFiles&) {
         return EditJson(ExportedMap(l, TiledFormat::Json), [](QJsonObject& r) {
           // As a number, 1.10 would be the same as 1.1; a string keeps the two versions apart.
           r["version"] = "1.10";
           r["tiledversion"] = "1.11.0";
           r["class"] = "level";
           QJsonArray layers = r["layers"].toArray();
           QJsonObject objects = layers[1].toObject();
           QJsonArray list = objects["objects"].toArray();
           for (qsizetype i = 0; i < list.size(); ++i) {
             QJsonObject o = list[i].toObject();
             // The type moves to the new key and the old key goes, so that an import reading only
             // "type" would find nothing here.
             o["class"] = o["type"];
             o.remove("type");
             list[i] = o;
           }
           objects["objects"] = list;
           objects["class"] = "things";
           layers[1] = objects;
           r["layers"] = layers;
         });
       }},
      {"JSON with the version a number", json,
       [](const LevelBytes& l, MapFiles&) {
         return EditJson(ExportedMap(l, TiledFormat::Json), [](QJsonObject& r) { r["version"] = 1.8; });
       }},
      {"TMX with one <tile> per cell, spaced out", tmx,
       [](const LevelBytes& l, MapFiles&) {
         // This encoding writes a plain <data> tag without attributes, which the second
         // replacement relies on. The cells then have line breaks and tabs between them and two
         // spaces inside each tag, none of which may count as a cell.
         QByteArray map = ExportedMap(l, TiledFormat::Xml, LayerEncoding::Xml);
         map = Replace(map, "<tile gid=", "\n\t\t<tile  gid=");
         return Replace(map, "<data>", "<data>\n\n");
       }},
      {"TMX with CSV spread over lines and spaces", tmx,
       [](const LevelBytes& l, MapFiles&) {
         // Puts white space on both sides of each comma: "1,2" becomes "1 ,", a line break, a tab,
         // a space and "2".
         return Replace(ExportedMap(l, TiledFormat::Xml), ",", " ,\r\n\t ");
       }},
      {"TMX with base64 broken into lines", tmx,
       [](const LevelBytes& l, MapFiles&) {
         QByteArray map = ExportedMap(l, TiledFormat::Xml, LayerEncoding::Base64Zlib);
         // Breaks the text after its 20th and 40th characters and indents what follows. The base64
         // decoder must therefore see the text with all its white space taken out, not just
         // trimmed at the ends.
         return ReplaceRegex(map, R"((<data[^>]*>\s*)(\S{20})(\S{20}))", "\\1\\2\n   \\3\n   ");
       }},
      {"TMX with a player from a template and trinkets from another", tmx,
       [](const LevelBytes& l, MapFiles& f) {
         QByteArray map = ExportedMap(l, TiledFormat::Xml);
         // Only the id and the place stay in the map; the name, type, gid, size and index must all
         // come from the template.
         map = ReplaceRegex(map, R"x(<object id="1" name="Player" type="character" gid="\d+"( x="\d+" y="\d+").*?</object>)x",
                            R"x(<object id="1" template="templates/player.tx"\1/>)x");
         // Trinket 1 takes all but its place from the template; Trinket 2
         // overrides the template's name and index.
         map = ReplaceRegex(map, R"x(<object id="9" name="Trinket 1" type="collectible" gid="\d+"( x="\d+" y="\d+") width="16" height="16">.*?</object>)x",
                            R"x(<object id="9" template="templates/trinket.tx"\1/>)x");
         // Matches only the opening tag, so the object keeps its own properties, and its index
         // replaces the 8 of the template. Without that override both trinkets would claim the
         // same index.
         map = ReplaceRegex(map, R"x(<object id="10" name="Trinket 2" type="collectible" gid="\d+"( x="\d+" y="\d+") width="16" height="16">)x",
                            R"x(<object id="10" template="templates/trinket.tx" name="Trinket 2"\1>)x");
         // A gid in a template counts from the template's own tileset reference, not from the
         // map's. Here 20 with first gid 1 is tile 19 of the 16 x 24 sprites, which the map itself
         // would call 257 + 19 = 276.
         f["templates/player.tx"] =
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template>\n"
             " <tileset firstgid=\"1\" source=\"../tilesets/sprites.tsx\"/>\n"
             " <object name=\"Player\" type=\"character\" gid=\"20\" width=\"16\" height=\"24\">\n"
             "  <properties>\n   <property name=\"index\" type=\"int\" value=\"0\"/>\n  </properties>\n"
             " </object>\n</template>\n";
         // A first gid of 5 makes gid 71 tile 66 of the 16 x 16 sprites. The object has no type,
         // so the import has to place it by its index without one.
         f["templates/trinket.tx"] =
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template>\n"
             " <tileset firstgid=\"5\" source=\"../tilesets/sprite-tops.tsx\"/>\n"
             " <object name=\"Trinket 1\" gid=\"71\" width=\"16\" height=\"16\">\n"
             "  <properties>\n   <property name=\"index\" type=\"int\" value=\"8\"/>\n  </properties>\n"
             " </object>\n</template>\n";
         // The map still embeds its tilesets; these two files are there for the templates. Their
         // "../tilesets/" is relative to templates/, so it leads to these keys.
         f["tilesets/sprites.tsx"] = Tsx(kTilesets[1]);
         f["tilesets/sprite-tops.tsx"] = Tsx(kTilesets[2]);
         return map;
       }},
      {"JSON with a player from a template", json,
       [](const LevelBytes& l, MapFiles& f) {
         // Tiled writes a slash in JSON as \/.
         f["templates/player.tj"] = R"({ "object":{ "gid":20, "height":24, "name":"Player",
  "properties":[{ "name":"index", "type":"int", "value":0 }], "rotation":0, "type":"character", "visible":true, "width":16 },
 "tileset":{ "firstgid":1, "source":"..\/tilesets\/sprites.tsj" }, "type":"template" })";
         f["tilesets/sprites.tsj"] = Tsj(kTilesets[1]);
         return EditJson(ExportedMap(l, TiledFormat::Json), [](QJsonObject& r) {
           QJsonArray layers = r["layers"].toArray();
           QJsonObject objects = layers[1].toObject();
           QJsonArray list = objects["objects"].toArray();
           const QJsonObject player = list[0].toObject();
           // The new object has just an id, a template and a place. The player is the first object
           // of the exported layer, and its place is read from the copy made before this
           // overwrites it.
           list[0] = QJsonObject{{"id", 1}, {"template", "templates/player.tj"}, {"x", player["x"]}, {"y", player["y"]}};
           objects["objects"] = list;
           layers[1] = objects;
           r["layers"] = layers;
         });
       }},
      {"TMX with the record on two lines and properties of other types", tmx,
       [](const LevelBytes& l, MapFiles&) {
         QByteArray map = ExportedMap(l, TiledFormat::Xml);
         // The record is 50 bytes in hex. The first 25 stay on the first line, with their trailing
         // space, and the other 25 go to the second. The value moves from an attribute into the
         // element's text, so the import must read both forms and accept a line break between
         // bytes.
         map = ReplaceRegex(map, R"x(<property name="record" value="((?:\S\S ){25})((?:\S\S ?){25})"/>)x",
                            "<property name=\"record\">\\1\n\\2</property>");
         // Properties of other types, put before "orientation". The index of 99 sits inside the
         // class property "meta" and must not be read as a property of the map. The text ends with
         // the very words it replaces, so the rest of the orientation property follows on
         // unchanged.
         const QByteArray others =
             "<property name=\"a note\" type=\"bool\" value=\"true\"/>\n"
             "  <property name=\"colour\" type=\"color\" value=\"#ff00ff00\"/>\n"
             "  <property name=\"meta\" type=\"class\" propertytype=\"Meta\">\n"
             "   <properties><property name=\"index\" type=\"int\" value=\"99\"/></properties>\n"
             "  </property>\n  <property name=\"orientation\"";
         map = Replace(map, "<property name=\"orientation\"", others);
         // Puts another property ahead of the index, so the import has to find the index by name
         // and not as the first property.
         return Replace(map, R"(<property name="index" type="int" value="3"/>)",
                        R"(<property name="friend" type="object" value="7"/><property name="index" type="int" value="3"/>)");
       }},
      {"JSON with tilesets that align objects by their top-left corner", json,
       [](const LevelBytes& l, MapFiles& f) {
         // This must come first: it fills in all three tileset files, and the next two lines
         // replace two of them with versions that set an alignment.
         const QByteArray map = ExternalJson(ExportedMap(l, TiledFormat::Json), f, true);
         f["tilesets/sprites.tsj"] = Tsj(kTilesets[1], {{"objectalignment", "topleft"}});
         f["tilesets/sprite-tops.tsj"] = Tsj(kTilesets[2], {{"objectalignment", "top"}});
         return EditJson(map, [](QJsonObject& r) {
           QJsonArray layers = r["layers"].toArray();
           QJsonObject objects = layers[1].toObject();
           QJsonArray list = objects["objects"].toArray();
           for (qsizetype i = 0; i < list.size(); ++i) {
             QJsonObject o = list[i].toObject();
             // Moves each object's point so that its picture stays where it was. By default the
             // point is the bottom-left corner. For a character it becomes the top-left one, so
             // (32, 48) becomes (32, 24). For a 16 x 16 object it becomes the middle of the top
             // edge, so (64, 32) becomes (72, 16).
             o["y"] = o["y"].toInt() - o["height"].toInt();
             if (o["height"].toInt() == 16) o["x"] = o["x"].toInt() + 8;
             list[i] = o;
           }
           objects["objects"] = list;
           layers[1] = objects;
           r["layers"] = layers;
         });
       }},
      {"TMX with an offset object layer", tmx,
       [](const LevelBytes& l, MapFiles&) {
         // The layer draws its objects 32 pixels right and 16 down of where
         // they stand; they stand that much up and left of their cells.
         QByteArray map = Replace(ExportedMap(l, TiledFormat::Xml), R"(<objectgroup draworder="index" id="2" name="objects">)",
                                  R"(<objectgroup draworder="index" id="2" name="objects" offsetx="32" offsety="16">)");
         const QString text = QString::fromUtf8(map);
         // The "width" right after x and y limits the match to the placed objects. The pattern
         // takes whole numbers without a sign, which is how the export writes places.
         static const QRegularExpression xy(QStringLiteral(R"x(x="(\d+)" y="(\d+)" width)x"));
         QString out;
         qsizetype last = 0;
         for (const QRegularExpressionMatch& m : xy.globalMatch(text)) {
           // Takes the layer's offset off each place, so that place plus offset gives the old
           // position. An object at x 16 goes to -16, so negative places must be accepted. The
           // offset is two columns and one row exactly, which keeps the objects on the grid and
           // the import free of warnings.
           out += text.mid(last, m.capturedStart() - last) +
                  QStringLiteral("x=\"%1\" y=\"%2\" width").arg(m.captured(1).toInt() - 32).arg(m.captured(2).toInt() - 16);
           last = m.capturedEnd();
         }
         return (out + text.mid(last)).toUtf8();
       }},
  };
}

// Runs each form on both level shapes and expects the level's exact bytes back, without a warning:
// what the import does not know, it must pass over in silence.
TEST(TiledForms, EachFormOfALevelsMapImportsToTheLevel) {
  const test::Bytes image = sample::MakeSampleImage();
  for (const int level : {0, 3}) {  // a horizontal level and a vertical one
    const LevelBytes l = LevelIn(image, level);
    for (const Form& form : Forms()) {
      SCOPED_TRACE(testing::Message() << form.name << ", level " << level + 1);
      // New for each form, so that no form can find a file left by another. `make` fills it, so it
      // has to run before the loader is built from it.
      MapFiles files;
      const QByteArray map = form.make(l, files);
      // The slot is a blank record, not the level's own, so a byte that the import fails to take
      // from the map cannot be filled in from the slot and go unseen.
      const Result<ImportedLevel> r = ImportTiledMap(map, test::MapFileName(form.format), LevelObjectBuffer{}, LoaderOf(files));
      // A refusal ends the whole test here, because the checks below need the value; a mismatch in
      // those is reported and the remaining forms still run.
      ASSERT_TRUE(r.ok()) << test::RefusalOf(r).toStdString();
      EXPECT_EQ(r.value().tiles, l.tiles);
      EXPECT_EQ(r.value().objects, l.objects);
      EXPECT_TRUE(r.value().warnings.isEmpty()) << r.value().warnings.join('\n').toStdString();
    }
  }
}

}  // namespace
}  // namespace trinket::interop
