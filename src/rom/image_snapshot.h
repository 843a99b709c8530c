// The whole image in memory, served through the image's file seam, for the
// tool's commands: every routine reads the bytes of one moment, however the
// file changes while the command runs, and one read of the file takes the
// place of tens of thousands of single-byte ones. Writes still go to the
// file one byte at a time, at their offsets, and the copy follows them. The
// editor never uses this: its every read goes to the file.
#pragma once

#include <cstddef>
#include <string>

#include "rom/rom_image.h"

namespace trinket {

class ImageSnapshot : public FileIo {
 public:
  // The file's bytes, read whole by the caller from the image's descriptor.
  // Until then, reads go to the file itself.
  void hold(std::string bytes);

  bool held() const { return held_; }
  // The bytes as read, with every write made through this seam since.
  const std::string& bytes() const { return bytes_; }

  ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) override;
  // The byte goes to the file; once it is there, the copy holds it too.
  ssize_t writeAt(int fd, const void* buffer, std::size_t count, off_t offset) override;

 private:
  std::string bytes_;
  bool held_ = false;
};

}  // namespace trinket
