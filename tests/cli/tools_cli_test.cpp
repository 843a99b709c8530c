// trinket-cli replace and find --level: a table of levels and tiles, the
// bytes of the image after a replacement, the dry run as diff's document,
// and the refusals that write nothing.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rom/level_records.h"
#include "rom/rom_layout.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

// Level 1 horizontal and level 2 vertical hold tile 0x21 in a row of six
// cells and one more (row 3: columns 4-9, 12); level 3 holds it once; every
// other cell of every level holds 1.
Bytes ToolsImage() {
  ImageBuilder image(kImageSize, 7);
  for (int level = 0; level < kLevelCount; ++level) {
    LevelTileBuffer tiles;
    tiles.fill(1);
    LevelObjectBuffer objects{};
    // Indices count from 0 here while the command line counts from 1, so index 1 is level 2, the
    // one level whose orientation byte is set to vertical.
    objects[kOrientationByte] = level == 1 ? 1 : 0;
    // The width decides which cell a row and column land on: row 3, column 4 is cell 100 in level
    // 1 (4 + 3 * 32) but cell 52 in level 2 (4 + 3 * 16).
    const int width = level == 1 ? 16 : 32;
    if (level < 2) {
      for (int c : {4, 5, 6, 7, 8, 9, 12}) tiles[static_cast<std::size_t>(c + 3 * width)] = 0x21;
    }
    // Cell 479 is row 14, column 31 (14 * 32 + 31), the last of the map, so a search that stops
    // one cell short would miss it.
    if (level == 2) tiles[479] = 0x21;
    image.levelTiles(level, tiles).levelObjects(level, objects);
  }
  return image.bytes();
}

// The offsets at which two images differ.
std::vector<std::size_t> Differences(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> d;
  // Runs to the longer size, so an image that grew or shrank shows up as differences too.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    // The size tests must come first: they keep a[i] and b[i] from being read past the end of the
    // shorter image.
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) d.push_back(i);
  }
  return d;
}

TEST(CliFind, ListsCellsAsRunsPerRowInTheLevelsAskedFor) {
  TempFile file(ToolsImage());
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Tile 33 is 0x21 given in decimal. Levels 1 and 2 hold 7 cells each, which makes 14, and tile 1
  // fills the other 473 of level 2's 480 cells. A level without the tile gets no line of its own,
  // and finding none still exits 0.
  const Case cases[] = {
      {{"--tile", "0x21", "--level", "1,2"},
       "map tile 0x21: 14 cells in 2 levels\n"
       "level 1: 7 cells\n  row 3: columns 4-9, 12\n"
       "level 2: 7 cells\n  row 3: columns 4-9, 12\n"},
      {{"--tile", "33", "--level", "3-64"}, "map tile 0x21: 1 cell in 1 level\nlevel 3: 1 cell\n  row 14: column 31\n"},
      {{"--tile", "0x21", "--level", "4"}, "map tile 0x21: 0 cells in 0 levels\n"},
      {{"--tile", "1", "--level", "2"},
       "map tile 0x01: 473 cells in 1 level\nlevel 2: 473 cells\n"
       "  row 0: columns 0-15\n  row 1: columns 0-15\n  row 2: columns 0-15\n  row 3: columns 0-3, 10-11, 13-15\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", file.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compares the beginning of the output, which lets the tile 1 case stop after row 3 instead of
    // listing all 30 rows. The trace reads args[1] and args[3], so a case has to keep the order
    // --tile, value, --level, value.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args[1] << " " << c.args[3];
  }
  // The document is compared whole: cells carry their index as well as column and row from 0,
  // levels count from 1, and the tile is a plain number.
  const RunResult json = RunCli({"find", file.path(), "--tile", "0x21", "--level", "3", "--json"});
  EXPECT_EQ(json.out, "{\"levels\":[{\"cells\":[{\"cell\":479,\"column\":31,\"row\":14}],\"level\":3}],\"tile\":33}\n");
  // Below the first level, above the last, a range that runs backwards, and no number at all: each
  // is a mistake in the call, hence exit code 2.
  for (const char* bad : {"0", "65", "5-2", "x"}) {
    EXPECT_EQ(RunCli({"find", file.path(), "--tile", "1", "--level", bad}).exitCode, 2) << bad;
  }
}

TEST(CliReplace, ReplacesInTheLevelsAskedForAndWritesOnlyTheirCells) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::size_t> changed;  // offsets of the image
    std::string out;
  };
  // Takes a level index from 0 and a cell index, and gives the byte's offset in the image.
  const auto cell = [](int level, int position) { return static_cast<std::size_t>(TileMapOffset(level) + position); };
  std::vector<std::size_t> level1, level2;
  // Row 3 starts at 96 in the horizontal level (3 * 32) and at 48 in the vertical one (3 * 16).
  for (int c : {4, 5, 6, 7, 8, 9, 12}) level1.push_back(cell(0, c + 96));
  for (int c : {4, 5, 6, 7, 8, 9, 12}) level2.push_back(cell(1, c + 48));
  std::vector<std::size_t> all = level1;
  all.insert(all.end(), level2.begin(), level2.end());
  all.push_back(cell(2, 479));
  // The message names the levels that changed, not those asked for: "3,5-9" reports level 3 alone
  // because levels 5 to 9 do not hold the tile. Without --level the whole image is searched,
  // giving 7 + 7 + 1 = 15 cells.
  const Case cases[] = {
      {{"--tile", "0x21", "--with", "0x22"}, all, "map tile 0x21 replaced with 0x22 in 15 cells of levels 1, 2, 3\n"},
      {{"--tile", "33", "--with", "34", "--level", "2"}, level2, "map tile 0x21 replaced with 0x22 in 7 cells of level 2\n"},
      {{"--tile", "0x21", "--with", "0x22", "--level", "3,5-9"}, {cell(2, 479)},
       "map tile 0x21 replaced with 0x22 in 1 cell of level 3\n"},
      {{"--tile", "0x21", "--with", "0x22", "--level", "4"}, {}, "map tile 0x21 is not used in level 4; nothing was written\n"},
  };
  for (const Case& c : cases) {
    // A fresh image for each case, since an earlier replacement would leave no 0x21 to find.
    TempFile file(ToolsImage());
    const Bytes before = file.read();
    std::vector<std::string> args = {"replace", file.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, file.path() + ": " + c.out);
    const Bytes after = file.read();
    std::vector<std::size_t> changed = Differences(before, after);
    std::sort(changed.begin(), changed.end());
    std::vector<std::size_t> want = c.changed;
    std::sort(want.begin(), want.end());
    // Equal lists prove both halves: the expected cells changed, and no other byte of the image
    // did, object records included.
    EXPECT_EQ(changed, want) << r.out;
    for (std::size_t offset : changed) EXPECT_EQ(after[offset], 0x22);
  }
}

