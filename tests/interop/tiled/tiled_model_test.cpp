// The Tiled model on its own: the gid table, template merging, and maps,
// tileset files, worlds and projects written and read back in both forms,
// including shapes no level has (an 8 x 8 map of patterns, tilesets shared
// through files, group layers).
#include <gtest/gtest.h>

#include "interop/tiled/tiled_model.h"
#include "interop/tiled/tiled_reader.h"
#include "interop/tiled/tiled_writer.h"

namespace trinket::interop {
namespace {

// Checks the model without running an import: GidMapper turns gids into a tileset index and a
// local id, MapObject::withTemplate merges an instance with its template, and the writers and
// readers are run back to back. The round trips build a value in memory, write it to bytes, read
// those bytes and compare chosen fields, for maps and tileset files in both XML and JSON. Each
// test builds its own values, so they share no state and can run in any order.
TilesetRef At(std::int64_t firstGid, const char* name) {
  TilesetRef ref;
  ref.firstGid = firstGid;
  ref.embedded.name = QString::fromLatin1(name);
  return ref;
}

TEST(GidMapper, FindsTheTilesetWithTheLargestFirstGidNotAboveTheGidInAnyOrder) {
  // Listed out of order, with two tilesets sharing a first gid and one
  // that no gid can reach (first gid 0).
  const std::vector<TilesetRef> tilesets{At(300, "c"), At(1, "a"), At(0, "never"), At(257, "b"), At(300, "c2")};
  // Results are indexes into the list as given, not into a sorted order, so "a" stays tileset 1
  // and "b" tileset 3.
  const GidMapper gids(tilesets);
  struct Case {
    std::uint32_t gid;
    std::optional<std::size_t> tileset;
    std::int64_t local;
  };
  // Gid 299 belongs to "b", the largest first gid not above it, giving 299 - 257 = 42. Gid 300
  // moves on to "c" with local 0. Gid 0 finds nothing even though "never" starts at 0, because 0
  // means an empty cell. The last row shows that the highest tileset has no upper end here.
  const Case cases[] = {
      {0, std::nullopt, 0}, {1, 1, 0}, {256, 1, 255}, {257, 3, 0}, {299, 3, 42}, {300, 0, 0}, {0x0FFFFFFF, 0, 0x0FFFFFFF - 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gid);
    const std::optional<GidMapper::Tile> tile = gids.find(c.gid);
    ASSERT_EQ(tile.has_value(), c.tileset.has_value());
    // Both sides are empty at this point, so the case has passed and there is no tile to
    // dereference below.
    if (!tile) continue;
    EXPECT_EQ(tile->tileset, *c.tileset);  // of two equal first gids, the first listed
    EXPECT_EQ(tile->local, c.local);
  }
  // Gid 9 lies below the only first gid, so a nonzero gid can also have no tileset.
  EXPECT_FALSE(GidMapper(std::vector<TilesetRef>{At(10, "x")}).find(9));
}

TEST(GidMapper, HandsOutFirstGidsOneAfterAnotherAndMasksFlags) {
  GidMapper gids;
  // Each append takes a tile count and returns the first gid of the new range, which starts where
  // the previous one ended: 1 + 256 = 257, then 257 + 96 = 353.
  EXPECT_EQ(gids.append(256), 1u);
  EXPECT_EQ(gids.append(96), 257u);
  EXPECT_EQ(gids.append(96), 353u);
  const std::uint32_t flipped = 260u | GidMapper::kFlipHorizontal | GidMapper::kFlipDiagonal;
  EXPECT_EQ(GidMapper::withoutFlags(flipped), 260u);
  EXPECT_EQ(GidMapper::flagsOf(flipped), GidMapper::kFlipHorizontal | GidMapper::kFlipDiagonal);
  // 260 is 0x104, and the two flip bits add 0xA0000000. A gid with flags is shown in hex, where
  // the flags can be read off, and a plain one in decimal.
  EXPECT_EQ(GidMapper::text(flipped), "0xA0000104");
  EXPECT_EQ(GidMapper::text(260), "260");
  const std::optional<GidMapper::Tile> tile = gids.find(260);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->tileset, 1u);
  EXPECT_EQ(tile->local, 3);
}

TEST(MapObject, AnInstanceOverItsTemplateKeepsWhatItSetsAndAddsItsPropertiesLast) {
  ObjectTemplate t;
  t.tileset = At(1, "sprites");
  t.object.name = "Player";
  t.object.type = "character";
  t.object.gid = 20;
  t.object.width = 16;
  t.object.height = 24;
  // "index" is also set by the instance below and must come back as 3, not 0. "note" exists only
  // here and must survive the merge.
  t.object.properties = {{"index", "int", 0, {}}, {"note", "string", "template", {}}};

  MapObject instance;
  instance.templateSource = "player.tx";
  instance.x = 32;
  instance.y = 48;
  instance.height = 16;
  instance.properties = {{"index", "int", 3, {}}};
  const MapObject o = instance.withTemplate(t);
  EXPECT_EQ(o.name, "Player");
  EXPECT_EQ(o.type, "character");
  EXPECT_EQ(o.gid, 20u);
  // The gid came from the template, so it counts in the template's own tileset and not in the
  // map's. The merged object therefore has to carry that tileset along with the flag.
  EXPECT_TRUE(o.tileFromTemplate);
  ASSERT_TRUE(o.templateTileset);
  EXPECT_EQ(o.templateTileset->embedded.name, "sprites");
  EXPECT_EQ(o.width, 16);
  EXPECT_EQ(o.height, 16);  // the instance's own
  EXPECT_EQ(o.x, 32);
  EXPECT_EQ(FindProperty(o.properties, "index")->value.toInt(), 3);
  EXPECT_EQ(FindProperty(o.properties, "note")->value.toString(), "template");

  // An instance with its own tile counts it in the map's tilesets.
  instance.gid = 5;
  // withTemplate returns a merged copy, so the same instance can be merged again after the change
  // to its gid.
  EXPECT_FALSE(instance.withTemplate(t).tileFromTemplate);
  EXPECT_EQ(instance.withTemplate(t).gid, 5u);
}

// An 8 x 8 map of background patterns, naming a tileset file shared with
// other maps, with a group layer and a property of a project's enum type.
TiledMap PatternMap() {
  TiledMap map;
  map.width = 8;
  map.height = 8;
  map.tileWidth = 8;
  map.tileHeight = 8;
  // The layers below use ids 1 and 2, so a reader that worked out the next id from them would give
  // 3. Getting 4 back shows the stored value is kept.
  map.nextLayerId = 4;
  // The line break matters in XML, where a raw newline inside an attribute is read back as a
  // space.
  map.properties = {{"tune", "int", 2, "Tune"}, {"title", "string", "first line\nsecond line", {}}};
  TilesetRef shared;
  shared.firstGid = 1;
  shared.source = "../tilesets/patterns.tsx";
  map.tilesets.push_back(shared);
  Layer cells;
  cells.kind = Layer::Kind::Tile;
  cells.id = 2;
  cells.name = "patterns";
  cells.width = 8;
  cells.height = 8;
  cells.hasData = true;
  // The gids climb from 1 to 190 without repeating, so a lost or swapped cell can't go unnoticed.
  for (std::uint32_t i = 0; i < 64; ++i) cells.gids.push_back(1 + i * 3);
  Layer group;
  group.kind = Layer::Kind::Group;
  group.id = 1;
  group.name = "art";
  group.offsetX = 8;
  // push_back stores a copy, so the cells must be complete before they join the group, and the
  // group before it joins the map.
  group.children.push_back(cells);
  map.layers.push_back(group);
  return map;
}

TEST(TiledModel, AMapOfPatternsWithASharedTilesetFileReadsBackInEveryFormAndEncoding) {
  const TiledMap map = PatternMap();
  for (const TiledFormat format : {TiledFormat::Xml, TiledFormat::Json}) {
    for (const LayerEncoding encoding : {LayerEncoding::Csv, LayerEncoding::Base64Zlib, LayerEncoding::Xml}) {
      // One element per cell is a form only XML has, which leaves five combinations: three for tmx
      // and two for tmj.
      if (format == TiledFormat::Json && encoding == LayerEncoding::Xml) continue;
      SCOPED_TRACE(LayerEncodingName(encoding).toStdString() + (format == TiledFormat::Xml ? " tmx" : " tmj"));
      const QByteArray bytes = WriteMap(map, format, encoding);
      ASSERT_EQ(SniffFormat(bytes), format);
      const TiledMap back = ReadMap(bytes, format);
      EXPECT_EQ(back.width, 8);
      EXPECT_EQ(back.tileWidth, 8);
      EXPECT_EQ(back.nextLayerId, 4);
      ASSERT_EQ(back.tilesets.size(), 1u);
      // ReadMap gets only the map's bytes, so the shared tileset comes back as its path and first
      // gid.
      EXPECT_EQ(back.tilesets[0].source, "../tilesets/patterns.tsx");
      EXPECT_EQ(back.tilesets[0].firstGid, 1);
      ASSERT_EQ(back.properties.size(), 2u);
      EXPECT_EQ(back.properties[0].propertyType, "Tune");
      EXPECT_EQ(back.properties[0].value.toInt(), 2);
      EXPECT_EQ(back.properties[1].value.toString(), "first line\nsecond line");
      ASSERT_EQ(back.layers.size(), 1u);
      ASSERT_EQ(back.layers[0].kind, Layer::Kind::Group);
      EXPECT_EQ(back.layers[0].offsetX, 8);
      ASSERT_EQ(back.layers[0].children.size(), 1u);
      const Layer& cells = back.layers[0].children[0];
      EXPECT_EQ(cells.name, "patterns");
      EXPECT_EQ(cells.width, 8);
      EXPECT_TRUE(cells.hasData);
      // The cells as written: decoded already, or as text in the encoding.
      if (!cells.dataIsText) {
        EXPECT_EQ(cells.gids, map.layers[0].children[0].gids);
      } else {
        // The reader may leave the cells encoded. Here it only matters that the text arrived,
        // since the layer data tests cover decoding it.
        EXPECT_FALSE(cells.dataText.trimmed().isEmpty());
      }
    }
  }
}

TEST(TiledModel, TilesetFilesWorldsAndProjectsReadBackWhatWasWritten) {
  Tileset patterns;
  patterns.name = "patterns";
  patterns.tileWidth = 8;
  patterns.tileHeight = 8;
  patterns.tileCount = 256;
  patterns.columns = 16;
  // The numbers agree with each other: 128 / 8 gives 16 columns, and 16 rows of them make the 256
  // tiles.
  patterns.image = {"patterns.png", 128, 128};
  for (const TiledFormat format : {TiledFormat::Xml, TiledFormat::Json}) {
    const Tileset back = ReadTilesetFile(WriteTilesetFile(patterns, format), format);
    EXPECT_EQ(back.name, "patterns");
    EXPECT_EQ(back.tileWidth, 8);
    EXPECT_EQ(back.tileCount, 256);
    EXPECT_EQ(back.columns, 16);
    EXPECT_EQ(back.image.source, "patterns.png");
    EXPECT_EQ(back.image.width, 128);
  }

  World world;
  // Each entry is a file name, then x, y, width and height. The second map starts at x 512, the
  // right edge of the first.
  world.maps = {{"levels/level-01.tmx", 0, 0, 512, 240}, {"levels/level-02.tmx", 512, 0, 256, 480}};
  const World worldBack = ReadWorld(WriteWorld(world));
  ASSERT_EQ(worldBack.maps.size(), 2u);
  EXPECT_EQ(worldBack.maps[1].fileName, "levels/level-02.tmx");
  EXPECT_EQ(worldBack.maps[1].x, 512);
  EXPECT_EQ(worldBack.maps[1].height, 480);

  Project project;
  project.propertyTypes.push_back({1, "Tune", true, {"Tune 1", "Tune 2", "Tune 3"}, false});
  const Project projectBack = ReadProject(WriteProject(project));
  // The test sets no folders on the project, yet the one read back names the current folder.
  EXPECT_EQ(projectBack.folders, QStringList{"."});
  ASSERT_EQ(projectBack.propertyTypes.size(), 1u);
  EXPECT_EQ(projectBack.propertyTypes[0].name, "Tune");
  EXPECT_TRUE(projectBack.propertyTypes[0].storedAsInt);
  EXPECT_EQ(projectBack.propertyTypes[0].values.size(), 3);
}

}  // namespace
}  // namespace trinket::interop
