// trinket-cli play with a stand-in emulator: what the emulator is given,
// what happens to the image, the kept copy, --at, --watch with an emulator
// the agent does not run in, and every refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/play_background.h"
#include "cli/play_stand_in.h"
#include "rom/object_table.h"
#include "sample_image.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

// Gives a test its own sample image with a small home folder beside it, and runs the command on
// that image through play(). Entries appended to options_ before a call stay in force for the
// test's later runs. The runtime folder starts empty, so a test can show that no play folder was
// left by finding it empty again.
class PlayCommand : public ::testing::Test {
 protected:
  PlayCommand() : image_(sample::MakeSampleImage()) {
    const fs::path home = fs::path(image_.directory()) / "home";
    for (const char* d : {"config", "runtime", "emulator"}) fs::create_directories(home / d);
    ::chmod((home / "runtime").c_str(), 0700);
    runtime_ = (home / "runtime").string();
    emulatorFolder_ = (home / "emulator").string();
    // Nothing of the user's own: no saved emulator, no emulator variable.
    options_.environment = {"XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_RUNTIME_DIR=" + runtime_,
                            "TRINKET_EMULATOR="};
  }

  RunResult play(std::vector<std::string> extra) const {
    std::vector<std::string> args{"play", image_.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, options_);
  }
  std::string file(const std::string& name) const { return (fs::path(image_.directory()) / name).string(); }

  TempFile image_;
  RunOptions options_;
  std::string runtime_;
  std::string emulatorFolder_;
};

struct ModificationTime {
  explicit ModificationTime(const std::string& path) { ::stat(path.c_str(), &st); }
  // Nanoseconds count as well as seconds: a rewrite within the same second would leave tv_sec
  // equal and show in tv_nsec alone.
  bool operator==(const ModificationTime& o) const {
    return st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec;
  }
  struct stat st {};
};

