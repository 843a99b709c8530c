// Scratch folders of the tests.
#include "support/scratch_folder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <stdlib.h>

namespace trinket::test {

ScratchFolder::ScratchFolder(const std::string& prefix) {
  // The template must be a writable string, because mkdtemp replaces the six X's in place; after
  // the call it holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  dir_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ScratchFolder::path(const std::string& name) const { return (dir_ / name).string(); }

void ScratchFolder::put(const std::string& name, const Bytes& bytes) const {
  std::FILE* f = std::fopen(path(name).c_str(), "wb");
  // ASSERT_NE returns from put at once, so a null file never reaches fwrite or fclose.
  ASSERT_NE(f, nullptr) << name;
  if (!bytes.empty()) {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << name;
  }
  // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
  EXPECT_EQ(std::fclose(f), 0) << name;
}

Bytes ScratchFolder::get(const std::string& name) const { return ReadWholeFile(path(name)); }

}  // namespace trinket::test
