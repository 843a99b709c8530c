// A game image held in memory behind the image's file seam, so that a fuzz
// run costs no system call per byte. The image is opened on a real descriptor
// (kMemoryFilePath) but every read and write lands in `bytes`, with what
// pread and pwrite do on a regular file: a read at or past the end gives
// nothing, a write past the end grows the file and the hole reads as zeros.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "rom/rom_image.h"

namespace trinket::fuzz {

// Any path that opens for reading and writing will do; the bytes never come
// from it.
inline constexpr const char* kMemoryFilePath = "/dev/null";

class MemoryFile : public FileIo {
 public:
  explicit MemoryFile(std::vector<std::uint8_t> contents = {}) : bytes(std::move(contents)) {}

  ssize_t readAt(int, void* buffer, std::size_t count, off_t offset) override {
    ++reads;
    if (offset < 0) {
      errno = EINVAL;
      return -1;
    }
    const auto at = static_cast<std::size_t>(offset);
    if (at >= bytes.size()) return 0;
    const std::size_t n = std::min(count, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, n);
    return static_cast<ssize_t>(n);
  }

  ssize_t writeAt(int, const void* buffer, std::size_t count, off_t offset) override {
    ++writes;
    if (failFromWrite != 0 && writes >= failFromWrite) {
      errno = ENOSPC;
      return -1;
    }
    if (offset < 0) {
      errno = EINVAL;
      return -1;
    }
    const auto at = static_cast<std::size_t>(offset);
    if (at + count > bytes.size()) bytes.resize(at + count, 0);
    std::memcpy(bytes.data() + at, buffer, count);
    ++writesDone;
    return static_cast<ssize_t>(count);
  }

  std::vector<std::uint8_t> bytes;
  // The write with this number (counting from 1) and every later one fail as
  // on a full disk; 0 lets every write through.
  std::size_t failFromWrite = 0;
  std::size_t reads = 0;
  std::size_t writes = 0;      // attempted
  std::size_t writesDone = 0;  // that reached `bytes`
};

}  // namespace trinket::fuzz
