// What every command of trinket-cli says about how to call it: usage lines
// that show the options a call needs, a repeated option refused, and the
// pointer to the command's own --help after a mistake; and the closing line
// a person at a terminal reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "rom/rom_layout.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::RunCli;
using test::RunResult;

TEST(CliUsage, EachCommandsUsageLinesShowTheOptionsItNeeds) {
  struct Case {
    std::vector<std::string> command;
    // The usage lines in the order they are printed, with the spaces that align the later ones
    // under the first.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"info"}, {"Usage: trinket-cli info IMAGE [--json]"}},
      {{"render"},
       {"Usage: trinket-cli render IMAGE --level N -o OUT.png|- [--no-objects]",
        "       trinket-cli render IMAGE --level LIST -o DIR [--no-objects]",
        "       trinket-cli render IMAGE --tiles -o OUT.png", "       trinket-cli render IMAGE --sprites -o OUT.png"}},
      {{"diff"}, {"Usage: trinket-cli diff IMAGE_A IMAGE_B [--json] [--all]"}},
      {{"export"}, {"Usage: trinket-cli export IMAGE --level N -o MAP.tmx|MAP.tmj|MAP.json [--encoding ENCODING] [--force]"}},
      {{"check"}, {"Usage: trinket-cli check IMAGE [--level LIST] [--json]"}},
      {{"import"}, {"Usage: trinket-cli import IMAGE --level N MAP.tmx|MAP.tmj [--dry-run [--json]] [--force] [--wait]"}},
      {{"play"},
       {"Usage: trinket-cli play IMAGE --level N [--at C,R] [--emulator CMD] [--keep COPY.nes [--force]]",
        "       trinket-cli play IMAGE --level N [--at C,R] --screenshot OUT.png [--frames K] [--screen 2]",
        "       trinket-cli play IMAGE --level N --watch PATH [--emulator CMD | --screenshot OUT.png [--frames K] "
        "[--screen 2]]"}},
      {{"graphics", "export"}, {"Usage: trinket-cli graphics export IMAGE -o DIR [--force]"}},
      {{"graphics", "import"},
       {"Usage: trinket-cli graphics import IMAGE DIR [--dry-run [--json]] [--force] [--wait]"}},
      {{"find"},
       {"Usage: trinket-cli find IMAGE --tile T [--level LIST] [--json]",
        "       trinket-cli find IMAGE --pattern P [--level LIST] [--json]"}},
      {{"replace"},
       {"Usage: trinket-cli replace IMAGE --tile T --with U [--level LIST] [--dry-run [--json]] [--force] [--wait]"}},
      {{"build"}, {"Usage: trinket-cli build DIR --base ORIGINAL.nes -o OUT.nes [--patch OUT.bps|OUT.ips] [--force]"}},
      {{"patch", "create"},
       {"Usage: trinket-cli patch create ORIGINAL EDITED -o OUT.ips|OUT.bps [--format ips|bps] [--force]"}},
      {{"patch", "apply"}, {"Usage: trinket-cli patch apply IMAGE PATCH -o OUT [--force] [--ignore-checksum]"}},
      {{"patch", "info"}, {"Usage: trinket-cli patch info PATCH [--json] [--all]"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.command;
    // Goes after the sub-command where there is one, so "patch create --help" is asked about
    // create and not about patch.
    args.emplace_back("--help");
    const RunResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    // The line break is part of the comparison: a usage line that gained an option at its end
    // would no longer match.
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
    // Each call is shown once: the description does not repeat the usage.
    for (const std::string& line : c.lines) {
      // Cuts off everything up to the program's name, so each expected line must contain
      // "trinket-cli ". "Usage: trinket-cli info IMAGE [--json]" becomes "info IMAGE [--json]".
      const std::string call = line.substr(line.find("trinket-cli ") + std::string("trinket-cli ").size());
      // Drops one word, leaving "IMAGE [--json]" for info but "export IMAGE -o DIR [--force]" for
      // graphics export. Searching for the short form also catches a description that repeats the
      // arguments without naming the command.
      const std::string shortCall = call.substr(call.find(' ') + 1);  // without the command's name
      std::size_t times = 0;
      // Counts over the whole output, the usage line itself included, which is why the right
      // number is 1. A usage line that is the beginning of another line of the same command would
      // be counted twice.
      for (std::size_t at = r.out.find(shortCall); at != std::string::npos; at = r.out.find(shortCall, at + 1)) ++times;
      EXPECT_EQ(times, 1u) << "'" << call << "' is shown " << times << " times in\n" << r.out;
    }
  }
}

TEST(CliUsage, ARepeatedOptionIsAMistakeAndTheHintNamesTheCommandsHelp) {
  const test::TempFile image(test::ImageBuilder().bytes());
  const std::string& p = image.path();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    std::string help;
  };
  // -o and --output are two spellings of one option, so giving both is a repetition. An option
  // that other commands know, such as --level, is still unknown to info. The hint names the full
  // command where it was recognised, the parent when the sub-command is missing or unknown, and
  // the program's own help for an unknown command.
  const Case cases[] = {
      {{"render", p, "--level", "5", "--level", "6", "-o", "x.png"}, "render: --level is given more than once",
       "trinket-cli render --help"},
      {{"check", p, "--level", "5", "--level", "6"}, "check: --level is given more than once",
       "trinket-cli check --help"},
      {{"info", p, "--json", "--json"}, "info: --json is given more than once", "trinket-cli info --help"},
      {{"patch", "apply", p, p, "-o", "a", "--output", "b"}, "patch apply: -o/--output is given more than once",
       "trinket-cli patch apply --help"},
      {{"diff", p}, "diff: missing arguments", "trinket-cli diff --help"},
      {{"patch"}, "patch: give a sub-command: create, apply or info", "trinket-cli patch --help"},
      {{"graphics"}, "graphics: give a sub-command: export or import", "trinket-cli graphics --help"},
      {{"graphics", "frob"}, "graphics: unknown sub-command 'frob': give export or import",
       "trinket-cli graphics --help"},
      {{"info", p, "--level", "3"}, "info: unknown option '--level'", "trinket-cli info --help"},
      {{"info", p, "--bogus", "-x"}, "info: unknown options '--bogus', '-x'", "trinket-cli info --help"},
      {{"render", p, "--level"}, "render: missing value after '--level'", "trinket-cli render --help"},
      {{"frobnicate"}, "unknown command 'frobnicate'", "trinket-cli --help"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunCli(c.arguments);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // Nothing may reach stdout after a mistake, so a script reading the results does not take the
    // message for one.
    EXPECT_EQ(r.out, "");
    // Compared whole, so a second message or a usage text printed after the hint fails the test.
    EXPECT_EQ(r.err, "trinket-cli: " + c.message + "\nRun '" + c.help + "' for usage.\n");
  }
}

// Levels are numbered from 1 wherever a level is named; a byte is named as
// a byte and shown as the image stores it, with the editor's words for it.
TEST(CliWords, InfoNamesBytesAsBytesAndLevelsFromOne) {
  struct Case {
    // The bytes as the image stores them: start counts levels from 0, and orientation and tune
    // belong to level 1.
    std::uint8_t start, orientation, tune;
    std::string startLine, levelLine;
  };
  // The first two rows are the ends of the valid range, 0 and 63, shown as levels 1 and 64. The
  // third is just past it in both the start byte (64) and the tune (3), and its orientation 7 is
  // still called vertical but marked as neither 0 nor 1.
  const Case cases[] = {
      {0, 0, 0, "starting level: level 1 (starting-level byte 0)",
       "    1  0: Horizontal               0: Tune 1 - Blue/Brown           "},
      {63, 1, 2, "starting level: level 64 (starting-level byte 63)",
       "    1  1: Vertical                 2: Tune 3 - Brown/Grey           "},
      {64, 7, 3, "starting level: no level (starting-level byte 64, not 0..63)",
       "    1  7: Vertical (not 0 or 1)    3: no tune (not 0..2)            "},
  };
  for (const Case& c : cases) {
    test::ImageBuilder image;
    // Writes two neighbouring bytes at the start of level 1's object record, orientation first and
    // then tune.
    image.startLevel(c.start).set(ObjectRecordOffset(0), {c.orientation, c.tune});
    const test::TempFile file(image.bytes());
    const RunResult r = RunCli({"info", file.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The line breaks on both sides require the whole line to match. The level's row below is
    // anchored at its start alone, so whatever follows the tune column is left open.
    EXPECT_NE(r.out.find("\n" + c.startLine + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n" + c.levelLine), std::string::npos) << r.out;
  }
  // diff names the levels a changed starting-level byte names.
  const test::TempFile a(test::ImageBuilder().startLevel(4).bytes());
  const test::TempFile b(test::ImageBuilder().startLevel(200).bytes(), "b.nes");
  const RunResult d = RunCli({"diff", a.path(), b.path()});
  EXPECT_EQ(d.exitCode, 1);
  // Byte 4 is level 5, since levels count from 1 in words, and byte 200 lies outside 0..63 and
  // names no level.
  EXPECT_NE(d.out.find("\n  0x8E71: 4 -> 200 (level 5 -> no level)\n"), std::string::npos) << d.out;
}

// Runs trinket-cli with its stderr on a terminal of its own (stdout to
// /dev/null) and returns what the terminal showed.
std::string StderrOnATerminal(const std::vector<std::string>& arguments) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The other side cannot be opened until grantpt and unlockpt have succeeded. The text returned
  // on failure holds none of the messages the callers look for, so their checks fail and do not
  // pass by accident.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
  // Copied into a string because ptsname returns a buffer of its own that a later call may
  // overwrite.
  const std::string slave = ::ptsname(master);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int tty = ::open(slave.c_str(), O_RDWR);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(tty, STDERR_FILENO);
    ::dup2(null, STDOUT_FILENO);
    // execv wants pointers to non-const characters, hence the casts. They point into the caller's
    // strings, which live on in the child until the program is replaced.
    std::vector<char*> argv{const_cast<char*>(TRINKET_CLI_PATH)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. Should it fail, the child has to
    // leave through _exit, or it would go on running the tests as a second process.
    argv.push_back(nullptr);
    ::execv(TRINKET_CLI_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Read after the child has ended, so its output is complete. Non-blocking mode makes the loop
  // stop once the terminal is drained, where a plain read could wait for more; the error read then
  // returns is negative and ends the loop.
  std::string shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  return shown;
}

TEST(CliUsage, AnIdenticalDiffAndAFinishedBatchSaySoOnATerminalOnly) {
  const test::TempFile a(test::ImageBuilder().bytes());
  // Same bytes under another name, so the message can be checked for both paths.
  const test::TempFile b(test::ImageBuilder().bytes(), "copy.nes");
  EXPECT_NE(StderrOnATerminal({"diff", a.path(), b.path()}).find(a.path() + " and " + b.path() + " are the same"),
            std::string::npos);
  // A folder that does not exist yet: render has to create it for a list of levels.
  const std::string levels = a.directory() + "/levels";
  const std::string rendered = StderrOnATerminal({"render", a.path(), "--level", "2-4", "-o", levels});
  // The range includes both ends, so 2-4 is three levels. A terminal turns a line break into
  // carriage return and line feed, so the search keeps to text within one line.
  EXPECT_NE(rendered.find("rendered 3 levels into " + levels), std::string::npos) << rendered;
  EXPECT_TRUE(std::filesystem::exists(levels + "/level-04.png"));

  // Through a pipe, as a script runs them: nothing but the results.
  EXPECT_EQ(RunCli({"diff", a.path(), b.path()}).err, "");
  // Renders into the folder the first run filled, so the silence also covers writing over pictures
  // that are already there.
  EXPECT_EQ(RunCli({"render", a.path(), "--level", "2-4", "-o", levels}).err, "");
}

}  // namespace
}  // namespace trinket
