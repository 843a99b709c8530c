// The image's bytes in memory: one copy, filled by block reads.
#include "rom/image_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace trinket {

ImageSnapshot::Load ImageSnapshot::load(int fd, std::size_t limit) {
  bytes_.clear();
  readError_ = 0;
  loaded_ = true;
  struct stat st {};
  // Room for what the file holds now, read in as few calls as the system
  // allows; a file that grows meanwhile is read on to its new end.
  std::size_t want = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(limit)) {
    return Load::TooLarge;
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    want = static_cast<std::size_t>(std::min<off_t>(st.st_size, static_cast<off_t>(limit)));
  }
  constexpr std::size_t kStep = std::size_t{1} << 20;
  bytes_.resize(std::max<std::size_t>(want + 1, 1));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes_.size()) {
      if (done > limit) break;
      bytes_.resize(std::min(done + kStep, limit + 1));
    }
    const ssize_t n = ::pread(fd, bytes_.data() + done, bytes_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readError_ = errno != 0 ? errno : EIO;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes_.resize(done);
  if (done > limit) {
    bytes_.clear();
    bytes_.shrink_to_fit();
    return Load::TooLarge;
  }
  return Load::Read;
}

ssize_t ImageSnapshot::readAt(int fd, void* buffer, std::size_t count, off_t offset) {
  if (!loaded_) return FileIo::readAt(fd, buffer, count, offset);
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  const auto at = static_cast<std::size_t>(offset);
  if (readError_ != 0 && at >= bytes_.size()) {
    errno = readError_;
    return -1;
  }
  if (at >= bytes_.size() || count == 0) return 0;
  const std::size_t n = std::min(count, bytes_.size() - at);
  std::memcpy(buffer, bytes_.data() + at, n);
  return static_cast<ssize_t>(n);
}

ssize_t ImageSnapshot::writeAt(int fd, const void* buffer, std::size_t count, off_t offset) {
  const ssize_t n = FileIo::writeAt(fd, buffer, count, offset);
  if (!loaded_ || n <= 0 || offset < 0) return n;
  const auto at = static_cast<std::size_t>(offset);
  const auto written = static_cast<std::size_t>(n);
  // A write past the end makes the file longer, the gap reading as zeros;
  // a copy cut short by a read error keeps failing where the file failed.
  if (readError_ == 0 && at + written > bytes_.size()) bytes_.resize(at + written, 0);
  if (at < bytes_.size()) {
    std::memcpy(bytes_.data() + at, buffer, std::min(written, bytes_.size() - at));
  }
  return n;
}

}  // namespace trinket
