// Helpers of the reliability suites: the bytes of a level's slot, what a save
// leaves in a file, and a check that a drawn level shows every cell its
// objects leave uncovered.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "editor/form1.h"
#include "rom/level_records.h"
#include "rom/rom_image.h"
#include "support/test_image.h"

namespace trinket::test {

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
