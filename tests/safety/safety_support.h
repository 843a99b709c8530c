// Helpers of the reliability suites: a file seam that fails one chosen write,
// the bytes of a level's slot, what a save leaves in a file, and a check that
// a drawn level shows every cell its objects leave uncovered.
#pragma once

#include <cerrno>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "editor/form1.h"
#include "rom/level_records.h"
#include "rom/rom_image.h"
#include "support/test_image.h"

namespace trinket::test {

inline constexpr int kSlotBytes = kLevelTileCount + kLevelObjectBytes;  // 530

// The system's file access, but write number `failAt` (counting from 1 after
// arm()) fails as on a full disk. Every other call goes to the file.
class FailNthWrite : public FileIo {
 public:
  void arm(std::size_t failAt) {
    failAt_ = failAt;
    writes_ = 0;
  }
  ssize_t writeAt(int fd, const void* buffer, std::size_t count, off_t offset) override {
    if (failAt_ != 0 && ++writes_ == failAt_) {
      errno = ENOSPC;
      return -1;
    }
    return FileIo::writeAt(fd, buffer, count, offset);
  }

 private:
  std::size_t failAt_ = 0;
  std::size_t writes_ = 0;
};

// File offset of byte i (0..529) of level `level`'s slot, in the order a save
// writes them: the 480 tile bytes, then the 50 record bytes.
inline RomOffset SlotOffset(int level, int i) {
  return i < kLevelTileCount
             ? TileMapOffset(level) + static_cast<RomOffset>(i)
             : ObjectRecordOffset(level) + static_cast<RomOffset>(i - kLevelTileCount);
}

inline std::set<RomOffset> SlotOffsets(int level) {
  std::set<RomOffset> slot;
  for (int i = 0; i < kSlotBytes; ++i) slot.insert(SlotOffset(level, i));
  return slot;
}

// A level as it lies in a file: 0 for bytes past its end.
struct LevelBytes {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  std::uint8_t at(int i) const {
    return i < kLevelTileCount ? tiles[i] : objects[i - kLevelTileCount];
  }
  bool operator==(const LevelBytes&) const = default;
};

inline LevelBytes LevelIn(const Bytes& file, int level) {
  LevelBytes l;
  for (int i = 0; i < kSlotBytes; ++i) {
    const RomOffset at = SlotOffset(level, i);
    const std::uint8_t b = at < file.size() ? file[at] : 0;
    if (i < kLevelTileCount) {
      l.tiles[i] = b;
    } else {
      l.objects[i - kLevelTileCount] = b;
    }
  }
  return l;
}

// `file` after the first `count` writes of a save of `level` with `content`.
inline Bytes AfterSave(Bytes file, int level, const LevelBytes& content, int count = kSlotBytes) {
  for (int i = 0; i < count; ++i) {
    const RomOffset at = SlotOffset(level, i);
    if (at >= file.size()) file.resize(at + 1, 0);
    file[at] = content.at(i);
  }
  return file;
}

// Offsets outside `allowed` at which the two files differ.
inline std::vector<RomOffset> DifferencesOutside(const Bytes& before, const Bytes& after,
                                                 const std::set<RomOffset>& allowed) {
  std::vector<RomOffset> outside;
  for (RomOffset d : Differences(before, after)) {
    if (allowed.count(d) == 0) outside.push_back(d);
  }
  return outside;
}

// Map cells of the drawn level that show something other than their tile,
// leaving out the cells an object may cover (with "Show Sprites" checked).
std::vector<int> CellsNotShowingTheirTile(const Form1& form);

// The sprite strip holds only greys and the back colours it and the scratch
// canvas start with.
bool SpriteStripColoursValid(const Surface& strip);

}  // namespace trinket::test
