// A game image held in memory behind the image's file seam, so that a fuzz
// run costs no system call per byte. The image is opened on a real descriptor
// (kMemoryFilePath) but every read and write lands in `bytes`, with what
// pread and pwrite do on a regular file: a read at or past the end gives
// nothing, a write past the end grows the file and the hole reads as zeros.
// Every write that reached `bytes` is logged, so a check can tell exactly
// what a command wrote without comparing whole files.
//
// This is the test's stand-in for the disk, not code under test: it is built
// without sanitizer or coverage instrumentation, since the decoder calls it
// tens of thousands of times per image.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "rom/rom_image.h"

#define TRINKET_FUZZ_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "coverage")))
// The checks' own code: sanitized, but its coverage would only tell the
// fuzzer about the checks.
#define TRINKET_FUZZ_CHECK __attribute__((no_sanitize("coverage")))

namespace trinket::fuzz {

// A check failed: say which, with up to two numbers, and abort so that
// libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "fuzz check failed: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

// Any path that opens for reading and writing will do; the bytes never come
// from it.
inline constexpr const char* kMemoryFilePath = "/dev/null";

struct LoggedWrite {
  RomOffset offset;
  std::uint8_t value;
};

class MemoryFile : public FileIo {
 public:
  explicit MemoryFile(std::vector<std::uint8_t> contents = {}) : bytes(std::move(contents)) {}

  // Holds `contents` as a new MemoryFile would, with nothing read, written,
  // synced or set to fail (the log keeps its memory).
  void reset(std::vector<std::uint8_t> contents) {
    bytes = std::move(contents);
    resetCounts();
  }
  // The same for the contents already put in `bytes`.
  void resetCounts() {
    failSync = false;
    syncs = 0;
    failFromWrite = 0;
    reads = 0;
    writes = 0;
    writesDone = 0;
    log.clear();
  }

  TRINKET_FUZZ_UNINSTRUMENTED ssize_t readAt(int, void* buffer, std::size_t count, off_t offset) override {
    ++reads;
    if (offset < 0) {
      errno = EINVAL;
      return -1;
    }
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t size = bytes.size();
    if (at >= size) return 0;
    const std::size_t n = std::min(count, size - at);
    const std::uint8_t* from = bytes.data() + at;
    auto* to = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    return static_cast<ssize_t>(n);
  }

  TRINKET_FUZZ_CHECK ssize_t writeAt(int, const void* buffer, std::size_t count, off_t offset) override {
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
    for (std::size_t i = 0; i < count; ++i) {
      log.push_back({static_cast<RomOffset>(at + i), static_cast<const std::uint8_t*>(buffer)[i]});
    }
    ++writesDone;
    return static_cast<ssize_t>(count);
  }

  // The sync that ends a save: it fails as a disk that lost the bytes would
  // report it when `failSync` is set. Nothing is synced otherwise: the bytes
  // are in memory.
  TRINKET_FUZZ_CHECK int syncFile(int) override {
    ++syncs;
    if (failSync) {
      errno = EIO;
      return -1;
    }
    return 0;
  }

  std::vector<std::uint8_t> bytes;
  bool failSync = false;
  std::size_t syncs = 0;
  // The write with this number (counting from 1) and every later one fail as
  // on a full disk; 0 lets every write through.
  std::size_t failFromWrite = 0;
  std::size_t reads = 0;
  std::size_t writes = 0;      // attempted
  std::size_t writesDone = 0;  // that reached `bytes`
  std::vector<LoggedWrite> log;  // every byte that reached `bytes`, in order
};

}  // namespace trinket::fuzz
