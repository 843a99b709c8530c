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

// Runs trinket-cli with its stderr on a terminal of its own (stdout to
// /dev/null) and returns what the terminal showed.
std::string StderrOnATerminal(const std::vector<std::string>& arguments) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
  const std::string slave = ::ptsname(master);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int tty = ::open(slave.c_str(), O_RDWR);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(tty, STDERR_FILENO);
    ::dup2(null, STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(TRINKET_CLI_PATH)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TRINKET_CLI_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  return shown;
}

TEST(CliUsage, AnIdenticalDiffAndAFinishedBatchSaySoOnATerminalOnly) {
  const test::TempFile a(test::ImageBuilder().bytes());
  const test::TempFile b(test::ImageBuilder().bytes(), "copy.nes");
  EXPECT_NE(StderrOnATerminal({"diff", a.path(), b.path()}).find(a.path() + " and " + b.path() + " are the same"),
            std::string::npos);
  const std::string levels = a.directory() + "/levels";
  const std::string rendered = StderrOnATerminal({"render", a.path(), "--level", "2-4", "-o", levels});
  EXPECT_NE(rendered.find("rendered 3 levels into " + levels), std::string::npos) << rendered;
  EXPECT_TRUE(std::filesystem::exists(levels + "/level-04.png"));

  // Through a pipe, as a script runs them: nothing but the results.
  EXPECT_EQ(RunCli({"diff", a.path(), b.path()}).err, "");
  EXPECT_EQ(RunCli({"render", a.path(), "--level", "2-4", "-o", levels}).err, "");
}

}  // namespace
}  // namespace trinket
