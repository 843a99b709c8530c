// A folder of seed inputs for one fuzz target: one file per seed, named for
// what it holds. The seed generators write through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace trinket::fuzz {

class SeedFolder {
 public:
  explicit SeedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }

  void add(const std::string& name, const char* data, std::size_t size) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    ++count_;
  }
  // Any block of bytes that has data() and size(): a byte vector, a
  // QByteArray.
  template <typename Bytes>
  void add(const std::string& name, const Bytes& bytes) {
    add(name, reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
  }

  int count() const { return count_; }

 private:
  std::filesystem::path folder_;
  int count_ = 0;
};

}  // namespace trinket::fuzz
