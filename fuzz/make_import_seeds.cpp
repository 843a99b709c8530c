// make_import_seeds <folder>: writes the seed corpus of the import target
// into <folder>/import: maps exported from the sample image and from one with
// hostile records, of horizontal and vertical levels, in both formats and
// every layer encoding, and maps that name the external tilesets and
// templates of import_files.h, or hold group and other layers; and into
// <folder>/game_import worlds over the sample's project tree.
#include <QRegularExpression>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_tree_files.h"
#include "import_files.h"
#include "interop/tiled/tiled_map.h"
#include "rom/level_records.h"
#include "sample_image.h"
#include "seed_folder.h"

namespace trinket::fuzz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The two raw buffers a map is written from. Both start zeroed, and LevelOf fills them whole.
struct Level {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
};

// Levels count from 0 here while seed names count from 1, so "level-4-vertical" is LevelOf(sample,
// 3). The image must hold both ranges in full, since copy_n checks no bounds.
Level LevelOf(const Bytes& image, int level) {
  Level l;
  std::copy_n(image.begin() + TileMapOffset(level), kLevelTileCount, l.tiles.begin());
  std::copy_n(image.begin() + ObjectRecordOffset(level), kLevelObjectBytes, l.objects.begin());
  return l;
}

// Orientation 200, tune 9, item types beyond the list, objects at the far
// corner and past the map's edge.
Level Hostile(Level l) {
  l.objects[0] = 200;
  l.objects[1] = 9;
  // o takes 2, 6, 10 and 14, so four byte pairs become 255, 255 and the two bytes after each pair
  // keep the level's own values.
  for (int o = 2; o < 18; o += 4) {
    l.objects[o] = 255;
    l.objects[o + 1] = 255;
  }
  // Writes 6, 86, 166 and 246 at offsets 36, 40, 44 and 48. The largest still fits a byte, so the
  // cast cuts nothing off; a fifth step would wrap.
  for (int item = 0; item < 4; ++item) l.objects[36 + 4 * item] = static_cast<std::uint8_t>(6 + 80 * item);
  l.objects[18] = 40;
  l.objects[19] = 0;
  return l;
}

// The tileset image names are derived from one fixed file name, even for JSON maps, so seeds of
// one level differ only in format and encoding.
QByteArray Map(const Level& l, interop::TiledFormat format, interop::LayerEncoding encoding) {
  return interop::WriteTiledMap(l.tiles, l.objects, format, encoding, interop::TilesetImageNamesFor("level.tmx"));
}

// Replaces every match, not just the first, and `to` may refer to captures as \1. Dots also match
// line breaks, so a pattern can span a whole element.
QByteArray Edited(const QByteArray& map, const QString& pattern, const QString& to) {
  QString text = QString::fromUtf8(map);
  const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
  // Without this check, a change in the writer's output would leave a seed silently unedited under
  // a name that promises an edit.
  if (!re.match(text).hasMatch()) throw std::runtime_error("no match for " + pattern.toStdString());
  return text.replace(re, to).toUtf8();
}

}  // namespace
}  // namespace trinket::fuzz

