// Running the built trinket-cli and Debian's Tiled programs as a user does:
// a child process with its own arguments and environment, stdout and
// stderr caught whole, its exit code.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace trinket::test {

struct RunResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::map<std::string, std::string> environment;  // added to the test's own
  std::string workingDirectory;                    // empty: the test's own
  // Run without the capabilities that let root write a file its mode
  // forbids, so that a read-only file stays read-only under CI's root.
  bool withoutFileOverride = false;
};

// `program` is a path; `arguments` follow it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// trinket-cli from this build.
RunResult RunCli(const std::vector<std::string>& arguments, const RunOptions& options = {});

// A program found on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name);

}  // namespace trinket::test
