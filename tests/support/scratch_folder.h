// A fresh temporary folder for a test, removed with everything in it, and
// the files a test puts there and reads back.
#pragma once

#include <filesystem>
#include <string>

#include "support/test_image.h"

namespace trinket::test {

class ScratchFolder {
 public:
  // A new folder under the system's temporary folder, named `prefix` and a
  // random tail.
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // `name` (which may hold folders) inside it.
  std::string path(const std::string& name) const;
  // Writes `bytes` as the whole file `name`; a failure fails the test.
  void put(const std::string& name, const Bytes& bytes) const;
  Bytes get(const std::string& name) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace trinket::test
