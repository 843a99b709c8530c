// The game's project tree in memory: its files read back, and the import
// of a tree through the image's own file access, where every write and
// sync can be counted and made to fail.
#include <QDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "graphics/canvases.h"
#include "graphics/graphics_strips.h"
#include "interop/project/game_import.h"
#include "interop/project/game_project.h"
#include "interop/project/game_tree.h"
#include "interop/tiled/tiled_reader.h"
#include "session/editing_session.h"
#include "sample_image.h"
#include "support/faulty_io.h"
#include "support/hostile_levels.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

using interop::GameInfo;
using interop::LevelData;

// The tree of every level of an image, as files by their path in the tree.
class TreeInMemory {
 public:
  // Goes by way of a temporary file because the rom is opened by path. EXPECT is used since
  // gtest's ASSERT returns from its function, which a constructor may not do, so a failed open is
  // recorded and loading still goes on. The rom lives just as long as the constructor: what the
  // tests need later is kept in levels_ and files_.
  explicit TreeInMemory(const Bytes& image) : file_(image) {
    RomImage rom;
    EXPECT_TRUE(rom.OpenRomImage(file_.path(), OpenMode::ReadOnly).ok());
    for (int level = 0; level < kLevelCount; ++level) {
      LevelData l;
      l.level = level;
      LoadLevel(rom, level, l.tiles, l.objects);
      levels_.push_back(l);
    }
    // Of the game's facts, just the starting level is filled in here. The image's size and
    // checksum stay at their defaults, so game.json in this tree carries what a bare GameInfo
    // gives for them.
    Canvases g;
    LoadGameGraphics(rom, g);
    GameInfo info;
    info.startingLevel = rom.ReadRomByte(kStartLevelOffset);
    for (interop::TreeFile& f : interop::GameTreeFiles(levels_, interop::GameWorld(levels_), info, g.PicTiles, g.PicSprites)) {
      // A path given a second time would be dropped by emplace without a word. The count of 73
      // files in the first test is what would show it.
      files_.emplace(f.path, f.bytes);
    }
  }

  // Not const, so that a test can look up or alter files. maps() looks in the same map, so a
  // change made here is seen by the loaders it has handed out.
  std::map<QString, QByteArray>& files() { return files_; }
  const std::vector<LevelData>& levels() const { return levels_; }

  // The tree's maps as the import reads them.
  std::vector<interop::TreeMap> maps() const {
    // The lambda in each map holds this object's address, so the TreeInMemory must outlive the
    // maps returned. A level without a file makes at() throw, which fails the test instead of
    // leaving the map out.
    std::vector<interop::TreeMap> maps;
    for (int level = 0; level < kLevelCount; ++level) {
      const QString path = interop::LevelMapPath(level);
      maps.push_back({level, path, files_.at(path), [this](const QString& p, std::size_t) -> Result<interop::LoadedFile> {
                        // Names inside a map are relative to the levels folder while files_ is
                        // keyed from the top of the tree. cleanPath folds the two together:
                        // "levels" and "../tilesets/tiles.tsx" give "tilesets/tiles.tsx". Without
                        // it the lookup would find no tileset.
                        const QString inTree = QDir::cleanPath(QString::fromLatin1(interop::kLevelFolder) + '/' + p);
                        const auto it = files_.find(inTree);
                        // A name outside the tree is reported as not loaded; nothing on the real
                        // disk is tried in its place.
                        if (it == files_.end()) return interop::NotLoaded(QStringLiteral("not in the tree"));
                        return interop::LoadedFile{it->second, inTree};
                      },
                      path});
    }
    return maps;
  }

 private:
  TempFile file_;
  std::vector<LevelData> levels_;
  std::map<QString, QByteArray> files_;
};

