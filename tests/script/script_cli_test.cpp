// trinket-cli script as a shell user runs it: the examples with what the
// docs say of them, the dry run and its JSON against diff's, and hostile
// scripts, each stopped or refused with the image left as it was.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "rom/object_table.h"
#include "rom/rom_layout.h"
#include "sample_image.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::RunCli;
using test::RunResult;
using test::TempFile;

// Checks the script command from outside, by its exit code, its two output streams and the bytes
// of the image on disk. A test keeps a sample image in memory, puts copies of it in temporary
// files, runs a Lua script on them through RunCli and compares the files with the sample
// afterwards. An exit code of 0 means the script ran, 1 that it failed or was refused, and 2 that
// the command line itself was wrong. Each test makes its own files, so the tests can run in any
// order.
const std::string kExamples = std::string(TRINKET_SOURCE_DIR) + "/examples/scripts/";

// A script file beside the image.
std::string WriteScript(const TempFile& image, const std::string& name, const std::string& source) {
  const std::string path = image.directory() + "/" + name;
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // a run can open it.
  std::ofstream(path) << source;
  return path;
}

// Two files start with the same bytes. The dry run gets one and the real run the other, so a later
// diff of the two shows just what the real run wrote, and the dry run's report can be compared
// with it whole.
TEST(ScriptCommand, DryRunPrintsWhatARealRunWritesAsDiffPrintsIt) {
  const Bytes sample = sample::MakeSampleImage();
  const TempFile image(sample);
  const TempFile copy(sample, "copy.nes");
  // Scripts count levels from 1 and the offset functions from 0: level 3 is TileMapOffset(2) and
  // level 40 is ObjectRecordOffset(39). Tile (1, 1) is cell 1 * 32 + 1 = 33.
  const std::string script = WriteScript(image, "change.lua",
                                         "image:level(3):setTile(1, 1, 0x44) image:level(40):moveObject(18, 2, 2) "
                                         "image.startingLevel = 20 print('done')");
  const RunResult dry = RunCli({"script", script, image.path(), "--dry-run", "--json"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(image.read(), sample) << "a dry run writes nothing";
  // Standard output has to hold the JSON alone, or the comparison with diff's document below would
  // fail on the extra line.
  EXPECT_EQ(dry.err, "done\n") << "with --json the script's print goes to stderr";

  const RunResult real = RunCli({"script", script, copy.path()});
  ASSERT_EQ(real.exitCode, 0) << real.err;
  EXPECT_EQ(real.out.substr(0, 5), "done\n");
  const std::vector<RomOffset> changed = test::Differences(sample, copy.read());
  // Object 18's position takes two neighbouring bytes, so the move may change this offset and the
  // next.
  const RomOffset player18 = ObjectRecordOffset(39) + static_cast<RomOffset>(kObjectTable[18].offset);
  // This bounds where changes may fall but does not ask for each one, since a byte that already
  // held its new value is no difference.
  for (const RomOffset offset : changed) {
    EXPECT_TRUE(offset == TileMapOffset(2) + 33 || offset == player18 || offset == player18 + 1 ||
                offset == kStartLevelOffset)
        << "offset " << offset;
  }
  // The starting level is stored counting from 0, so the script's 20 becomes 19 in the image.
  EXPECT_EQ(copy.read()[kStartLevelOffset], 19);

  const RunResult diff = RunCli({"diff", image.path(), copy.path(), "--json"});
  // For diff, exit code 1 is the expected answer here: it says that the images differ.
  EXPECT_EQ(diff.exitCode, 1) << diff.err;
  EXPECT_EQ(dry.out, diff.out) << "the dry run's document is diff --json's";

  // The same image can serve again because the first dry run left it unchanged.
  const RunResult text = RunCli({"script", script, image.path(), "--dry-run"});
  const RunResult diffText = RunCli({"diff", image.path(), copy.path()});
  EXPECT_EQ(text.out, "done\n" + diffText.out);
}

TEST(ScriptCommand, ArgumentsAfterTheDashesReachTheScript) {
  const TempFile image(sample::MakeSampleImage());
  const std::string script = WriteScript(image, "args.lua", "print(#arg, arg[1], arg[2], arg[3])");
  // What follows the bare dashes belongs to the script, even a word that looks like one of the
  // tool's options. The empty last argument must survive too: it is counted in #arg, and print
  // leaves a tab before the newline for it.
  const RunResult r = RunCli({"script", script, image.path(), "--dry-run", "--", "--json", "two words", ""});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Only the first line is compared, because the dry run's own report may follow the script's
  // output.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "3\t--json\ttwo words\t\n");
}

// The examples, run as docs/scripting.md and their own comments show them.
TEST(ScriptExamples, ReplaceTileChangesThatTileInTheLevelsGivenOnly) {
  const Bytes sample = sample::MakeSampleImage();
  const TempFile image(sample);
  // The level list counts from 1, so "2,5-6" means the indices 1, 4 and 5 tested for below.
  const RunResult r = RunCli({"script", kExamples + "replace-tile.lua", image.path(), "--", "0x0B", "0xEE", "2,5-6"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes after = image.read();
  int replaced = 0;
  for (int level = 0; level < kLevelCount; ++level) {
    for (int i = 0; i < kLevelTileCount; ++i) {
      const RomOffset at = TileMapOffset(level) + static_cast<RomOffset>(i);
      const bool chosen = level == 1 || level == 4 || level == 5;
      // A cell may change only if its level was chosen and it held 0x0B; every other cell must
      // keep its byte.
      const std::uint8_t expected = chosen && sample[at] == 0x0B ? 0xEE : sample[at];
      ASSERT_EQ(after[at], expected) << "level " << level + 1 << " cell " << i;
      replaced += after[at] != sample[at];
    }
  }
  // Without this the test would pass on a sample that has no 0x0B in the chosen levels, having
  // shown nothing.
  EXPECT_GT(replaced, 0);
  EXPECT_NE(r.out.find("tile 0x0B -> 0xEE: " + std::to_string(replaced) + " cells in 3 levels\n"), std::string::npos)
      << r.out;
  // Nothing but tile bytes changed.
  for (const RomOffset offset : test::Differences(sample, after)) EXPECT_LT(offset, kTileMapGapEnd + 32u * 480u);
}

TEST(ScriptExamples, TileStatisticsCountEveryCellOfTheGame) {
  const Bytes sample = sample::MakeSampleImage();
  const TempFile image(sample);
  const RunResult r = RunCli({"script", kExamples + "tile-statistics.lua", image.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<int, std::pair<int, int>> counts;  // tile: cells, levels
  for (int level = 0; level < kLevelCount; ++level) {
    // Started afresh for each level, so that a tile used many times in one level adds only one to
    // its count of levels.
    std::map<int, bool> seen;
    for (int i = 0; i < kLevelTileCount; ++i) {
      const int t = sample[TileMapOffset(level) + static_cast<RomOffset>(i)];
      ++counts[t].first;
      if (!seen[t]) counts[t].second += 1;
      seen[t] = true;
    }
  }
  for (const auto& [tile, count] : counts) {
    char line[64];
    // The newline in front ties the match to the start of a row, and the widths must equal the
    // script's columns: 12 cells in 3 levels gives "0x0B     12       3".
    std::snprintf(line, sizeof line, "\n0x%02X %6d %7d\n", tile, count.first, count.second);
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(r.out.substr(0, 19), "tile  cells  levels");
  // A tile is one byte, so the unused ones are 256 less those counted.
  EXPECT_NE(r.out.find(std::to_string(counts.size()) + " tiles used, " + std::to_string(256 - counts.size()) +
                       " unused\n"),
            std::string::npos);
  EXPECT_EQ(image.read(), sample);
}

TEST(ScriptExamples, ShuffleItemsIsRepeatableAndKeepsCheckClean) {
  const Bytes sample = sample::MakeSampleImage();
  // The sample has to pass first, or a failing check after the shuffle would not point at the
  // shuffle.
  ASSERT_EQ(RunCli({"check", TempFile(sample).path()}).exitCode, 0) << "the sample passes check";
  const TempFile a(sample, "a.nes");
  const TempFile b(sample, "b.nes");
  const TempFile c(sample, "c.nes");
  // Two runs share seed 7 and one takes seed 8: equal seeds must give equal images, and another
  // seed a different one.
  ASSERT_EQ(RunCli({"script", kExamples + "shuffle-items.lua", a.path(), "--seed", "7"}).exitCode, 0);
  ASSERT_EQ(RunCli({"script", kExamples + "shuffle-items.lua", b.path(), "--seed", "7"}).exitCode, 0);
  ASSERT_EQ(RunCli({"script", kExamples + "shuffle-items.lua", c.path(), "--seed", "8"}).exitCode, 0);
  EXPECT_EQ(a.read(), b.read());
  EXPECT_NE(a.read(), c.read());
  EXPECT_NE(a.read(), sample);
  const RunResult check = RunCli({"check", a.path()});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  // Only item type bytes moved, and the types are the same ones.
  std::multiset<int> before, after;
  const Bytes shuffled = a.read();
  for (const RomOffset offset : test::Differences(sample, shuffled)) {
    // An offset below the first object record would make the remainder on the next line
    // meaningless.
    ASSERT_GE(offset, kObjectRecordBase);
    // The records lie one after another, kLevelObjectBytes each, so the remainder is the byte's
    // place within its own level's record.
    const int inRecord = static_cast<int>((offset - kObjectRecordBase) % kLevelObjectBytes);
    EXPECT_TRUE(inRecord == 36 || inRecord == 40 || inRecord == 44 || inRecord == 48) << inRecord;
  }
  for (int level = 0; level < kLevelCount; ++level) {
    for (int k = kFirstItem; k < kObjectCount; ++k) {
      const RomOffset at = ObjectRecordOffset(level) + static_cast<RomOffset>(ItemTypeOffset(k));
      // The types are gathered over all levels together, so an item may move from one level to
      // another, but the number of each type must stay the same.
      before.insert(sample[at]);
      after.insert(shuffled[at]);
    }
  }
  EXPECT_EQ(before, after);
}

// --- Hostile scripts. -------------------------------------------------------------

struct HostileCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* name;
  const char* script;
  const char* message;  // part of what the tool says
};

// Each first changes a level, so that a write would show.
const HostileCase kHostile[] = {
    {"endless loop", "while true do end", "ran longer than its time limit of 0.5 s"},
    {"pcall around an endless loop", "while true do pcall(function() while true do end end) end",
     "ran longer than its time limit"},
    {"xpcall whose handler loops", "xpcall(function() while true do end end, function() while true do end end)",
     "ran longer than its time limit"},
    {"coroutine that loops", "coroutine.wrap(function() while true do end end)()", "ran longer than its time limit"},
    {"memory bomb", "local t = {} while true do t[#t + 1] = ('x'):rep(4096) .. #t end",
     "needed more memory than its limit of 16 MiB"},
    {"memory bomb in pcall", "local t = {} for i = 1, 1e9 do pcall(function() t[#t + 1] = ('y'):rep(65536) .. i end) end",
     "needed more memory than its limit"},
    {"deep recursion", "local function f(n) return 1 + f(n + 1) end f(1)", "needed more memory than its limit"},
    {"deep recursion through C", "local t = setmetatable({}, {__index = function(t, k) return t[k + 1] end}) local _ = t[1]",
     "stack overflow"},
    {"string.rep of a huge count", "local s = ('x'):rep(1 << 40)", "resulting string too large"},
    {"string.rep of a large count", "local s = ('x'):rep(1 << 26)", "needed more memory than its limit"},
    {"table.concat of a huge separator", "table.concat({'a', 'b'}, ('x'):rep(1 << 24))", "needed more memory"},
    {"huge format width", "string.format('%99999d', 1)", "invalid conversion"},
    {"backtracking pattern", "string.find(('a'):rep(200000), '.-.-.-b')", "the pattern could take too long"},
    {"finalizer that loops", "setmetatable({}, {__gc = function() while true do end end})", "__gc"},
    {"io", "io.open('/etc/passwd')", "attempt to index a nil value (global 'io')"},
    {"os", "os.execute('true')", "attempt to index a nil value (global 'os')"},
    {"require", "require('os')", "attempt to call a nil value (global 'require')"},
    {"dofile", "dofile('/etc/passwd')", "attempt to call a nil value (global 'dofile')"},
    {"load of bytecode", "assert(load('\\27Lua\\84\\0'))", "binary chunks are refused"},
    {"error", "error('given up')", "case.lua:1: given up"},
};

// The tile set before each case's own code is a valid change already made when the script fails,
// so an untouched file proves that such changes are dropped and not partly saved.
TEST(ScriptSandbox, HostileScriptsAreStoppedAndWriteNothing) {
  const Bytes sample = sample::MakeSampleImage();
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    const TempFile image(sample);
    const std::string script =
        WriteScript(image, "case.lua", std::string("image:level(1):setTile(0, 0, 0x77) ") + c.script);
    // Only a script that is meant to run out of time gets a short limit.
    // Every other one gets all the time it wants, so that a loaded machine,
    // which may hold a process back for longer than half a second, stops it
    // for its memory, its stack or its error, never for its time.
    const std::string message = c.message;
    // The limit is chosen by the expected message. A new case meant to run out of time must have
    // "time limit" in its message, or it gets 300 seconds.
    const bool timed = message.find("time limit") != std::string::npos;
    const RunResult r =
        RunCli({"script", script, image.path(), "--timeout", timed ? "0.5" : "300", "--memory", "16"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(image.read(), sample);
  }
}

TEST(ScriptSandbox, AScriptFileIsReadOnlyFromARegularFile) {
  const Bytes sample = sample::MakeSampleImage();
  const TempFile image(sample);
  const std::string fifo = image.directory() + "/pipe.lua";
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so the tool
  // must refuse it without waiting on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const RunResult r = RunCli({"script", fifo, image.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  const RunResult folder = RunCli({"script", image.directory(), image.path()});
  EXPECT_EQ(folder.exitCode, 1);
  // The escape byte followed by "Lua" marks a precompiled chunk. The file is a regular one, so
  // this refusal comes from its content and not its kind.
  const std::string compiled = WriteScript(image, "compiled.lua", std::string("\x1bLua\x54", 5));
  const RunResult binary = RunCli({"script", compiled, image.path()});
  EXPECT_EQ(binary.exitCode, 1);
  EXPECT_NE(binary.err.find("attempt to load a binary chunk"), std::string::npos) << binary.err;
  // One look at the end covers all three runs, since they were given the same image.
  EXPECT_EQ(image.read(), sample);
}

// The script is empty and does nothing wrong, so exit code 2 can only come from the arguments: no
// image, --json without --dry-run, a memory limit of 0, a negative timeout, a seed that is no
// number, and one argument too many.
TEST(ScriptCommand, UsageErrors) {
  const TempFile image(sample::MakeSampleImage());
  const std::string script = WriteScript(image, "ok.lua", "");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"script", script},
           {"script", script, image.path(), "--json"},
           {"script", script, image.path(), "--memory", "0"},
           {"script", script, image.path(), "--timeout", "-1"},
           {"script", script, image.path(), "--seed", "x"},
           {"script", script, image.path(), "extra"}}) {
    // The last argument is enough to tell which case failed.
    EXPECT_EQ(RunCli(args).exitCode, 2) << args.back();
  }
}

}  // namespace
}  // namespace trinket
