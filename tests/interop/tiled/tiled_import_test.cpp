// The map of a level and the import of a map, in process: export then import
// is the identity for every level, encoding and format; what a user changes
// in Tiled arrives in the level's bytes; and every map that cannot be a
// level is refused with where and why.
#include "interop/tiled/tiled_import.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "interop/tiled/tiled_cases.h"
#include "rom/object_table.h"
#include "sample_image.h"
#include "support/hostile_levels.h"
#include "support/import_refusal.h"

namespace trinket::interop {
namespace {

using test::EditJson;
using test::EditJsonObject;
using test::ExportedMap;
using test::LevelBytes;
using test::LevelIn;
using test::LoaderOf;
using test::MapFiles;
using test::Replace;
using test::RemoveProperty;
using test::ReplaceRegex;
using test::SetProperty;

Result<ImportedLevel> Import(const QByteArray& map, const LevelObjectBuffer& slot, TiledFormat format = TiledFormat::Xml,
                    const MapFiles& files = {}) {
  return ImportTiledMap(map, test::MapFileName(format), slot, LoaderOf(files));
}

struct Encoded {
  TiledFormat format;
  LayerEncoding encoding;
};
constexpr Encoded kEveryForm[] = {
    {TiledFormat::Xml, LayerEncoding::Xml},        {TiledFormat::Xml, LayerEncoding::Csv},
    {TiledFormat::Xml, LayerEncoding::Base64},     {TiledFormat::Xml, LayerEncoding::Base64Zlib},
    {TiledFormat::Xml, LayerEncoding::Base64Gzip}, {TiledFormat::Xml, LayerEncoding::Base64Zstd},
    {TiledFormat::Json, LayerEncoding::Csv},       {TiledFormat::Json, LayerEncoding::Base64},
    {TiledFormat::Json, LayerEncoding::Base64Zlib}, {TiledFormat::Json, LayerEncoding::Base64Gzip},
    {TiledFormat::Json, LayerEncoding::Base64Zstd},
};

std::string Hex(const LevelObjectBuffer& record) {
  std::string s;
  for (const std::uint8_t b : record) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X ", b);
    s += t;
  }
  return s;
}

void ExpectLevel(const Result<ImportedLevel>& r, const LevelBytes& expected) {
  ASSERT_TRUE(r.ok()) << test::RefusalOf(r).toStdString();
  EXPECT_EQ(r.value().tiles, expected.tiles);
  EXPECT_EQ(Hex(r.value().objects), Hex(expected.objects));
  EXPECT_TRUE(r.value().warnings.isEmpty()) << r.value().warnings.join('\n').toStdString();
}

class EveryLevel : public ::testing::TestWithParam<const char*> {
 protected:
  test::Bytes image() const {
    return std::string(GetParam()) == "hostile" ? test::HostileLevelsImage() : sample::MakeSampleImage({0x5EED});
  }
};

TEST_P(EveryLevel, ExportThenImportIsTheIdentityInEveryFormAndIntoEverySlot) {
  const test::Bytes bytes = image();
  for (int level = 0; level < kLevelCount; ++level) {
    const LevelBytes l = LevelIn(bytes, level);
    // Into its own slot, and into the next level's: the map carries the
    // whole record, so the slot's own bytes do not matter.
    const LevelObjectBuffer otherSlot = LevelIn(bytes, (level + 1) % kLevelCount).objects;
    for (const Encoded& e : kEveryForm) {
      SCOPED_TRACE(testing::Message() << "level " << level + 1 << ", "
                                      << (e.format == TiledFormat::Xml ? "TMX " : "JSON ")
                                      << LayerEncodingName(e.encoding).toStdString());
      const QByteArray map = ExportedMap(l, e.format, e.encoding);
      ExpectLevel(Import(map, l.objects, e.format), l);
      ExpectLevel(Import(map, otherSlot, e.format), l);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, EveryLevel, ::testing::Values("sample", "hostile"));

TEST(TiledExport, TheMapCarriesEveryByteWhereTiledShowsIt) {
  // Level 6 of the hostile image: vertical with orientation byte 248, tune
  // 0, objects in every kind of place, items of hidden and unknown types.
  const LevelBytes l = LevelIn(test::HostileLevelsImage(), 6);
  ASSERT_EQ(l.objects[0], 248);
  ASSERT_EQ(l.objects[1], 0);
  const QJsonObject root = QJsonDocument::fromJson(ExportedMap(l, TiledFormat::Json)).object();
  EXPECT_EQ(root["width"].toInt(), 16);
  EXPECT_EQ(root["height"].toInt(), 30);
  EXPECT_EQ(root["infinite"].toBool(true), false);
  EXPECT_EQ(root["orientation"].toString(), "orthogonal");
  const QJsonArray props = root["properties"].toArray();
  ASSERT_EQ(props.size(), 3);
  EXPECT_EQ(props[0].toObject(), (QJsonObject{{"name", "orientation"}, {"type", "int"}, {"value", l.objects[0]}}));
  EXPECT_EQ(props[1].toObject()["name"].toString(), "record");
  EXPECT_EQ(props[1].toObject()["value"].toString().toStdString() + " ", Hex(l.objects));
  EXPECT_EQ(props[2].toObject(), (QJsonObject{{"name", "tune"}, {"type", "int"}, {"value", l.objects[1]}}));

  const QJsonArray layers = root["layers"].toArray();
  ASSERT_EQ(layers.size(), 2);
  EXPECT_EQ(layers[0].toObject()["name"].toString(), "map");
  const QJsonArray data = layers[0].toObject()["data"].toArray();
  ASSERT_EQ(data.size(), 480);
  for (int i = 0; i < 480; ++i) EXPECT_EQ(data[i].toInteger(), 1 + l.tiles[static_cast<std::size_t>(i)]);

  const QJsonObject objects = layers[1].toObject();
  EXPECT_EQ(objects["name"].toString(), "objects");
  EXPECT_EQ(objects["draworder"].toString(), "index");
  int expectedIndex = 0;
  for (const QJsonValue v : objects["objects"].toArray()) {
    const QJsonObject o = v.toObject();
    const int index = o["properties"].toArray()[0].toObject()["value"].toInt();
    // In list order, absent ones left out.
    while (expectedIndex < kObjectCount && l.objects[kObjectTable[expectedIndex].offset] == 0 &&
           l.objects[kObjectTable[expectedIndex].offset + 1] == 0) {
      ++expectedIndex;
    }
    ASSERT_LT(expectedIndex, kObjectCount) << "the layer holds more objects than are placed";
    ASSERT_EQ(index, expectedIndex);
    ++expectedIndex;
    const ObjectEntry& e = kObjectTable[index];
    const int column = l.objects[e.offset];
    const int row = l.objects[e.offset + 1];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(o["name"].toString(), e.name);
    EXPECT_EQ(o["x"].toInt(), 16 * column);
    EXPECT_EQ(o["y"].toInt(), 16 * row + 16);  // the bottom edge of its cell
    EXPECT_EQ(o["width"].toInt(), 16);
    if (e.group == ObjectGroup::Character) {
      EXPECT_EQ(o["height"].toInt(), 24);
      EXPECT_EQ(o["gid"].toInteger(), kSpritesFirstGid + e.sprite);
    } else {
      EXPECT_EQ(o["height"].toInt(), 16);
    }
    if (IsItem(index)) {
      const int type = l.objects[ItemTypeOffset(index)];
      EXPECT_EQ(o["visible"].toBool(), ItemTypeIsDrawn(type));
      EXPECT_EQ(o["gid"].toInteger(), kSpriteTopsFirstGid + ItemPreviewSprite(type));
      const QJsonArray p = o["properties"].toArray();
      EXPECT_EQ(p[1].toObject(), (QJsonObject{{"name", "item_extra"}, {"type", "int"}, {"value", l.objects[ItemExtraOffset(index)]}}));
      EXPECT_EQ(p[2].toObject(), (QJsonObject{{"name", "item_type"}, {"type", "int"}, {"value", type}}));
    } else {
      EXPECT_TRUE(o["visible"].toBool());
    }
  }
}

LevelBytes SampleLevel(int level) { return LevelIn(sample::MakeSampleImage(), level); }

// The orientation property and the map's size say the same, or the map is
// refused naming both (a property changed in Tiled without the size, or the
// size without the property, would otherwise be dropped or scramble the
// rows). Without the property the size decides.
TEST(TiledImport, TheOrientationAndTheSizeAgreeOrTheMapIsRefusedNamingBoth) {
  constexpr int kRefused = -1;
  struct Case {
    bool vertical;
    std::optional<int> property;  // absent: from the record
    int recordByte;
    int expected;
  };
  const Case cases[] = {
      {false, 0, 0, 0},  {false, 1, 1, kRefused},  {false, 7, 0, kRefused}, {false, std::nullopt, 5, 0},
      {true, 0, 0, kRefused}, {true, 1, 0, 1},   {true, 7, 0, 7},      {true, 255, 1, 255},
      {true, std::nullopt, 9, 9}, {true, std::nullopt, 0, 1},
  };
  const LevelBytes horizontal = SampleLevel(0);
  ASSERT_EQ(horizontal.objects[0], 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.vertical ? "16 x 30" : "32 x 15") << ", property "
                                    << (c.property ? std::to_string(*c.property) : "none") << ", record "
                                    << c.recordByte);
    LevelBytes l = horizontal;
    l.objects[0] = static_cast<std::uint8_t>(c.recordByte);
    const QByteArray map = EditJson(ExportedMap(l, TiledFormat::Json), [&](QJsonObject& r) {
      // The map and its tile layer at the size of the orientation the case asks for.
      const int width = c.vertical ? 16 : 32;
      const int height = c.vertical ? 30 : 15;
      r["width"] = width;
      r["height"] = height;
      QJsonArray layers = r["layers"].toArray();
      QJsonObject m = layers[0].toObject();
      m["width"] = width;
      m["height"] = height;
      layers[0] = m;
      r["layers"] = layers;
      if (c.property) {
        SetProperty(r, "orientation", *c.property);
      } else {
        RemoveProperty(r, "orientation");
      }
    });
    const Result<ImportedLevel> r = Import(map, horizontal.objects, TiledFormat::Json);
    if (c.expected == kRefused) {
      ASSERT_FALSE(r.ok());
      const std::string says = std::string("map properties: property \"orientation\" is ") +
                               std::to_string(*c.property) + (c.vertical ? " (horizontal)" : " (vertical)") +
                               ", but the map is " + (c.vertical ? "16 x 30" : "32 x 15") + " tiles, the size of a " +
                               (c.vertical ? "vertical" : "horizontal") + " level";
      EXPECT_NE(test::RefusalOf(r).toStdString().find(says), std::string::npos) << test::RefusalOf(r).toStdString();
      continue;
    }
    ASSERT_TRUE(r.ok()) << test::RefusalOf(r).toStdString();
    EXPECT_EQ(r.value().objects[0], c.expected);
    EXPECT_EQ(r.value().tiles, l.tiles);  // the same 480 cells, read into other rows
  }
}

TEST(TiledImport, WithoutARecordTheSlotsOwnBytesAreTheStart) {
  // A map made in Tiled from scratch, or one whose record was deleted: what
  // no object and no property carries comes from the slot.
  const LevelBytes a = SampleLevel(0);
  const LevelBytes b = SampleLevel(4);
  const QByteArray map = EditJson(ExportedMap(a, TiledFormat::Json), [](QJsonObject& r) {
    RemoveProperty(r, "record");
    RemoveProperty(r, "tune");
    // Items 2 and 4 deleted in Tiled.
    QJsonArray layers = r["layers"].toArray();
    QJsonObject objects = layers[1].toObject();
    QJsonArray list = objects["objects"].toArray();
    list.removeAt(14);
    list.removeAt(12);
    objects["objects"] = list;
    layers[1] = objects;
    r["layers"] = layers;
  });
  const Result<ImportedLevel> r = Import(map, b.objects, TiledFormat::Json);
  ASSERT_TRUE(r.ok()) << test::RefusalOf(r).toStdString();
  LevelObjectBuffer expected = a.objects;
  expected[kTuneByte] = b.objects[kTuneByte];
  for (const int item : {17, 19}) {
    const int o = kObjectTable[item].offset;
    expected[o] = 0;
    expected[o + 1] = 0;
    expected[o + 2] = b.objects[o + 2];  // the type and fourth byte nothing carried
    expected[o + 3] = b.objects[o + 3];
  }
  for (int k = 11; k < 16; ++k) {  // absent in A: column and row 0 either way
    expected[kObjectTable[k].offset] = 0;
    expected[kObjectTable[k].offset + 1] = 0;
  }
  EXPECT_EQ(Hex(r.value().objects), Hex(expected));
}

TEST(TiledImport, ADeletedObjectBecomesAbsentAndKeepsItsOtherBytes) {
  const LevelBytes l = SampleLevel(0);
  // Misc. Item 3 (index 18) and the Player deleted.
  const QByteArray tmx = ReplaceRegex(ReplaceRegex(ExportedMap(l, TiledFormat::Xml),
                                                   R"(  <object id="19" .*?</object>\n)", ""),
                                      R"(  <object id="1" .*?</object>\n)", "");
  const Result<ImportedLevel> r = Import(tmx, l.objects);
  ASSERT_TRUE(r.ok()) << test::RefusalOf(r).toStdString();
  LevelObjectBuffer expected = l.objects;
  expected[2] = expected[3] = 0;
  expected[42] = expected[43] = 0;  // type and fourth byte at 44, 45 stay
  EXPECT_EQ(Hex(r.value().objects), Hex(expected));
}

TEST(TiledImport, WithoutAnObjectLayerTheObjectsStayAsTheRecordHasThem) {
  const LevelBytes l = SampleLevel(2);
  const QByteArray tmx = ReplaceRegex(ExportedMap(l, TiledFormat::Xml), R"( <objectgroup .*</objectgroup>\n)", "");
  ExpectLevel(Import(tmx, l.objects), l);
}

TEST(TiledImport, AMovedObjectGoesToTheCellUnderTheMiddleOfItsPicture) {
  struct Case {
    int index;  // in the object list
    double x, y;
    int column, row;
    bool offGrid;
  };
  // Characters are drawn 24 pixels tall from 8 pixels above their cell;
  // collectibles and items cover their cell. A tile object stands on its
  // bottom-left corner. On the grid its picture's corner names the cell; off
  // it, the cell under the middle of the picture, where Tiled shows it.
  const Case cases[] = {
      {0, 32, 48, 2, 2, false},        // Player: top-left (32, 24), cell 2 x 2
      {0, 0, 16, 0, 0, false},         // into the top-left cell: absent
      {0, 33.5, 48, 2, 2, true},       // a free drag: middle (41.5, 36)
      {0, 47.99, 63.99, 3, 3, true},   // middle (55.99, 51.99)
      {0, 48, 47.5, 3, 2, true},       // top-left at y 23.5, middle at y 35.5: row 2
      {0, 40, 40, 3, 1, true},         // top-left (40, 16), middle (48, 28)
      {0, 16, 16, 1, 0, false},        // row 0: the top 8 rows hang outside the map
      {0, 4080, 4096, 255, 255, false},
      {8, 64, 32, 4, 1, false},        // Trinket 1: top-left (64, 16)
      {8, 64.25, 31.75, 4, 1, true},   // middle (72.25, 23.75)
      {8, 56, 20, 4, 0, true},         // middle (64, 12)
      {8, 511, 240, 32, 14, true},     // middle (519, 232): past the map's right edge
      {16, 4080, 4096, 255, 255, false},  // Misc. Item 1, far outside the map
      {16, 16 * 40, 16 * 20, 40, 19, false},
  };
  const LevelBytes l = SampleLevel(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << kObjectTable[c.index].name << " to " << c.x << ", " << c.y);
    // The layer's objects in export order: 0..10, then 16..19.
    const int position = c.index < 16 ? c.index : 11 + (c.index - 16);
    const QByteArray map = EditJson(ExportedMap(l, TiledFormat::Json), [&](QJsonObject& r) {
      EditJsonObject(r, 1, position, [&](QJsonObject& o) {
        o["x"] = c.x;
        o["y"] = c.y;
      });
    });
    const Result<ImportedLevel> r = Import(map, l.objects, TiledFormat::Json);
    ASSERT_TRUE(r.ok()) << test::RefusalOf(r).toStdString();
    const int offset = kObjectTable[c.index].offset;
    EXPECT_EQ(r.value().objects[offset], c.column);
    EXPECT_EQ(r.value().objects[offset + 1], c.row);
    // Nothing else moved.
    LevelObjectBuffer rest = r.value().objects;
    rest[offset] = l.objects[offset];
    rest[offset + 1] = l.objects[offset + 1];
    EXPECT_EQ(Hex(rest), Hex(l.objects));
    if (c.offGrid) {
      ASSERT_EQ(r.value().warnings.size(), 1);
      EXPECT_EQ(r.value().warnings[0].toStdString(),
                "level.tmj: object \"" + std::string(kObjectTable[c.index].name) + "\" (id " +
                    std::to_string(c.index + 1) + ") at x " + QString::number(c.x).toStdString() + ", y " +
                    QString::number(c.y).toStdString() + " is off the 16-pixel grid: placed in cell " +
                    std::to_string(c.column) + " x " + std::to_string(c.row));
    } else {
      EXPECT_TRUE(r.value().warnings.isEmpty()) << r.value().warnings.join('\n').toStdString();
    }
  }
}

