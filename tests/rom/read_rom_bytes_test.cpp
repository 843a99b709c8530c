// Reading a run of bytes: the same single-byte reads, in the same order and
// with the same results, as one ReadRomByte call per byte.
#include <gtest/gtest.h>
#include <vector>

#include "rom/rom_image.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;
using test::TempFile;

class NotingIo : public FileIo {
 public:
  ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) override {
    reads.push_back({offset, count});
    return FileIo::readAt(fd, buffer, count, offset);
  }
  std::vector<std::pair<off_t, std::size_t>> reads;
};

TEST(ReadRomBytes, GivesWhatOneReadPerByteGivesPastTheEndToo) {
  const Bytes image = ImageBuilder(1000, 3).bytes();
  const TempFile file(image);
  for (const bool seam : {false, true}) {
    NotingIo noting;
    RomImage rom(seam ? static_cast<FileIo&>(noting) : FileIo::system());
    ASSERT_TRUE(rom.OpenRomImage(file.path()).ok());
    std::vector<std::uint8_t> run(40, 0xAA);
    rom.ReadRomBytes(980, run.data(), run.size());  // 20 bytes in the file, 20 past its end
    for (std::size_t i = 0; i < run.size(); ++i) {
      EXPECT_EQ(run[i], rom.ReadRomByte(980 + static_cast<RomOffset>(i))) << i;
      EXPECT_EQ(run[i], i < 20 ? image[980 + i] : 0) << "the file's byte, or 0 past its end: " << i;
    }
    if (seam) {
      ASSERT_EQ(noting.reads.size(), 80u) << "one read per byte, twice over";
      for (std::size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(noting.reads[i], (std::pair<off_t, std::size_t>{980 + static_cast<off_t>(i), 1}));
      }
    }
  }
  RomImage closed;
  std::uint8_t byte = 7;
  closed.ReadRomBytes(0, &byte, 1);
  EXPECT_EQ(byte, 0) << "no image open reads 0";
}

}  // namespace
}  // namespace trinket