int main(int argc, char** argv) {
  using namespace trinket;
  using namespace trinket::fuzz;
  using interop::LayerEncoding;
  using interop::TiledFormat;
  if (argc != 2) {
    std::cerr << "usage: make_import_seeds <folder>\n";
    return 2;
  }
  try {
    SeedFolder seeds(fs::path(argv[1]) / "import");
    const Bytes sample = sample::MakeSampleImage();
    const Bytes other = sample::MakeSampleImage(sample::SampleOptions{3});
    const std::vector<std::pair<std::string, Level>> levels{
        {"level-1", LevelOf(sample, 0)},
        {"level-4-vertical", LevelOf(sample, 3)},
        {"seed-3-level-21", LevelOf(other, 20)},
        {"hostile-level-64", Hostile(LevelOf(sample, 63))},
    };
    const std::pair<LayerEncoding, const char*> encodings[] = {
        {LayerEncoding::Xml, "xml"},   {LayerEncoding::Csv, "csv"},   {LayerEncoding::Base64, "base64"},
        {LayerEncoding::Base64Zlib, "zlib"}, {LayerEncoding::Base64Gzip, "gzip"}, {LayerEncoding::Base64Zstd, "zstd"},
    };
    for (const auto& [name, level] : levels) {
      for (const auto& [encoding, encodingName] : encodings) {
        seeds.add(name + "-" + encodingName + ".tmx", Map(level, TiledFormat::Xml, encoding));
        if (encoding != LayerEncoding::Xml) {
          seeds.add(name + "-" + encodingName + ".tmj", Map(level, TiledFormat::Json, encoding));
        }
      }
    }

    const Level& first = levels.front().second;
    const QByteArray tmx = Map(first, TiledFormat::Xml, LayerEncoding::Csv);
    const QByteArray json = Map(first, TiledFormat::Json, LayerEncoding::Csv);
    seeds.add("external-tilesets.tmx",
              Edited(Edited(tmx, R"(<tileset firstgid="1" name="map tiles".*?</tileset>)",
                            R"(<tileset firstgid="1" source="tilesets/tiles.tsx"/>)"),
                     R"(<tileset firstgid="257" name="sprites 16x24".*?</tileset>)",
                     R"(<tileset firstgid="257" source="tilesets/sprites.tsj"/>)"));
    seeds.add("template-player.tmx",
              Edited(tmx, R"x(<object id="1" name="Player" type="character" gid="\d+"( x="\d+" y="\d+").*?</object>)x",
                     R"x(<object id="1" template="templates/player.tx"\1/>)x"));
    seeds.add("template-item.tmj",
              Edited(json, R"x(\{\s*"gid": \d+,\s*"height": 16,\s*"id": 17,.*?"y": (\d+)\s*\})x",
                     R"x({ "id": 17, "template": "templates/item.tj", "x": 128, "y": \1 })x"));
    seeds.add("groups-and-other-layers.tmx",
              Edited(tmx, R"((<objectgroup .*</objectgroup>))",
                     " <imagelayer id=\"5\" name=\"sky\"><image source=\"sky.png\"/></imagelayer>\n"
                     " <group id=\"3\" name=\"g\" offsetx=\"16\">\n  <objectgroup id=\"4\" name=\"notes\">"
                     "<object id=\"90\" x=\"1.5\" y=\"2\"><ellipse/></object></objectgroup>\n  \\1\n </group>"));
    seeds.add("no-record-no-objects.tmj",
              Edited(Edited(json, R"x(\{\s*"name": "record",.*?\},)x", ""),
                     R"x(,\s*\{\s*"draworder".*?"type": "objectgroup",.*?\}\s*\],)x", "],"));

    // Where the map came from, and what the reader must refuse early: a
    // document type with entities, groups nested past the limit.
    seeds.add("origin.tmj", interop::WriteTiledMap(first.tiles, first.objects, TiledFormat::Json, LayerEncoding::Csv,
                                                   interop::TilesetImageNamesFor("level.tmx"),
                                                   interop::MapOrigin{7, 0x1234ABCDu}));
    seeds.add("doctype.tmx", Edited(tmx, R"(<map )",
                                    "<!DOCTYPE map [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>\n<map "));
    QByteArray nested;
    for (int i = 0; i < 70; ++i) nested += "<group id=\"" + QByteArray::number(10 + i) + "\">";
    for (int i = 0; i < 70; ++i) nested += "</group>";
    seeds.add("nested-groups.tmx", Edited(tmx, R"(</map>)", QString::fromLatin1(nested) + "</map>"));

    std::cout << seeds.count() << " import seeds in " << argv[1] << "/import\n";

    // The tree-import target: worlds over the sample's tree, some with a map
    // of their own after a NUL byte.
    SeedFolder trees(fs::path(argv[1]) / "game_import");
    const std::map<QString, QByteArray> tree = TreeFilesOf(sample);
    const QByteArray world = tree.at(interop::kWorldFileName);
    trees.add("world", world);
    trees.add("world-few-levels", Edited(world, R"x(\{\s*"fileName": "levels/level-0[2-9].tmx".*?\},)x", ""));
    trees.add("world-level-twice", Edited(world, R"x("levels/level-02.tmx")x", R"x("levels/level-01.tmx")x"));
    trees.add("world-not-a-level", Edited(world, R"x("levels/level-03.tmx")x", R"x("levels/notes.tmx")x"));
    trees.add("world-missing-map", Edited(world, R"x("levels/level-04.tmx")x", R"x("gone/level-04.tmx")x"));
    QByteArray withMap = world + '\0' + Map(Hostile(LevelOf(sample, 10)), TiledFormat::Xml, LayerEncoding::Csv);
    trees.add("world-and-hostile-map", withMap);
    withMap = world + '\0' + Map(LevelOf(other, 5), TiledFormat::Json, LayerEncoding::Base64Zlib);
    trees.add("world-and-json-map", withMap);
    // Worlds at and past their bounds: more entries than a world may name,
    // a flood of entries of one bad kind, a key given twice, maps outside
    // the tree.
    QByteArray flood = "{\"maps\": [";
    for (int i = 0; i < 5000; ++i) flood += i == 0 ? "{}" : ",{}";
    trees.add("world-too-many-entries", flood + "]}");
    QByteArray bad = "{\"maps\": [";
    for (int i = 0; i < 300; ++i) bad += (i == 0 ? "" : ",") + QByteArray("{\"fileName\":\"levels/map") + QByteArray::number(i) + ".tmx\"}";
    trees.add("world-bad-entries", bad + "]}");
    trees.add("world-key-twice", Edited(world, R"x("onlyShowAdjacentMaps")x", R"x("maps": [], "onlyShowAdjacentMaps")x"));
    trees.add("world-map-outside", Edited(world, R"x("levels/level-05.tmx")x", R"x("../../outside/level-05.tmx")x"));
    // Maps that say where they belong: level 10's map in another slot, and
    // an orientation changed without the size.
    interop::LevelData tenth;
    tenth.level = 9;
    const Level tenthBytes = LevelOf(sample, 9);
    tenth.tiles = tenthBytes.tiles;
    tenth.objects = tenthBytes.objects;
    tenth.imageCrc = 0x1234ABCDu;
    trees.add("world-and-map-of-another-level", world + '\0' + interop::WriteTreeLevelMap(tenth));
    trees.add("world-and-map-orientation-changed",
              world + '\0' + Edited(tree.at(interop::LevelMapPath(0)), R"x(propertytype="Orientation" value="0")x",
                                   R"x(propertytype="Orientation" value="1")x"));
    std::cout << trees.count() << " tree seeds in " << argv[1] << "/game_import\n";
  } catch (const std::exception& e) {
    std::cerr << "make_import_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