// Two trees are built separately from the same bytes, so anything that varied between runs, such
// as an unstable order or a time, would show as a difference. The hostile image goes through the
// same checks as the sample one.
TEST(GameTree, EveryFileOfTheTreeIsTheSameBytesEachTimeAndTheTilesetsAreWrittenOnce) {
  for (const bool hostile : {false, true}) {
    const Bytes image = hostile ? HostileLevelsImage() : sample::MakeSampleImage();
    TreeInMemory a(image);
    TreeInMemory b(image);
    EXPECT_EQ(a.files(), b.files());
    int tilesets = 0;
    for (const auto& [path, bytes] : a.files()) {
      // The comparison adds 1 or 0.
      tilesets += path.startsWith("tilesets/");
      if (path.startsWith("levels/")) {
        // Every map names the shared tileset files and holds no tileset of its own.
        EXPECT_EQ(bytes.count("<tileset "), 3) << path.toStdString();
        EXPECT_EQ(bytes.count("source=\"../tilesets/"), 3) << path.toStdString();
        EXPECT_FALSE(bytes.contains("<image")) << path.toStdString();
      }
    }
    EXPECT_EQ(tilesets, 6);
    // Six tilesets, 64 maps and three files outside those two folders: 73 in all.
    EXPECT_EQ(a.files().size(), 6u + 64u + 3u);
  }
}

// The grid is eight cells wide and filled row by row: level index 10 stands in column 2 (10 % 8)
// of row 1 (10 / 8). The index runs from 0, while the file names count from 1.
TEST(GameTree, TheWorldPutsEveryLevelInItsOwnCellOfTheGrid) {
  TreeInMemory tree(HostileLevelsImage());
  const interop::World world = interop::ReadWorld(tree.files().at(interop::kWorldFileName));
  ASSERT_EQ(world.maps.size(), 64u);
  for (int level = 0; level < kLevelCount; ++level) {
    const interop::World::Map& m = world.maps[static_cast<std::size_t>(level)];
    EXPECT_EQ(m.fileName, interop::LevelMapPath(level));
    EXPECT_EQ(m.x, (level % 8) * interop::kWorldCellWidth);
    EXPECT_EQ(m.y, (level / 8) * interop::kWorldCellHeight);
    // Any value but 0 makes a level vertical, so an orientation byte of 2 or 255 still has a
    // definite size.
    const bool vertical = tree.levels()[static_cast<std::size_t>(level)].objects[kOrientationByte] != 0;
    EXPECT_EQ(m.width, vertical ? 256 : 512);
    EXPECT_EQ(m.height, vertical ? 480 : 240);
    // Cells are spaced by fixed steps, so a map that fits its cell cannot overlap the next one,
    // whichever way either of them runs.
    EXPECT_LE(m.width, interop::kWorldCellWidth);
    EXPECT_LE(m.height, interop::kWorldCellHeight);
  }
}

// The enums cover 0 to 1 for the orientation and 0 to 2 for the tune. A byte outside them is
// written as a plain number without a type, so its exact value survives. The two are decided
// apart: in the last case orientation 0 is typed while tune 7 is not.
TEST(GameTree, EnumTypesGoOnlyOnBytesThatAreAmongTheirValues) {
  const struct {
    std::uint8_t orientation, tune;
    bool orientationTyped, tuneTyped;
  } cases[] = {{0, 0, true, true}, {1, 2, true, true}, {2, 3, false, false}, {255, 255, false, false}, {0, 7, true, false}};
  for (const auto& c : cases) {
    LevelData l;
    l.objects[kOrientationByte] = c.orientation;
    l.objects[kTuneByte] = c.tune;
    const interop::TiledMap map = interop::TreeLevelMap(l);
    const interop::Property* o = interop::FindProperty(map.properties, "orientation");
    const interop::Property* t = interop::FindProperty(map.properties, "tune");
    // Stops here if either property is absent, since both pointers are followed below.
    ASSERT_TRUE(o && t);
    EXPECT_EQ(o->propertyType, c.orientationTyped ? "Orientation" : "");
    EXPECT_EQ(t->propertyType, c.tuneTyped ? "Tune" : "");
    EXPECT_EQ(o->value.toInt(), c.orientation);
    EXPECT_EQ(t->value.toInt(), c.tune);
  }
}

