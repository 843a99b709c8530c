// The whole image read once into memory and served through the image's file
// seam, for the tool's commands: every routine reads the bytes of one moment,
// however the file changes while the command runs, and a few block reads
// take the place of tens of thousands of single-byte ones. Writes still go
// to the file one byte at a time, at their offsets, and the copy follows
// them. The editor never uses this: its every read goes to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rom/rom_image.h"

namespace trinket {

class ImageSnapshot : public FileIo {
 public:
  enum class Load {
    Read,      // the file is in memory, up to its end or up to a read error
    TooLarge,  // the file holds more than the limit; nothing is kept
  };

  // Reads the file behind `fd` from its start to its end, at most `limit`
  // bytes. A read error ends the copy where it happened: every read from
  // there on fails with that error, as the file's own reads did.
  Load load(int fd, std::size_t limit);

  // Whether load() has run; before it, reads go to the file itself.
  bool loaded() const { return loaded_; }
  // The bytes read, up to the end of the file or the first read error.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // errno of the read error that ended the copy; 0 when it reached the end.
  int readError() const { return readError_; }

  ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) override;
  // The byte goes to the file; once it is there, the copy holds it too.
  ssize_t writeAt(int fd, const void* buffer, std::size_t count, off_t offset) override;

 private:
  std::vector<std::uint8_t> bytes_;
  bool loaded_ = false;
  int readError_ = 0;
};

}  // namespace trinket
