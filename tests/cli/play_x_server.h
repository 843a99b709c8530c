// An X server of the tests' own (Xvfb) for the real emulator, and finding
// the programs the Debian packages install.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStandardPaths>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

namespace trinket::test {

// A program on PATH or in /usr/games, or "" when there is none.
inline std::string Find(const char* name) {
  QString found = QStandardPaths::findExecutable(name);
  if (found.isEmpty()) found = QStandardPaths::findExecutable(name, {"/usr/games"});
  return found.toStdString();
}

// /proc/PID/stat, or nothing once the process is gone: a process that ends
// while its file is read makes the read fail with ESRCH.
inline std::string ProcessStat(const std::string& pid) {
  const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) text.clear();
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The processes among `parent`'s children that run the program `name` (as
// /proc shows them; an ended child not yet waited for does not count).
inline std::vector<long> ChildrenNamed(const std::string& name, long parent) {
  std::vector<long> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;  // processes only
    const std::string text = ProcessStat(entry->d_name);
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    const char state = text[close + 2];
    const long of = std::strtol(text.c_str() + close + 4, nullptr, 10);
    if (comm == name && of == parent && state != 'Z') children.push_back(std::strtol(entry->d_name, nullptr, 10));
  }
  ::closedir(proc);
  return children;
}
// How many of this process's own children run `name`.
inline int ChildrenNamed(const std::string& name) { return static_cast<int>(ChildrenNamed(name, ::getpid()).size()); }

// Whether process `pid` runs (and is no zombie).
inline bool ProcessRuns(long pid) {
  const std::string text = ProcessStat(std::to_string(pid));
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// An Xvfb that picks a free display itself, for every case of the suite.
class XServer {
 public:
  XServer() {
    const std::string xvfb = Find("Xvfb");
    if (xvfb.empty()) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test killed on a timeout
      ::close(fds[0]);
      // Its notes on the displays it found taken are of no interest.
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
              "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace trinket::test