// Round trip first, then texts that must be refused, then the smallest text that is accepted. The
// checksum begins with a zero on purpose: it has to be written as eight digits, "0123ABCD", and
// not shortened to seven.
TEST(GameTree, GameJsonReadsBackAndRefusesWhatIsNotOne) {
  GameInfo info;
  info.startingLevel = 200;
  info.imageSize = 73744;
  info.imageCrc = 0x0123ABCD;
  const GameInfo back = interop::ReadGameInfo(interop::WriteGameInfo(info)).value();
  EXPECT_EQ(back.startingLevel, info.startingLevel);
  EXPECT_EQ(back.imageSize, info.imageSize);
  EXPECT_EQ(back.imageCrc, info.imageCrc);
  // One fact to a line: a checksum that changes changes one line.
  EXPECT_TRUE(interop::WriteGameInfo(info).contains("\n    \"image_crc32\": \"0123ABCD\",\n"));

  // Nothing at all, a wrong top level, a wrong format, and a version that is absent or not 1. Then
  // starting levels that are no whole number from 0 to 255, where a string does not count as a
  // number, and checksums that are too short or not a string. The last number would fit in 32 bits
  // and is refused for its type.
  const char* refused[] = {
      "",
      "[]",
      "{\"format\": \"other\", \"version\": 1}",
      "{\"format\": \"trinket-game\"}",
      "{\"format\": \"trinket-game\", \"version\": 2}",
      "{\"format\": \"trinket-game\", \"version\": 1, \"starting_level_byte\": 256}",
      "{\"format\": \"trinket-game\", \"version\": 1, \"starting_level_byte\": -1}",
      "{\"format\": \"trinket-game\", \"version\": 1, \"starting_level_byte\": 1.5}",
      "{\"format\": \"trinket-game\", \"version\": 1, \"starting_level_byte\": \"3\"}",
      "{\"format\": \"trinket-game\", \"version\": 1, \"image_crc32\": \"12345\"}",
      "{\"format\": \"trinket-game\", \"version\": 1, \"image_crc32\": 305419896}",
  };
  for (const char* text : refused) {
    const Result<GameInfo> read = interop::ReadGameInfo(QByteArray(text));
    ASSERT_FALSE(read) << text;
    EXPECT_FALSE(read.error().message().empty()) << text;
  }
  // Format and version are enough. The unknown key "later" is passed over, and facts that are not
  // given stay unset instead of being an error.
  const GameInfo bare = interop::ReadGameInfo("{\"format\": \"trinket-game\", \"version\": 1, \"later\": true}").value();
  EXPECT_FALSE(bare.startingLevel || bare.imageSize || bare.imageCrc);
}

// The folder part is ignored and the extension may be tmx, tmj or json. The number must be two
// digits from 01 to 64, and the index is one less, so level-10 gives 9. Case matters, and neither
// a missing nor an extra digit is forgiven.
TEST(GameTree, MapFilesAreNamedForTheirLevels) {
  const struct {
    const char* name;
    int level;  // -1: none
  } cases[] = {{"levels/level-01.tmx", 0}, {"level-64.tmx", 63}, {"x/y/level-10.tmj", 9}, {"level-10.json", 9},
               {"level-00.tmx", -1},       {"level-65.tmx", -1}, {"level-1.tmx", -1},     {"level-01.tsx", -1},
               {"level-01.tmx.bak", -1},   {"Level-01.tmx", -1}, {"level-001.tmx", -1},   {"levels/", -1}};
  for (const auto& c : cases) {
    const std::optional<int> level = interop::LevelOfMapFile(c.name);
    EXPECT_EQ(level.value_or(-1), c.level) << c.name;
  }
  // The names the export gives are read back to the level they were made for.
  for (int level = 0; level < kLevelCount; ++level) EXPECT_EQ(interop::LevelOfMapFile(interop::LevelMapPath(level)), level);
}

// The image's slots written by the import, through a file access whose
// writes are counted.
class TreeImport : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not the order written here: file_ needs
  // original_, and session_ needs io_. Keep io_ above session_, which also makes the session go
  // first when the fixture is destroyed.
  TreeImport() : original_(HostileLevelsImage()), file_(original_), session_(io_) {}
  // Opening is done here and not in the constructor so that ASSERT can be used: if it fails, gtest
  // does not run the test body.
  void SetUp() override { ASSERT_TRUE(session_.openImage(file_.path()).ok()); }

  Bytes original_;
  TempFile file_;
  FaultyIo io_;
  EditingSession session_;
};

