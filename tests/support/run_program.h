// Runs one of the project's programs as a user would from a shell, and
// collects its exit code and what it printed.
#pragma once

#include <string>
#include <vector>

namespace trinket::test {

struct RunOptions {
  // Let a file's permission bits bind the program as they bind a user, also
  // when the tests run as root: the program then runs without the powers
  // that let root override them (it keeps root's user id, so it can still
  // reach a build folder in root's home).
  bool asOrdinaryUser = false;
  // The largest file the program may write, in bytes (RLIMIT_FSIZE); writes
  // past it fail with EFBIG. Negative: no limit.
  long long fileSizeLimit = -1;
  // Extra environment entries, NAME=value.
  std::vector<std::string> environment;
  // The folder the program runs in; empty: this process's.
  std::string workingDirectory;
};

struct RunResult {
  int exitCode = -1;  // -1 when the program was killed by a signal
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` and waits for it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// Whether the tests run as root.
bool RunningAsRoot();

#ifdef TRINKET_CLI_PATH
// Runs trinket-cli, as built with these tests.
inline RunResult RunCli(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
  return RunProgram(TRINKET_CLI_PATH, arguments, options);
}
#endif

}  // namespace trinket::test
