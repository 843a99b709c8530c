// What a hostile map may not do to the import: expand entities, nest
// without end, fill the byte limit with parts a level never has, read one
// big file through many names, or carry terminal escapes and megabytes of
// name into a message. Each is refused with a short, clean message; maps
// well within the limits still import.
#include <gtest/gtest.h>

#include "interop/shown_text.h"
#include "interop/tiled/tiled_cases.h"
#include "interop/tiled/tiled_flood_maps.h"
#include "interop/tiled/tiled_import.h"
#include "sample_image.h"
#include "support/hostile_levels.h"
#include "support/import_refusal.h"

namespace trinket::interop {
namespace {

// A refusal a terminal may show as it is: no control characters, short.
void ExpectCleanRefusal(const Result<ImportedLevel>& r, const std::string& part) {
  ASSERT_FALSE(r.ok());
  EXPECT_NE(test::RefusalOf(r).toStdString().find(part), std::string::npos) << test::RefusalOf(r).toStdString();
  EXPECT_LT(test::RefusalOf(r).size(), 400) << test::RefusalOf(r).left(400).toStdString();
  for (const QChar c : test::RefusalOf(r)) EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x7F) << test::RefusalOf(r).toStdString();
}

TEST(TiledLimits, FloodedEntityAndNestedMapsAreRefusedWithAShortCleanMessage) {
  for (const test::FloodCase& c : test::FloodCases()) {
    SCOPED_TRACE(c.name);
    const QByteArray map = c.map();
    const bool json = map.startsWith('{');
    const Result<ImportedLevel> r =
        ImportTiledMap(map, json ? QStringLiteral("flood.tmj") : QStringLiteral("flood.tmx"), LevelObjectBuffer{}, {});
    ExpectCleanRefusal(r, c.refusal);
  }
}

TEST(TiledLimits, OneFileThroughManyNamesCountsEveryReadAgainstOneBudget) {
  // 3 MiB of tileset through 8 names is 24 MiB read: past the 16 MiB the
  // map and its files may hold together, wherever they come from.
  const QByteArray tileset = test::BigTileset(qsizetype{3} << 20);
  const Result<ImportedLevel> r = ImportTiledMap(test::ManyNamesMap(8), "many.tmx", LevelObjectBuffer{}, test::ManyNamesLoader(tileset));
  ExpectCleanRefusal(r, "more than 16 MiB together");

  // A small one through as many names is read, and the map imports.
  const Result<ImportedLevel> small =
      ImportTiledMap(test::ManyNamesMap(8), "many.tmx", LevelObjectBuffer{}, test::ManyNamesLoader(test::BigTileset(2000)));
  ASSERT_TRUE(small.ok()) << test::RefusalOf(small).toStdString();
  EXPECT_EQ(small.value().tiles[0], 0);
}

TEST(TiledLimits, ALevelsMapWithManyLayersAndPropertiesOfItsOwnStillImports) {
  const test::LevelBytes level = test::LevelIn(sample::MakeSampleImage(), 4);
  QByteArray map = test::ExportedMap(level, TiledFormat::Xml);
  QByteArray notes;
  for (int i = 0; i < 1000; ++i) {
    notes += " <objectgroup id=\"" + QByteArray::number(10 + i) + "\" name=\"notes\"><properties>"
             "<property name=\"n\" value=\"" + QByteArray::number(i) + "\"/></properties></objectgroup>\n";
  }
  map = test::Replace(map, "</map>", notes + "</map>");
  const Result<ImportedLevel> r = ImportTiledMap(map, "level.tmx", LevelObjectBuffer{}, {});
  ASSERT_TRUE(r.ok()) << test::RefusalOf(r).toStdString();
  EXPECT_EQ(r.value().tiles, level.tiles);
  EXPECT_EQ(r.value().objects, level.objects);
}

TEST(ShownText, EscapesWhatATerminalActsOnAndShortensLongText) {
  struct Case {
    QString text;
    int max;
    QString shown;
  };
  const Case cases[] = {
      {"plain name", 60, "plain name"},
      {QString::fromUtf8("tab\there\nnew\r"), 60, "tab\\there\\nnew\\r"},
      {QString::fromUtf8("\x1B]0;title\x07"), 60, "\\x1B]0;title\\x07"},
      {QString::fromUtf8("del\x7F c1\xC2\x9B"), 60, "del\\x7F c1\\x9B"},
      {QString::fromUtf8("right\u202Eleft\u200B"), 60, "right\\u202Eleft\\u200B"},
      {QString::fromUtf8("caf\u00E9 \U0001F600"), 60, QString::fromUtf8("caf\u00E9 \U0001F600")},
      {QString(100, 'a'), 10, "aaaaaaaaaa... (100 characters)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownText(c.text, c.max), c.shown) << c.text.toStdString();
}

}  // namespace
}  // namespace trinket::interop
