// make_sample_image as a shell runs it: its help, its usage errors, and the
// sample written whole to a new file or over a file, never through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "sample_image.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::RunProgram;
using test::RunResult;

// Runs the sample tool as a child process and checks what its user would see: the exit code, both
// output streams and the files left behind. RunTool can set the tool's working folder, so that
// relative names land in a temporary folder. The files written are compared with the image that
// sample::MakeSampleImage builds inside the test.
RunResult RunTool(const std::vector<std::string>& arguments, const std::string& folder = {}) {
  test::RunOptions options;
  options.workingDirectory = folder;
  return RunProgram(TRINKET_SAMPLE_TOOL_PATH, arguments, options);
}

TEST(MakeSampleImage, HelpAndMistakesWriteNoFile) {
  const test::TempFile scratch({}, "scratch");
  const std::string folder = scratch.directory();
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string inOut, inErr;
  };
  // Code 2 marks a malformed command line, code 1 a well-formed one whose target cannot be
  // written, here a folder.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: make_sample_image OUTPUT", ""},
      {{"-h"}, 0, "Usage: make_sample_image OUTPUT", ""},
      {{}, 2, "", "give the file to write"},
      {{"--bogus"}, 2, "", "unknown option '--bogus'"},
      {{"a.nes", "b.nes"}, 2, "", "unexpected argument 'b.nes'"},
      {{folder}, 1, "", "not a regular file"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunTool(c.arguments, folder);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    if (c.exitCode == 2) {
      EXPECT_NE(r.err.find("make_sample_image --help"), std::string::npos) << r.err;
    }
  }
  // TempFile made "scratch" itself, so any other entry would be a file the tool created from a
  // mistaken argument.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"scratch"}) << "nothing named --help or a.nes";
}

TEST(MakeSampleImage, WritesTheSampleAndReplacesALinkNotItsTarget) {
  const test::TempFile target({1, 2, 3}, "target.nes");
  const std::string link = target.directory() + "/sample.nes";
  ASSERT_EQ(::symlink(target.path().c_str(), link.c_str()), 0);
  const RunResult r = RunTool({link});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, link + "\n");
  EXPECT_EQ(test::ReadWholeFile(link), sample::MakeSampleImage());
  // Writing through the link would have left it a link and replaced the target's three bytes.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(target.read(), (test::Bytes{1, 2, 3}));
  // A name that starts with a dash, after --.
  const RunResult dash = RunTool({"--", "-odd.nes"}, target.directory());
  ASSERT_EQ(dash.exitCode, 0) << dash.err;
  EXPECT_EQ(test::ReadWholeFile(target.directory() + "/-odd.nes"), sample::MakeSampleImage());
}

}  // namespace
}  // namespace trinket
