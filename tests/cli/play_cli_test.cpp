// trinket-cli play with a stand-in emulator: what the emulator is given,
// what happens to the image, the kept copy, and every refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cli/play_stand_in.h"
#include "sample_image.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own sample image in a temporary folder, with a home below it that stands in
// for the user's. The constructor points the XDG variables there, and play() runs the CLI on the
// image with those settings. A StandInEmulator placed in emulatorFolder_ records what it was
// given, so a test can compare that record with the image, which has to stay as it was.
class PlayCommand : public ::testing::Test {
 protected:
  PlayCommand() : image_(sample::MakeSampleImage()) {
    const fs::path home = fs::path(image_.directory()) / "home";
    // create_directories also makes home itself. The runtime folder is then narrowed to 0700, the
    // mode the XDG specification asks of XDG_RUNTIME_DIR.
    for (const char* d : {"config", "runtime", "emulator"}) fs::create_directories(home / d);
    ::chmod((home / "runtime").c_str(), 0700);
    runtime_ = (home / "runtime").string();
    emulatorFolder_ = (home / "emulator").string();
    // Nothing of the user's own: no saved emulator, no emulator variable.
    options_.environment = {"XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_RUNTIME_DIR=" + runtime_,
                            "TRINKET_EMULATOR="};
  }

  // The image path goes right after the subcommand and the extra words follow it. options_ is read
  // at the time of the call, so a test that changes the environment has to do so before calling
  // this.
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

// Compares down to the nanosecond, so a rewrite with identical bytes in the same second, which a
// comparison of contents would miss, can still show.
struct ModificationTime {
  explicit ModificationTime(const std::string& path) { ::stat(path.c_str(), &st); }
  bool operator==(const ModificationTime& o) const {
    return st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec;
  }
  // The word struct is needed here because stat is also the name of a function.
  struct stat st {};
};

TEST_F(PlayCommand, TheEmulatorGetsACopyThatStartsOnTheLevelAndTheImageStaysAsItWas) {
  const Bytes original = image_.read();
  // Taken before the first run and compared after the last, so it covers all three levels.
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
    // Exactly one offset must differ. This also needs a sample image whose own starting level is
    // none of those tried, since an equal byte would leave the list empty.
    EXPECT_EQ(Differences(original, played), std::vector<RomOffset>{kStartLevelOffset});
    // Levels count from 1 on the command line and from 0 in the image: --level 36 is stored as 35.
    EXPECT_EQ(played[kStartLevelOffset], level - 1);
    EXPECT_EQ(LevelIn(played, level - 1), LevelIn(original, level - 1));

    EXPECT_EQ(emulator.copyFolderMode(), "700");
    // The copy's folder has to lie directly in XDG_RUNTIME_DIR, not in a general temporary folder.
    EXPECT_EQ(fs::path(emulator.copyFolder()).parent_path(), fs::path(runtime_));
    EXPECT_FALSE(fs::exists(emulator.copyFolder()))
        << "the private folder is removed when the emulator exits";
  }
  EXPECT_EQ(image_.read(), original);
  EXPECT_TRUE(ModificationTime(image_.path()) == before);
}

TEST_F(PlayCommand, ChoosesTheEnvironmentsEmulatorWithoutAnOptionAndReturnsItsStatus) {
  StandInEmulator emulator(emulatorFolder_, 7, "the stand-in complains");
  // The fixture already put an empty TRINKET_EMULATOR= in this list, so the test counts on the
  // later entry winning.
  options_.environment.push_back("TRINKET_EMULATOR=" + emulator.command());
  const RunResult r = play({"--level", "1"});
  // 7 is neither of the statuses 1 and 2 that the refusals below use, so it can be told apart from
  // an error of play's own.
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_TRUE(emulator.ran());
  EXPECT_NE(r.err.find("the stand-in complains"), std::string::npos) << r.err;
}

TEST_F(PlayCommand, KeepWritesThePlayedCopyButNeverOverTheImageOrAnExistingFile) {
  StandInEmulator emulator(emulatorFolder_);
  const Bytes original = image_.read();
  const std::string kept = file("kept.nes");
  RunResult r = play({"--level", "4", "--emulator", emulator.command(), "--keep", kept});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(kept), emulator.played());

  // A different level from the first run, so that an overwrite would show: the kept file would
  // then hold 4 at the starting level instead of 3.
  r = play({"--level", "5", "--emulator", emulator.command(), "--keep", kept});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("exists: give --force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(kept)[kStartLevelOffset], 3) << "not replaced";

  r = play({"--level", "5", "--emulator", emulator.command(), "--keep", kept, "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(kept)[kStartLevelOffset], 4);

  // The image itself, by a link, even with --force.
  fs::create_symlink(image_.path(), file("link.nes"));
  // The link has another name than the image, so comparing path strings would not catch it.
  // --force is given so that the refusal cannot be the one for an existing file.
  r = play({"--level", "5", "--emulator", emulator.command(), "--keep", file("link.nes"), "--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("refusing"), std::string::npos) << r.err;
  EXPECT_EQ(image_.read(), original);
}

TEST_F(PlayCommand, EveryRefusalSaysWhy) {
  // `environment` is appended to the fixture's own, and `says` is a piece of text that stderr must
  // contain. In the table, status 2 goes with a command line that is wrong in itself and 1 with a
  // run that could not be carried out.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int exitCode;
    const char* says;
  };
  // The limits are tried just outside: level 65 follows the last one, 64, and 0 frames lies just
  // below 1. In the crash case the inner sh sends SIGSEGV to itself, $$ being its own process
  // number.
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
  };
  const Bytes original = image_.read();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that DISPLAY= from one does not carry over into the next.
    RunOptions options = options_;
    options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
    std::vector<std::string> args{"play", image_.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunCli(args, options);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Complaints belong on stderr; stdout stays empty even when the command fails.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(image_.read(), original);
  // Looked at after all cases, including the crash, where a copy had to be made before the
  // emulator could start.
  EXPECT_TRUE(fs::is_empty(runtime_)) << "no played copy is left behind";
}

TEST_F(PlayCommand, RefusesAnImageThatIsNotARegularFile) {
  // `true` would exit with 0 if it were run, so status 1 has to come from play itself turning the
  // folder down.
  const RunResult r = RunCli({"play", image_.directory(), "--level", "1", "--emulator", "true"}, options_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(image_.directory()), std::string::npos) << r.err;
}

}  // namespace
}  // namespace trinket::test