TEST_F(PlayCommand, TheEmulatorGetsACopyThatStartsOnTheLevelAndTheImageStaysAsItWas) {
  const Bytes original = image_.read();
  // Taken before the first run and compared after the last, so a write to the image in any of the
  // three rounds would show, even one that put the same bytes back.
  const ModificationTime before(image_.path());
  // Level 2 is horizontal, level 4 vertical; 36 lies in the second run of maps.
  for (const int level : {2, 4, 36}) {
    SCOPED_TRACE(level);
    StandInEmulator emulator(emulatorFolder_);
    const RunResult r = play({"--level", std::to_string(level), "--emulator", emulator.command()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(emulator.ran());
    const std::vector<std::string> args = emulator.arguments();
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "--rom");

    const Bytes played = emulator.played();
    ASSERT_EQ(played.size(), original.size());
    // The list must hold exactly this offset, so the sample image must not itself start on level
    // 2, 4 or 36: the byte would then be equal and the list empty.
    EXPECT_EQ(Differences(original, played), std::vector<RomOffset>{kStartLevelOffset});
    // --level counts from 1 and the byte from 0, so level 36 is stored as 35. LevelIn takes the
    // same zero-based number.
    EXPECT_EQ(played[kStartLevelOffset], level - 1);
    EXPECT_EQ(LevelIn(played, level - 1), LevelIn(original, level - 1));

    EXPECT_EQ(emulator.copyFolderMode(), "700");
    EXPECT_EQ(fs::path(emulator.copyFolder()).parent_path(), fs::path(runtime_));
    EXPECT_FALSE(fs::exists(emulator.copyFolder()))
        << "the private folder is removed when the emulator exits";
  }
  EXPECT_EQ(image_.read(), original);
  EXPECT_TRUE(ModificationTime(image_.path()) == before);
}

TEST_F(PlayCommand, ChoosesTheEnvironmentsEmulatorWithoutAnOptionAndReturnsItsStatus) {
  StandInEmulator emulator(emulatorFolder_, 7, "the stand-in complains");
  options_.environment.push_back("TRINKET_EMULATOR=" + emulator.command());
  const RunResult r = play({"--level", "1"});
  // 7 differs from the codes 1 and 2 that these tests expect for refusals, so it shows the
  // emulator's own status being passed on.
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_TRUE(emulator.ran());
  EXPECT_NE(r.err.find("the stand-in complains"), std::string::npos) << r.err;
}

TEST_F(PlayCommand, KeepWritesThePlayedCopyButNeverOverTheImageOrAnExistingFile) {
  StandInEmulator emulator(emulatorFolder_);
  const Bytes original = image_.read();
  const std::string kept = file("kept.nes");
  // The runs below build on one file: level 4 leaves 3 in its start byte, the refused run for
  // level 5 must leave that 3, and the forced run turns it into 4.
  RunResult r = play({"--level", "4", "--emulator", emulator.command(), "--keep", kept});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(kept), emulator.played());

  r = play({"--level", "5", "--emulator", emulator.command(), "--keep", kept});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("exists: give --force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(kept)[kStartLevelOffset], 3) << "not replaced";

  r = play({"--level", "5", "--emulator", emulator.command(), "--keep", kept, "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(kept)[kStartLevelOffset], 4);

  // The image itself, by a link, even with --force.
  fs::create_symlink(image_.path(), file("link.nes"));
  // The link's path differs from the image's, so comparing the two names would not catch it; the
  // refusal has to come from what the path leads to.
  r = play({"--level", "5", "--emulator", emulator.command(), "--keep", file("link.nes"), "--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("refusing"), std::string::npos) << r.err;
  EXPECT_EQ(image_.read(), original);
}

TEST_F(PlayCommand, EveryRefusalSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    // In this table 2 goes with arguments that are wrong in themselves or do not fit together, and
    // 1 with a run that fails on the program, the display or the contents of the image.
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"no level", {}, {}, 2, "--level"},
      {"a level list", {"--level", "1-3"}, {}, 2, "one level"},
      {"level out of range", {"--level", "65"}, {}, 2, "65"},
      {"a program that is not there",
       {"--level", "1", "--emulator", "no-such-emulator-here"},
       {},
       1,
       "cannot be started: no-such-emulator-here"},
      {"a command of no words", {"--level", "1", "--emulator", "\"\""}, {}, 1, "holds no program"},
      {"an emulator that crashes",
       {"--level", "1", "--emulator", "sh -c \"kill -SEGV $$\""},
       {},
       1,
       "crashed"},
      {"screenshot without a display",
       {"--level", "1", "--screenshot", "out.png"},
       {"DISPLAY="},
       1,
       "xvfb-run"},
      {"screenshot with an emulator",
       {"--level", "1", "--screenshot", "out.png", "--emulator", "x"},
       {},
       2,
       "leave out --emulator"},
      {"frames without a screenshot", {"--level", "1", "--frames", "5"}, {}, 2, "--frames goes with"},
      {"frames out of range",
       {"--level", "1", "--screenshot", "o.png", "--frames", "0"},
       {},
       2,
       "1 to 36000"},
      {"keep on standard output", {"--level", "1", "--emulator", "true", "--keep", "-"}, {}, 2, "--keep needs a file"},
      {"screen without a screenshot", {"--level", "1", "--screen", "2"}, {}, 2, "--screen goes with"},
      {"a third screen", {"--level", "1", "--screenshot", "o.png", "--screen", "3"}, {}, 2, "1 or 2"},
      {"a cell that is no cell", {"--level", "1", "--emulator", "true", "--at", "3"}, {}, 2, "COLUMN,ROW"},
      // Level 1 is horizontal (32 x 15), level 4 vertical (16 x 30).
      {"a column past a horizontal map", {"--level", "1", "--emulator", "true", "--at", "32,3"}, {}, 1, "columns 0 to 31"},
      {"a row past a vertical map", {"--level", "4", "--emulator", "true", "--at", "3,30"}, {}, 1, "rows 0 to 29"},
      {"the cell of absent objects", {"--level", "4", "--emulator", "true", "--at", "0,0"}, {}, 1, "absent"},
      {"watching another file", {"--level", "1", "--emulator", "true", "--watch", "/etc/hostname"}, {}, 2,
       "IMAGE itself or a project tree"},
  };
  const Bytes original = image_.read();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that one case's entries, such as the empty DISPLAY, do not reach the cases after
    // it.
    RunOptions options = options_;
    options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
    std::vector<std::string> args{"play", image_.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunCli(args, options);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(image_.read(), original);
  // The crashing emulator does get started, so this covers removal after a failed run as well as
  // after plain refusals.
  EXPECT_TRUE(fs::is_empty(runtime_)) << "no played copy is left behind";
}

TEST_F(PlayCommand, AtMovesOnlyThePlayerOfTheCopy) {
  const Bytes original = image_.read();
  struct Case {
    // Counted from 1 as on the command line, while column and row count from 0: 31,14 is the last
    // cell of a 32 x 15 map.
    int level;
    int column;
    int row;
  };
  // The last cell of either kind of map, and one inside.
  for (const Case& c : {Case{1, 31, 14}, Case{4, 15, 29}, Case{4, 3, 10}}) {
    // One number tells the rounds apart in a failure: level 4, column 3, row 10 gives 4310.
    SCOPED_TRACE(c.level * 1000 + c.column * 100 + c.row);
    StandInEmulator emulator(emulatorFolder_);
    const RunResult r = play({"--level", std::to_string(c.level), "--emulator", emulator.command(), "--at",
                              std::to_string(c.column) + "," + std::to_string(c.row)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes played = emulator.played();
    // The first entry of the object table gives the player's place within the level's object
    // record; the column byte comes first and the row byte next.
    const RomOffset player = ObjectRecordOffset(c.level - 1) + kObjectTable[0].offset;
    std::vector<RomOffset> expected{kStartLevelOffset, player, player + 1};
    std::vector<RomOffset> differ = Differences(original, played);
    // A byte that already held the value does not differ.
    std::erase_if(expected, [&](RomOffset at) { return original[at] == played[at]; });
    EXPECT_EQ(differ, expected);
    // Needed beside the list of offsets, which says where bytes differ but not what they became,
    // and leaves out a byte that already matched.
    EXPECT_EQ(played[player], c.column);
    EXPECT_EQ(played[player + 1], c.row);
  }
  EXPECT_EQ(image_.read(), original);
}

TEST_F(PlayCommand, AnImageOfAnyNamePlaysFromAShortCopyAndTheEmulatorsOutputStaysItsOwn) {
  // A name near the system's limit: the copy's own name does not grow with it.
  const std::string longName = file(std::string(240, 'n') + ".nes");
  // The name has 244 characters with its extension, and the usual Linux limit is 255: a copy name
  // that added more than 11 to it could not be created.
  fs::copy_file(image_.path(), longName);
  const std::string chatty = emulatorFolder_ + "/chatty.sh";
  // The stream is a temporary, closed at the end of this statement. Linux refuses to execute a
  // file that is still open for writing, so the script must be closed before the run.
  std::ofstream(chatty) << "#!/bin/sh\necho on the emulator stdout\necho on its stderr >&2\n"
                           "printf '%s\\n' \"$1\" > \"$(dirname \"$0\")/args.txt\"\n";
  ::chmod(chatty.c_str(), 0755);
  // Not play(), which passes the fixture's image. The command has no %f, so the path of the copy
  // arrives as the script's $1.
  const RunResult r = RunCli({"play", longName, "--level", "3", "--emulator", chatty}, options_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string copy = FileText(emulatorFolder_ + "/args.txt");
  EXPECT_EQ(fs::path(copy.substr(0, copy.size() - 1)).filename(), "level-3.nes");
}

TEST_F(PlayCommand, ASettingThatNamesAMissingProgramSaysWhereItLivesAndHowToClearIt) {
  const fs::path settings = fs::path(image_.directory()) / "home" / "config" / "trinket" / "trinket.conf";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "[test]\nemulator=no-such-emulator-anywhere %f\n";
  // Keeps emulators on the machine's own PATH out of the search, so that the setting's program is
  // missing on any machine.
  options_.environment.push_back("PATH=/nonexistent");
  const RunResult r = play({"--level", "1"});
  EXPECT_EQ(r.exitCode, 1);
  for (const std::string& says : {std::string("no-such-emulator-anywhere"), settings.string(), std::string("test/emulator"),
                                 std::string("Test > Emulator"), std::string("empty answer")}) {
    EXPECT_NE(r.err.find(says), std::string::npos) << says << "\n" << r.err;
  }
  // --emulator and the environment come first, and are not refused for it.
  StandInEmulator emulator(emulatorFolder_);
  EXPECT_EQ(play({"--level", "1", "--emulator", emulator.command()}).exitCode, 0);
}

TEST_F(PlayCommand, WatchStartsAnEmulatorWithoutTheAgentAgainOnEachChange) {
  StandInEmulator emulator(emulatorFolder_, 0, "", 60);
  // This local hides the fixture's play() for the rest of the test. It runs in the background so
  // that the image can change meanwhile.
  BackgroundCli play({"play", image_.path(), "--level", "2", "--emulator", emulator.command(), "--watch", image_.path()},
                     options_.environment, image_.directory());
  // Until it holds, or the command ends, or four minutes pass: far longer
  // than a loaded machine takes to start the stand-in.
  const auto waitFor = [&](auto ready) {
    for (int i = 0; i < 12000 && !ready() && !play.ended(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
  };
  ASSERT_TRUE(waitFor([&] { return emulator.ran(); })) << play.err();
  const std::string firstFolder = emulator.copyFolder();
  // With the first played copy gone, the second wait cannot be met by the old file: it needs a
  // full-size one from a new start.
  fs::remove(emulatorFolder_ + "/played.nes");

  // An import rewrites the image: a painted cell of level 2.
  Bytes bytes = image_.read();
  // TileMapOffset counts levels from 0, so 1 is level 2. Flipping a bit changes the byte whatever
  // it held.
  bytes[TileMapOffset(1) + 5] ^= 0x01;
  {
    TempFile fresh(bytes);
    // Moved beside the image first and then over it. A rename within one folder replaces the file
    // in one step, so the watching command cannot find a half-written image.
    fs::rename(fresh.path(), image_.path() + ".new");
  }
  fs::rename(image_.path() + ".new", image_.path());
  // The size is part of the condition because the poll may look while the file is still being
  // written.
  ASSERT_TRUE(waitFor([&] { return emulator.ran() && emulator.played().size() == bytes.size(); })) << play.err();
  EXPECT_EQ(emulator.played()[TileMapOffset(1) + 5], bytes[TileMapOffset(1) + 5]);
  EXPECT_FALSE(fs::exists(firstFolder)) << "the first copy went with its emulator";

  const int status = play.stop(SIGINT);
  // The command must end by the signal itself; an ordinary exit, even with a code such as 130,
  // would fail here.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_TRUE(fs::is_empty(runtime_)) << "no play folder is left";
}

TEST_F(PlayCommand, RefusesAnImageThatIsNotARegularFile) {
  // The program true exists and exits with 0, so the failure cannot come from the emulator.
  const RunResult r = RunCli({"play", image_.directory(), "--level", "1", "--emulator", "true"}, options_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(image_.directory()), std::string::npos) << r.err;
}

}  // namespace
}  // namespace trinket::test