TEST(CliReplace, TheDryRunIsDiffsDocumentAndWritesNothing) {
  TempFile file(ToolsImage());
  // This copy takes the real replacement, while the first stays as it was and serves as the
  // "before" side of the diff.
  TempFile replaced(ToolsImage(), "replaced.nes");
  const Bytes before = file.read();
  const RunResult dry = RunCli({"replace", file.path(), "--tile", "0x21", "--with", "0x22", "--level", "2-3", "--dry-run", "--json"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(file.read(), before);
  ASSERT_EQ(RunCli({"replace", replaced.path(), "--tile", "0x21", "--with", "0x22", "--level", "2-3"}).exitCode, 0);
  const RunResult diff = RunCli({"diff", file.path(), replaced.path(), "--json"});
  // diff exits 1 when the images differ, so 1 is the expected result here and not a failure.
  EXPECT_EQ(diff.exitCode, 1);
  EXPECT_EQ(dry.out, diff.out) << "the changes as diff shows the image before and after";

  const RunResult text = RunCli({"replace", file.path(), "--tile", "0x21", "--with", "0x22", "--level", "3", "--dry-run"});
  // The text form gives a cell as column x row, so cell 479 reads 31 x 14.
  EXPECT_EQ(text.out, "level 3: 1 cell, 0 record bytes\n  cell 31 x 14: tile 0x21 -> 0x22\n");
  EXPECT_EQ(file.read(), before);
}

TEST(CliReplace, RefusalsWriteNothing) {
  TempFile file(ToolsImage());
  // Has the right size but nothing else of the game's image, so the refusal comes from the
  // contents and not from the length.
  TempFile notAnImage(Bytes(kImageSize, 0), "zeros.nes");
  const Bytes before = file.read();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Exit code 2 stands for a mistake in the call, 1 for a file that cannot be used. Tiles 0x21 and
  // 33 are compared as numbers, so the two spellings count as the same tile.
  const Case cases[] = {
      {{"replace", file.path(), "--tile", "1"}, 2, "--with"},
      {{"replace", file.path(), "--tile", "1", "--with", "256"}, 2, "not a number from 0 to 255"},
      {{"replace", file.path(), "--tile", "0x21", "--with", "33"}, 2, "the same tile"},
      {{"replace", file.path(), "--tile", "1", "--with", "2", "--json"}, 2, "--json goes with --dry-run"},
      {{"replace", file.path(), "--tile", "1", "--with", "2", "--level", "65"}, 2, "65"},
      {{"replace", notAnImage.path(), "--tile", "0", "--with", "2"}, 1, "--force"},
      {{"replace", file.path() + ".missing", "--tile", "1", "--with", "2"}, 1, "missing"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // One check after the loop covers all the cases, because they share these two files.
  EXPECT_EQ(file.read(), before);
  EXPECT_EQ(notAnImage.read(), Bytes(kImageSize, 0));
  // --force writes into a file that does not look like the game's image.
  EXPECT_EQ(RunCli({"replace", notAnImage.path(), "--tile", "0", "--with", "2", "--level", "1", "--force"}).exitCode, 0);
  EXPECT_EQ(notAnImage.read()[TileMapOffset(0)], 2);
}

TEST(CliReplace, AFailedWriteSaysWhichLevelsWereSavedAndWhichNot) {
  TempFile file(ToolsImage());
  RunOptions limited;
  // The limit falls inside level 2's object record, so level 1 is saved, level 2 fails and level 3
  // is not tried. Levels 4 to 64 hold no 0x21 and so do not appear in the message.
  limited.fileSizeLimit = ObjectRecordOffset(1) + 10;  // level 2 cannot be saved whole
  const RunResult r = RunCli({"replace", file.path(), "--tile", "0x21", "--with", "0x22"}, limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Level 2 was not saved"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("levels saved before it: 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("levels not written: 3"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace trinket::test
