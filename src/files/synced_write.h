// How bytes written one at a time into an open file, then synced, came out:
// the one result of every such write (a level saved into its slot, graphics
// bytes, the starting level).
#pragma once

#include <cstddef>
#include <cstdint>

namespace trinket {

struct SyncedWrite {
  bool ok = false;
  std::size_t written = 0;         // bytes written before a failure
  std::uint64_t failedOffset = 0;  // where the write that failed went, when !ok and !syncFailed
  int error = 0;                   // errno of the failed write or sync
  // Every byte was written but the sync that puts them on the disk failed
  // (`error` says why): they may or may not be there.
  bool syncFailed = false;
  explicit operator bool() const { return ok; }

  static SyncedWrite Done(std::size_t written) { return {true, written, 0, 0, false}; }
  static SyncedWrite WriteFailed(std::size_t written, std::uint64_t offset, int error) {
    return {false, written, offset, error, false};
  }
  static SyncedWrite SyncFailed(std::size_t written, int error) { return {false, written, 0, error, true}; }
};

}  // namespace trinket
