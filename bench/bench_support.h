// What the benchmarks share: the sample image in a file of its own, a
// file-access layer that notes every read, prompts that never wait for a
// person, and the reads one open of the image makes.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/prompts.h"
#include "rom/rom_image.h"

namespace trinket::bench {

// The sample image written to a temporary file, removed again on destruction.
class SampleFile {
 public:
  SampleFile();
  ~SampleFile();
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The system calls, with the descriptor and offset of every read noted.
class RecordingFileIo : public FileIo {
 public:
  ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t writeAt(int fd, const void* buffer, std::size_t count, off_t offset) override;

  struct Write {
    off_t offset;
    std::uint8_t value;
  };

  int fd = -1;
  std::vector<off_t> reads;
  std::vector<Write> writes;
};

// Answers every box at once: OK, No, or an empty input.
class SilentPrompts : public Prompts {
 public:
  MsgAnswer MsgBox(const QString&, const QString&, MsgIcon, MsgButtons buttons) override {
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::No;
  }
  QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
};

// The reads the first open of an image makes: the tile graphics (256
// metatiles of 4 bytes, each with 4 patterns of 16), the sprite graphics (90
// records of 13 bytes, each with 6 patterns of 16) and the first level (480
// map bytes and 50 record bytes).
inline constexpr int kTileGraphicsReads = 17408;
inline constexpr int kSpriteGraphicsReads = 9810;
inline constexpr int kLevelReads = 530;
inline constexpr int kOpenReads = kTileGraphicsReads + kSpriteGraphicsReads + kLevelReads;

// The process-wide sample file, made on first use.
const SampleFile& Sample();

// Closes the windows the benchmarks made; they must go before the
// application does.
void ReleaseEditors();

}  // namespace trinket::bench
