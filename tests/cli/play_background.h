// trinket-cli started in the background, as a shell's `&` would: its output
// goes to files the test reads while it runs, and the test can signal it and
// learn how it ended.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace trinket::test {

inline std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class BackgroundCli {
 public:
  BackgroundCli(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::string& outputFolder)
      : out_(outputFolder + "/cli.out"), err_(outputFolder + "/cli.err") {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test killed on a timeout
      for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(TRINKET_CLI_PATH)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TRINKET_CLI_PATH, argv.data());
      ::_exit(127);
    }
  }
  ~BackgroundCli() {
    if (!ended_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  std::string out() const { return FileText(out_); }
  std::string err() const { return FileText(err_); }

  // Waits for standard output (or error output) to hold `text`: false when
  // the command ends without printing it, or after `ms`. A loaded machine
  // may take a minute or more to start an emulator and let it draw, so the
  // bound is far beyond that; the command's own time limits end it sooner.
  static constexpr int kOutputWaitMs = 240000;
  bool waitForOutput(const std::string& text, int ms = kOutputWaitMs) const { return waitFor(out_, text, ms); }
  bool waitForError(const std::string& text, int ms = kOutputWaitMs) const { return waitFor(err_, text, ms); }

  // Whether the command has ended; it is not reaped, so stop() still tells
  // how.
  bool ended() const {
    if (ended_) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }

  // Sends `signal` and waits for the end; the wait status.
  int stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }

 private:
  bool waitFor(const std::string& file, const std::string& text, int ms) const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
      const bool over = ended();  // before the read: what it printed is there by then
      if (FileText(file).find(text) != std::string::npos) return true;
      if (over) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

}  // namespace trinket::test
