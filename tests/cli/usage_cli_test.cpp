// What every command of trinket-cli says about how to call it: usage lines
// that show the options a call needs, a repeated option refused, and the
// pointer to the command's own --help after a mistake.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::RunCli;
using test::RunResult;

TEST(CliUsage, EachCommandsUsageLinesShowTheOptionsItNeeds) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"info"}, {"Usage: trinket-cli info IMAGE [--json]"}},
      {{"render"},
       {"Usage: trinket-cli render IMAGE --level N -o OUT.png [--no-objects]",
        "       trinket-cli render IMAGE --level LIST -o DIR [--no-objects]",
        "       trinket-cli render IMAGE --tiles -o OUT.png", "       trinket-cli render IMAGE --sprites -o OUT.png"}},
      {{"diff"}, {"Usage: trinket-cli diff IMAGE_A IMAGE_B [--json]"}},
      {{"export"}, {"Usage: trinket-cli export IMAGE --level N -o MAP.tmx|MAP.tmj|MAP.json [--encoding ENCODING]"}},
      {{"check"}, {"Usage: trinket-cli check IMAGE [--level LIST] [--json]"}},
      {{"patch", "create"},
       {"Usage: trinket-cli patch create ORIGINAL EDITED -o OUT.ips|OUT.bps [--format ips|bps] [--force]"}},
      {{"patch", "apply"}, {"Usage: trinket-cli patch apply IMAGE PATCH -o OUT [--force] [--ignore-checksum]"}},
      {{"patch", "info"}, {"Usage: trinket-cli patch info PATCH [--json]"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.command;
    args.emplace_back("--help");
    const RunResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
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
      {{"frobnicate"}, "unknown command 'frobnicate'", "trinket-cli --help"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunCli(c.arguments);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "trinket-cli: " + c.message + "\nRun '" + c.help + "' for usage.\n");
  }
}

}  // namespace
}  // namespace trinket