TEST(TiledImport, AnItemsTypeAndFourthByteComeFromItsProperties) {
  const LevelBytes l = SampleLevel(0);
  const QByteArray map = EditJson(ExportedMap(l, TiledFormat::Json), [&](QJsonObject& r) {
    EditJsonObject(r, 1, 11, [](QJsonObject& o) {  // Misc. Item 1
      SetProperty(o, "item_type", 9);
      SetProperty(o, "item_extra", 255);
    });
    EditJsonObject(r, 1, 12, [](QJsonObject& o) {  // Misc. Item 2: written as Tiled 1.8 does for a string
      SetProperty(o, "item_type", "200");
      RemoveProperty(o, "item_extra");             // keeps the byte of the record
    });
    SetProperty(r, "tune", 2);
  });
  const Result<ImportedLevel> r = Import(map, l.objects, TiledFormat::Json);
  ASSERT_TRUE(r.ok()) << test::RefusalOf(r).toStdString();
  LevelObjectBuffer expected = l.objects;
  expected[36] = 9;
  expected[37] = 255;
  expected[40] = 200;
  expected[kTuneByte] = 2;
  EXPECT_EQ(Hex(r.value().objects), Hex(expected));
}

TEST(TiledImport, EveryRefusedMapIsRefusedWithWhereAndWhy) {
  const LevelBytes l = SampleLevel(0);
  for (const test::MapCase& c : test::RefusedMaps(l)) {
    SCOPED_TRACE(c.name);
    const Result<ImportedLevel> r = Import(c.map, l.objects, c.format, c.files);
    ASSERT_FALSE(r.ok());
    const std::string prefix = test::MapFileName(c.format).toStdString() + ": ";
    EXPECT_EQ(test::RefusalOf(r).toStdString().rfind(prefix, 0), 0u) << test::RefusalOf(r).toStdString();
    EXPECT_NE(test::RefusalOf(r).toStdString().find(c.says), std::string::npos) << test::RefusalOf(r).toStdString();
  }
}

}  // namespace
}  // namespace trinket::interop
