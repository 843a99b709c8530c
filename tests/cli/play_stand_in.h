// A stand-in emulator for the play tests: a shell script that keeps what it
// was given (its arguments, a copy of the file, the mode and path of the
// folder the file lies in) beside itself, and exits with a chosen status.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_image.h"

namespace trinket::test {

class StandInEmulator {
 public:
  // The script goes into `folder`, which must exist. `status` is its exit
  // status; `message` is written to its stderr; it plays on for
  // `seconds` after it has kept what it was given.
  explicit StandInEmulator(const std::string& folder, int status = 0, const std::string& message = "",
                           int seconds = 0)
      : folder_(folder) {
    script_ = (std::filesystem::path(folder) / "stand-in emulator.sh").string();
    std::ofstream out(script_);
    out << "#!/bin/sh\n"
           "PATH=/usr/bin:/bin\n"
           "here=$(dirname \"$0\")\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$here/args.txt\"\n"
           "rom=\"$2\"\n"
           "cp \"$rom\" \"$here/played.nes\"\n"
           "stat -c %a \"$(dirname \"$rom\")\" > \"$here/mode.txt\"\n"
           "dirname \"$rom\" > \"$here/folder.txt\"\n";
    if (!message.empty()) out << "echo '" << message << "' >&2\n";
    if (seconds > 0) out << "exec sleep " << seconds << "\n";
    out << "exit " << status << "\n";
    out.close();
    ::chmod(script_.c_str(), 0755);
  }

  // The command template: the script, an option, then %f as its second word.
  std::string command() const { return "\"" + script_ + "\" --rom %f"; }

  bool ran() const { return std::filesystem::exists(file("played.nes")); }
  Bytes played() const { return ReadWholeFile(file("played.nes")); }
  std::string line(const std::string& name) const {
    std::ifstream in(file(name));
    std::string text;
    std::getline(in, text);
    return text;
  }
  std::vector<std::string> arguments() const {
    std::ifstream in(file("args.txt"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The private folder the copy lay in.
  std::string copyFolder() const { return line("folder.txt"); }
  std::string copyFolderMode() const { return line("mode.txt"); }

 private:
  std::string file(const std::string& name) const { return (std::filesystem::path(folder_) / name).string(); }
  std::string folder_;
  std::string script_;
};

}  // namespace trinket::test
