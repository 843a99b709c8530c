// The parses a command's maps share: a file named by many maps (the tree's
// tilesets, one map linked as many levels) is parsed once, and every map
// still gets the result, the refusal, the names in its messages and the
// budget it would get alone.
#include "interop/tiled/tiled_files.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

#include "graphics/graphics_strips.h"
#include "interop/project/game_project.h"
#include "interop/tiled/tiled_flood_maps.h"
#include "interop/tiled/tiled_import.h"
#include "rom/level_records.h"
#include "sample_image.h"
#include "support/test_image.h"
#include "support/import_refusal.h"

namespace trinket::interop {
namespace {

TEST(TiledParseCache, AFileIsParsedOnceAndItsRefusalGivenToEveryMapThatNamesIt) {
  TiledParseCache cache;
  int parses = 0;
  auto good = [&] {
    ++parses;
    Tileset t;
    t.name = "tiles";
    return t;
  };
  const auto first = cache.tileset("10:20", good);
  const auto second = cache.tileset("10:20", good);
  EXPECT_EQ(parses, 1);
  EXPECT_EQ(first.get(), second.get());
  cache.tileset("10:21", good);
  EXPECT_EQ(parses, 2) << "another file is parsed on its own";

  int failures = 0;
  auto bad = [&]() -> TiledMap {
    ++failures;
    throw FileError("line 1, column 2: malformed XML");
  };
  for (int i = 0; i < 3; ++i) {
    try {
      cache.map("7:7", bad);
      ADD_FAILURE() << "a refused map is refused every time";
    } catch (const FileError& e) {
      EXPECT_EQ(e.message, "line 1, column 2: malformed XML");
    }
  }
  EXPECT_EQ(failures, 1);
}

// The sample's tree in memory: its files by path, as the tree's folder
// holds them.
class SampleTree {
 public:
  SampleTree() {
    const test::Bytes image = sample::MakeSampleImage();
    test::TempFile file(image);
    RomImage rom;
    EXPECT_TRUE(rom.OpenRomImage(file.path(), OpenMode::ReadOnly).ok());
    Canvases canvases;
    LoadGameGraphics(rom, canvases);
    for (int level = 0; level < kLevelCount; ++level) {
      LevelData l;
      l.level = level;
      LoadLevel(rom, level, l.tiles, l.objects);
      levels_.push_back(l);
    }
    for (const TreeFile& f : GameTreeFiles(levels_, GameWorld(levels_), {}, canvases.PicTiles, canvases.PicSprites)) {
      files_[f.path] = f.bytes;
    }
  }

  QByteArray file(const QString& path) const { return files_.at(path); }
  const std::vector<LevelData>& levels() const { return levels_; }

  // The files a map in levels/ names, each with its path in the tree as its
  // identity when `identities`.
  FileLoader loader(bool identities) const {
    return [this, identities](const QString& relative, std::size_t) -> Result<LoadedFile> {
      const QString path = QDir::cleanPath(QString::fromLatin1(kLevelFolder) + '/' + relative);
      const auto it = files_.find(path);
      if (it == files_.end()) return NotLoaded(QStringLiteral("not in the tree"));
      return LoadedFile{it->second, identities ? path : QString()};
    };
  }

 private:
  std::map<QString, QByteArray> files_;
  std::vector<LevelData> levels_;
};

void ExpectSameImport(const Result<ImportedLevel>& shared, const Result<ImportedLevel>& alone) {
  EXPECT_EQ(shared.ok(), alone.ok());
  EXPECT_EQ(test::RefusalOf(shared), test::RefusalOf(alone));
  if (!shared || !alone) return;
  EXPECT_EQ(shared.value().tiles, alone.value().tiles);
  EXPECT_EQ(shared.value().objects, alone.value().objects);
  EXPECT_EQ(shared.value().warnings, alone.value().warnings);
  EXPECT_EQ(shared.value().level, alone.value().level);
}

TEST(TiledParseCache, TheTreesMapsImportAsEachWouldAloneWhateverTheyShare) {
  const SampleTree tree;
  const auto cache = std::make_shared<TiledParseCache>();
  // Every level's own map, then one map given as every level (64 links to
  // one file), each into its own slot with the record that slot holds.
  const QString linked = LevelMapPath(4);
  for (const bool oneFile : {false, true}) {
    for (const LevelData& slot : tree.levels()) {
      const QString name = LevelMapPath(slot.level);
      const QString source = oneFile ? linked : name;
      const QByteArray bytes = tree.file(source);
      SCOPED_TRACE(name.toStdString() + (oneFile ? " (one file)" : ""));
      const Result<ImportedLevel> alone = ImportTiledMap(bytes, name, slot.objects, tree.loader(false));
      ASSERT_TRUE(alone.ok()) << test::RefusalOf(alone).toStdString();
      ExpectSameImport(ImportTiledMap(bytes, name, slot.objects, tree.loader(true), cache, source), alone);
    }
  }
}

TEST(TiledParseCache, EachMapIsStillCountedAgainstItsOwnBudget) {
  // 3 MiB of tileset through 8 names: more than one map may read, however
  // many maps before it read the same file.
  const QByteArray big = test::BigTileset(qsizetype{3} << 20);
  const FileLoader loader = [big](const QString&, std::size_t) {
    return Result<LoadedFile>(LoadedFile{big, QStringLiteral("1:1")});
  };
  const auto cache = std::make_shared<TiledParseCache>();
  for (int map = 0; map < 3; ++map) {
    const Result<ImportedLevel> r = ImportTiledMap(test::ManyNamesMap(8), "many.tmx", LevelObjectBuffer{}, loader, cache, "2:2");
    EXPECT_FALSE(r.ok()) << map;
    EXPECT_NE(test::RefusalOf(r).toStdString().find("more than 16 MiB together"), std::string::npos) << test::RefusalOf(r).toStdString();
  }
}

}  // namespace
}  // namespace trinket::interop