// The starting level is given, but with the value the image already holds, so it is no change
// either. An empty plan still succeeds, and it must not even sync the file.
TEST_F(TreeImport, ATreeOfTheImageItselfWritesNothingAtAll) {
  TreeInMemory tree(original_);
  GameInfo info;
  info.startingLevel = original_[kStartLevelOffset];
  const interop::GameImportPlan plan = interop::PlanGameImport(session_.rom(), tree.maps(), info);
  ASSERT_TRUE(plan.ok()) << plan.refusals.join("\n").toStdString();
  EXPECT_TRUE(plan.empty());
  EXPECT_EQ(plan.unchanged, 64);
  const interop::GameWriteResult result = interop::WriteGameImport(session_, plan);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(io_.writes(), 0u);
  EXPECT_EQ(io_.syncs(), 0u);
  EXPECT_EQ(file_.read(), original_);
}

// Three levels of another image in the tree, and another starting level.
struct EditedTree {
  // Whole slots are copied from the other image, so these three levels are valid data and not
  // random bytes. The list is in rising order, because the tests compare it with the plan's and
  // the result's lists entry by entry.
  Bytes edited;
  std::vector<int> levels{2, 40, 63};
  explicit EditedTree(const Bytes& original) : edited(original) {
    const Bytes other = sample::MakeSampleImage({5});
    for (const int level : levels) {
      for (int i = 0; i < kSlotBytes; ++i) edited[SlotOffset(level, i)] = other[SlotOffset(level, i)];
    }
    // Adding 9 wraps at 256, so 250 becomes 3, and the result differs from the original byte
    // whatever that was.
    edited[kStartLevelOffset] = static_cast<std::uint8_t>(original[kStartLevelOffset] + 9);
  }
};

