// File access that fails where a test asks it to.
#include "support/faulty_io.h"

namespace trinket::test {

// Each override either sets errno and returns -1, as a failing system call does, or hands the call
// to FileIo. Writes, syncs and closes are counted before that choice, so failed attempts count
// too.
ssize_t FaultyIo::readAt(int fd, void* buffer, std::size_t count, off_t offset) {
  if (offset >= 0 && badReads_.count(static_cast<RomOffset>(offset)) != 0) {
    errno = readError_;
    return -1;
  }
  return FileIo::readAt(fd, buffer, count, offset);
}

ssize_t FaultyIo::writeAt(int fd, const void* buffer, std::size_t count, off_t offset) {
  ++writes_;
  // With failWrite_ = 2, write 1 passes and write 2 fails; write 3 fails only if failLaterWrites_
  // is set.
  if (failWrite_ != 0 && (writes_ == failWrite_ || (failLaterWrites_ && writes_ > failWrite_))) {
    errno = writeError_;
    return -1;
  }
  return FileIo::writeAt(fd, buffer, count, offset);
}

int FaultyIo::syncFile(int fd) {
  ++syncs_;
  if (syncError_ != 0) {
    errno = syncError_;
    return -1;
  }
  return FileIo::syncFile(fd);
}

int FaultyIo::closeFile(int fd) {
  ++closes_;
  const int result = FileIo::closeFile(fd);
  if (closeError_ != 0) {
    errno = closeError_;
    return -1;
  }
  return result;
}

}  // namespace trinket::test
