// The sample file and the recording file access.
#include "bench_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "sample_image.h"

namespace trinket::bench {

SampleFile::SampleFile() {
  const char* dir = std::getenv("TMPDIR");
  // An unset TMPDIR and an empty one are treated alike: both fall back to /tmp.
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                        "/trinket-bench-XXXXXX.nes";
  constexpr int kSuffixLength = 4;  // ".nes"
  // mkstemps overwrites the six X characters inside pattern and leaves the last kSuffixLength
  // characters alone, so afterwards pattern is the real file name.
  const int fd = ::mkstemps(pattern.data(), kSuffixLength);
  if (fd < 0) throw std::runtime_error("cannot create " + pattern + ": " + std::strerror(errno));
  const std::vector<std::uint8_t> image = sample::MakeSampleImage();
  std::size_t done = 0;
  // A write may take fewer bytes than asked, so each pass resumes at done. An interrupted call is
  // retried, while a result of 0 counts as failure, which keeps the loop from spinning.
  while (done < image.size()) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(pattern.c_str());
      throw std::runtime_error("cannot write " + pattern + ": " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A constructor that throws never runs its destructor, which is why the failure branch above
  // removes the file by hand.
  path_ = pattern;
}

SampleFile::~SampleFile() { ::unlink(path_.c_str()); }

ssize_t RecordingFileIo::readAt(int descriptor, void* buffer, std::size_t count, off_t offset) {
  fd = descriptor;
  reads.push_back(offset);
  return FileIo::readAt(descriptor, buffer, count, offset);
}

ssize_t RecordingFileIo::writeAt(int descriptor, const void* buffer, std::size_t count,
                                 off_t offset) {
  fd = descriptor;
  // A Write holds one byte, so longer writes pass through unrecorded.
  if (count == 1) writes.push_back({offset, *static_cast<const std::uint8_t*>(buffer)});
  return FileIo::writeAt(descriptor, buffer, count, offset);
}

// Opened for writing too, because the save floors write through this descriptor.
FloorFile::FloorFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}

FloorFile::~FloorFile() {
  if (fd_ >= 0) ::close(fd_);
}

const SampleFile& Sample() {
  static const SampleFile file;
  return file;
}

unsigned ReplayReads(const std::vector<off_t>& offsets, int fd) {
  unsigned sum = 0;
  for (const off_t offset : offsets) {
    unsigned char byte = 0;
    // A read that fails adds nothing to the sum and the replay goes on.
    if (::pread(fd, &byte, 1, offset) == 1) sum += byte;
  }
  return sum;
}

}  // namespace trinket::bench