// Checks the two ways of carrying out one plan against each other: written through the session to
// the file, and applied to bytes in memory. Comparing the whole file also shows that no byte
// outside the three slots and the starting level was touched.
TEST_F(TreeImport, OnlyTheLevelsThatDifferAreSavedAndTheResultIsWhatTheMemoryBuildGives) {
  const EditedTree edit(original_);
  TreeInMemory tree(edit.edited);
  GameInfo info;
  info.startingLevel = edit.edited[kStartLevelOffset];
  const interop::GameImportPlan plan = interop::PlanGameImport(session_.rom(), tree.maps(), info);
  ASSERT_TRUE(plan.ok()) << plan.refusals.join("\n").toStdString();
  ASSERT_EQ(plan.changed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(plan.changed[i].level, edit.levels[i]);
  const interop::GameWriteResult result = interop::WriteGameImport(session_, plan);
  ASSERT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_EQ(result.written, edit.levels);
  // Each saved level is its 530 single-byte writes, and the starting level one more.
  EXPECT_EQ(io_.writes(), 3u * kSlotBytes + 1u);
  EXPECT_EQ(file_.read(), edit.edited);

  // Works on a copy, since original_ stands for the image before the import.
  Bytes inMemory = original_;
  interop::ApplyGameImport(inMemory, plan);
  EXPECT_EQ(inMemory, edit.edited);
}

TEST_F(TreeImport, AFailedWriteStopsAtOnceAndSaysWhichLevelsWereWrittenAndWhichNot) {
  const EditedTree edit(original_);
  TreeInMemory tree(edit.edited);
  GameInfo info;
  info.startingLevel = edit.edited[kStartLevelOffset];
  const interop::GameImportPlan plan = interop::PlanGameImport(session_.rom(), tree.maps(), info);
  ASSERT_EQ(plan.changed.size(), 3u);
  // The first 530 writes fill the slot of level 2, so the failure comes about a hundred writes
  // into that of level 40.
  io_.failWritesFrom(kSlotBytes + 100);  // inside the second level's tile map
  const interop::GameWriteResult result = interop::WriteGameImport(session_, plan);
  EXPECT_FALSE(result.ok);
  // The lists hold indices from 0, the message below counts from 1: 2, 40 and 63 are told as 3, 41
  // and 64. Level 40 was begun but not finished, so it belongs to those not written.
  EXPECT_EQ(result.written, std::vector<int>{2});
  EXPECT_EQ(result.notWritten, (std::vector<int>{40, 63}));
  EXPECT_FALSE(result.startingLevelWritten);
  const std::string message = result.message.toStdString();
  EXPECT_NE(message.find("\nLevels written: 3. Levels not written: 41, 64. The starting level was not written."),
            std::string::npos)
      << message;
  // That sentence would be false here, as level 2 is already in the file.
  EXPECT_EQ(message.find("The file has not been changed"), std::string::npos) << message;
  // No write was tried after the failed one.
  EXPECT_EQ(io_.writes(), kSlotBytes + 100u);

  // Level 40 is left out of the comparison because its slot may now hold new and old bytes side by
  // side. The levels before and after it must be wholly new and wholly old.
  const Bytes after = file_.read();
  EXPECT_EQ(LevelIn(after, 2), LevelIn(edit.edited, 2));
  EXPECT_EQ(LevelIn(after, 63), LevelIn(original_, 63));
  EXPECT_EQ(after[kStartLevelOffset], original_[kStartLevelOffset]);
}

TEST_F(TreeImport, AFailedSyncOfTheStartingLevelIsAFailureToo) {
  TreeInMemory tree(original_);
  GameInfo info;
  // Flipping the lowest bit gives a value sure to differ. No level differs, so the starting level
  // is the one thing this plan writes.
  info.startingLevel = static_cast<std::uint8_t>(original_[kStartLevelOffset] ^ 1);
  const interop::GameImportPlan plan = interop::PlanGameImport(session_.rom(), tree.maps(), info);
  ASSERT_TRUE(plan.startingLevel);
  io_.failSync();
  const interop::GameWriteResult result = interop::WriteGameImport(session_, plan);
  EXPECT_FALSE(result.ok);
  // The byte did reach the file; just the sync went wrong. The result says both, so that a caller
  // does not report the byte as unwritten.
  EXPECT_TRUE(result.startingLevelWritten);
  EXPECT_NE(result.message.indexOf("did not confirm"), -1) << result.message.toStdString();
}

TEST_F(TreeImport, OneBadMapIsARefusalNamingItAndTheOthersAreStillChecked) {
  TreeInMemory tree(original_);
  std::vector<interop::TreeMap> maps = tree.maps();
  // Index 17 is level-18.tmx. This map is still well-formed but has lost a name the import needs,
  // while the one at index 50 is cut off in its first tag. Both kinds of damage are reported, in
  // the order of the levels.
  maps[17].bytes.replace("name=\"map\"", "name=\"other\"");
  maps[50].bytes = "<map";
  const interop::GameImportPlan plan = interop::PlanGameImport(session_.rom(), maps, {});
  ASSERT_EQ(plan.refusals.size(), 2);
  EXPECT_TRUE(plan.refusals[0].startsWith("levels/level-18.tmx: ")) << plan.refusals[0].toStdString();
  EXPECT_TRUE(plan.refusals[1].startsWith("levels/level-51.tmx: ")) << plan.refusals[1].toStdString();
  EXPECT_FALSE(plan.ok());
}

// A tree's folder held in memory, as the tree's loader reaches it: every
// read counted, and names made into things that are not regular files.
class DiskInMemory : public interop::TreeDisk {
 public:
  // Keys carry the folder in front, "tree/game.world", since the loader asks by full path. The map
  // is taken by value and its contents moved, so the caller's tree can serve for another disk.
  DiskInMemory(QString folder, std::map<QString, QByteArray> files) : folder_(std::move(folder)) {
    for (auto& [path, bytes] : files) files_.emplace(folder_ + '/' + path, std::move(bytes));
  }

  void remove(const QString& relative) { files_.erase(folder_ + '/' + relative); }
  // The file's bytes stay in files_, so read() would still hand them out. A test that marks a name
  // this way therefore passes only if look() is heeded.
  void makeOther(const QString& relative) { others_.insert(folder_ + '/' + relative); }
  const std::map<QString, int>& reads() const { return reads_; }

  // Counts the request before it is answered, so failed reads are counted too. A missing file and
  // one larger than the limit fail alike; a file of exactly the limit is read.
  interop::FolderEntry read(const QString& path, std::size_t limit, const QString&) override {
    ++reads_[path];
    interop::FolderEntry entry;
    const auto it = files_.find(path);
    entry.state = it == files_.end() || static_cast<std::size_t>(it->second.size()) > limit
                      ? interop::FolderEntry::State::Failed
                      : interop::FolderEntry::State::Read;
    if (entry.state == interop::FolderEntry::State::Read) entry.bytes = it->second;
    else entry.error = path + ": cannot be read";
    return entry;
  }
  Look look(const QString& path) const override {
    // Asked first, so that a name made into something else wins over the file or folder of that
    // name.
    if (others_.count(path)) return {Look::Kind::Other, 0};
    if (files_.count(path)) return {Look::Kind::File, 0};
    for (const auto& [name, bytes] : files_) {
      // There are no entries for folders: one exists as long as some file lies below it. The slash
      // in the prefix keeps "tree/level" from being taken for a folder because of "tree/levels/".
      if (name.startsWith(path + '/')) return {Look::Kind::Folder, 0};
    }
    return {Look::Kind::Absent, ENOENT};
  }
  bool exists(const QString& path) const override { return look(path).kind != Look::Kind::Absent; }
  // A file is its own path, so two names are one file just when they are spelled alike. Folders
  // and absent names have no identity.
  QString identity(const QString& path) const override { return files_.count(path) ? path : QString(); }
  // The reader returned keeps this disk's address, so the disk must outlive it. What is read
  // through it is not added to reads_, and the size given is not applied.
  interop::FolderReader folder(const QString& path, qint64) const override {
    return [this, path](const QString& relative) {
      interop::FolderEntry entry;
      if (const auto it = files_.find(path + '/' + relative); it != files_.end()) {
        entry.state = interop::FolderEntry::State::Read;
        entry.bytes = it->second;
      }
      return entry;
    };
  }

 private:
  QString folder_;
  std::map<QString, QByteArray> files_;
  std::set<QString> others_;
  std::map<QString, int> reads_;
};

struct TreeRun {
  // Begins as a failure, so that a run which stopped early cannot pass for a planned tree.
  Result<interop::PlannedTree> planned = Failure::Because("", "not run");
  QStringList ownFiles;
  QStringList warnings;
};

// Loads the tree, then plans it, with the warnings of both steps gathered in one list in the order
// they came. A tree that does not load hands its error on as the result, with no own files.
// ownFiles is taken before planning, so it is filled even when the plan is refused.
TreeRun LoadAndPlan(const std::shared_ptr<DiskInMemory>& disk, const RomImage& rom, long long size) {
  TreeRun run;
  const interop::TreeWarn warn = [&run](const QString& w) { run.warnings.append(w); };
  Result<interop::LoadedTree> tree = interop::LoadGameTree("tree", disk, warn);
  if (!tree) {
    run.planned = tree.error();
    return run;
  }
  run.ownFiles = tree.value().ownFiles;
  run.planned = interop::PlanTree({rom, size, "image.nes", 64LL << 20}, tree.value(), *disk, warn);
  return run;
}

TEST_F(TreeImport, ATreeReadThroughItsDiskIsTheImageAgainAndEachFileIsReadOnce) {
  TreeInMemory tree(original_);
  const auto disk = std::make_shared<DiskInMemory>("tree", tree.files());
  const TreeRun run = LoadAndPlan(disk, session_.rom(), static_cast<long long>(original_.size()));
  ASSERT_TRUE(run.planned.ok()) << run.planned.error().message();
  EXPECT_TRUE(run.planned.value().plan.empty());
  EXPECT_EQ(run.planned.value().plan.unchanged, kLevelCount);
  EXPECT_TRUE(run.warnings.isEmpty()) << run.warnings.join("\n").toStdString();
  // Every map names the same tileset files: the disk gives each one once.
  for (const auto& [path, count] : disk->reads()) EXPECT_EQ(count, 1) << path.toStdString();
  // The loop above looks just at files that were read, so this makes sure that the shared tileset
  // was one of them.
  EXPECT_EQ(disk->reads().count("tree/tilesets/tiles.tsx"), 1u);
  // Every file of the tree is one an output may not replace.
  for (const auto& [path, bytes] : tree.files()) {
    EXPECT_TRUE(run.ownFiles.contains("tree/" + path)) << path.toStdString();
  }
  // With every file found in the list, an equal count means that the list holds nothing else and
  // nothing twice.
  EXPECT_EQ(run.ownFiles.size(), static_cast<qsizetype>(tree.files().size()));
}

// A tree can do without a map or game.json: that part of the image is left alone and a warning
// says so. A missing world, or something other than a regular file where one is needed, is a
// refusal. A bad shared tileset takes all 64 maps with it, since each of them names it.
TEST_F(TreeImport, WhatIsMissingOrNoFileInATreeIsAWarningOrARefusalNamingIt) {
  struct Case {
    const char* what;
    std::function<void(DiskInMemory&)> change;
    const char* failure;  // "" when the tree is planned
    const char* warning;  // "" when none
  };
  const Case cases[] = {
      {"no world", [](DiskInMemory& d) { d.remove("game.world"); },
       "tree: no game.world there: not a tree made by 'trinket-cli export --level all'", ""},
      {"a map the world names is gone", [](DiskInMemory& d) { d.remove("levels/level-05.tmx"); }, "",
       "tree/game.world: the world names tree/levels/level-05.tmx, which is not there: level 5 is left as it is"},
      {"no game.json", [](DiskInMemory& d) { d.remove("game.json"); }, "",
       "tree/game.json is not there: the starting level is left as it is"},
      {"a map is a FIFO", [](DiskInMemory& d) { d.makeOther("levels/level-09.tmx"); },
       "tree/levels/level-09.tmx: not a regular file", ""},
      {"the world cannot be read", [](DiskInMemory& d) { d.makeOther("game.world"); },
       "tree/game.world: not a regular file", ""},
      {"a shared tileset is a FIFO", [](DiskInMemory& d) { d.makeOther("tilesets/tiles.tsx"); },
       "64 of the tree's 64 maps refused; nothing was written", ""},
      {"graphics is a file", [](DiskInMemory& d) { d.makeOther("graphics"); },
       "tree/graphics: not a folder; nothing was written", ""},
  };
  TreeInMemory tree(original_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new disk for each case, so that one change does not carry over into the next.
    const auto disk = std::make_shared<DiskInMemory>("tree", tree.files());
    c.change(*disk);
    const TreeRun run = LoadAndPlan(disk, session_.rom(), static_cast<long long>(original_.size()));
    if (*c.failure) {
      ASSERT_FALSE(run.planned.ok());
      EXPECT_NE(run.planned.error().message().find(c.failure), std::string::npos) << run.planned.error().message();
    } else {
      ASSERT_TRUE(run.planned.ok()) << run.planned.error().message();
    }
    // The failure text need just be contained in the message, but the warnings must match as a
    // whole. An unexpected warning fails the case, also where the tree is refused.
    EXPECT_EQ(run.warnings.join("\n"), QString::fromUtf8(c.warning));
  }
}

// The first map for a level is kept and a later one is refused, even when its folder and extension
// differ. A map not named for a level is refused too. Neither stops the rest from being read, and
// the levels keep the order of the world.
TEST(GameTree, AWorldsMapsAreItsLevelsEachNamedForOneLevelOnce) {
  interop::World world;
  world.maps = {{"levels/level-03.tmx", 0, 0, 512, 240},
                {"notes.tmx", 0, 0, 512, 240},
                {"other/level-03.tmj", 0, 0, 512, 240},
                {"level-64.json", 0, 0, 256, 480}};
  QStringList refusals;
  const std::vector<interop::WorldLevel> levels = interop::LevelsOfWorld(world, "my.world", refusals);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].level, 2);
  EXPECT_EQ(levels[0].fileName, "levels/level-03.tmx");
  EXPECT_EQ(levels[1].level, 63);
  ASSERT_EQ(refusals.size(), 2);
  EXPECT_EQ(refusals[0], "my.world: map \"notes.tmx\" is not named for a level (level-01.tmx to level-64.tmx)");
  EXPECT_EQ(refusals[1], "my.world: maps \"levels/level-03.tmx\" and \"other/level-03.tmj\" are both level 3");
}

// Indices from 0 come out as numbers from 1. Neighbours are joined from two upwards: 6 and 7 give
// "7-8", while 4 stands alone as "5".
TEST(GameTreeText, LevelListsReadAsPeopleWriteThem) {
  EXPECT_EQ(interop::LevelListText({}), "none");
  EXPECT_EQ(interop::LevelListText({0}), "1");
  EXPECT_EQ(interop::LevelListText({0, 1, 2, 4, 6, 7, 63}), "1-3, 5, 7-8, 64");
}

}  // namespace
}  // namespace trinket::test
