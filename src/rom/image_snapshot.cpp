// The image's bytes in memory, read and written through the file seam.
#include "rom/image_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace trinket {

void ImageSnapshot::hold(std::string bytes) {
  bytes_ = std::move(bytes);
  held_ = true;
}

ssize_t ImageSnapshot::readAt(int fd, void* buffer, std::size_t count, off_t offset) {
  if (!held_) return FileIo::readAt(fd, buffer, count, offset);
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  const auto at = static_cast<std::size_t>(offset);
  if (at >= bytes_.size() || count == 0) return 0;  // past the end, as the file reads
  const std::size_t n = std::min(count, bytes_.size() - at);
  std::memcpy(buffer, bytes_.data() + at, n);
  return static_cast<ssize_t>(n);
}

ssize_t ImageSnapshot::writeAt(int fd, const void* buffer, std::size_t count, off_t offset) {
  const ssize_t n = FileIo::writeAt(fd, buffer, count, offset);
  if (!held_ || n <= 0 || offset < 0) return n;
  const auto at = static_cast<std::size_t>(offset);
  const auto written = static_cast<std::size_t>(n);
  // A write past the end makes the file longer, the gap reading as zeros.
  if (at + written > bytes_.size()) bytes_.resize(at + written, '\0');
  std::memcpy(bytes_.data() + at, buffer, written);
  return n;
}

}  // namespace trinket
