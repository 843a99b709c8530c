// The image's file access with faults on demand: a chosen write (or every
// write from one on) fails as on a full disk, the sync or the close fails,
// reads at chosen offsets fail with an I/O error. Everything else goes to the
// file. One seam for every test that needs a disk to misbehave.
#pragma once

#include <cerrno>
#include <cstddef>
#include <set>
#include <utility>

#include "rom/rom_image.h"
#include "rom/rom_layout.h"

namespace trinket::test {

class FaultyIo : public FileIo {
 public:
  // Write number `n` (counting from 1 since the last reset) fails with
  // `error`; with `andLater`, every write after it fails too.
  void failWrite(std::size_t n, int error = ENOSPC, bool andLater = false) {
    failWrite_ = n;
    writeError_ = error;
    failLaterWrites_ = andLater;
  }
  void failWritesFrom(std::size_t n, int error = ENOSPC) { failWrite(n, error, true); }
  // Every sync, or every close (the descriptor is still released), fails.
  void failSync(int error = EIO) { syncError_ = error; }
  void failClose(int error = EIO) { closeError_ = error; }
  // Every read of a byte at one of `offsets` fails with `error`.
  void failReadsAt(std::set<RomOffset> offsets, int error = EIO) {
    badReads_ = std::move(offsets);
    readError_ = error;
  }
  // No faults from now on, and the counts start again.
  void reset() {
    *this = FaultyIo();
  }

  std::size_t writes() const { return writes_; }  // attempted since the last reset
  std::size_t syncs() const { return syncs_; }
  std::size_t closes() const { return closes_; }

  ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t writeAt(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int syncFile(int fd) override;
  int closeFile(int fd) override;

 private:
  std::size_t failWrite_ = 0;
  int writeError_ = ENOSPC;
  bool failLaterWrites_ = false;
  int syncError_ = 0;
  int closeError_ = 0;
  std::set<RomOffset> badReads_;
  int readError_ = EIO;
  std::size_t writes_ = 0;
  std::size_t syncs_ = 0;
  std::size_t closes_ = 0;
};

}  // namespace trinket::test
