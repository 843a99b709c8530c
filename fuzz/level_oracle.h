// What the level fuzz targets check about the level in memory and the file,
// whichever way they drive the editor (through the window or through the
// level model):
// - a load fills the buffers with exactly the slot's bytes (0 past the end);
// - nothing but a save or the starting-level command writes;
// - a save writes exactly the selected slot, byte by byte in save order, and
//   stops at the first write that fails: nothing else in the file changes;
// - what a save writes differs from the loaded level only where the script
//   edited: painted cells hold a painted tile, moved objects are the placed
//   ones, item types the ones set (0..9), and the items' fourth bytes,
//   orientation and tune bytes with no item in their lists and unknown item
//   types are those loaded. A load over unsaved edits keeps the level it
//   replaced within Undo's reach: until a load forgets the history, the
//   level saved may be any level loaded since, with any edit made since.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory_file.h"
#include "rom/level_records.h"
#include "rom/object_table.h"

namespace trinket::fuzz {

inline constexpr int kSlotBytes = kLevelTileCount + kLevelObjectBytes;

inline std::uint8_t ByteAt(const std::vector<std::uint8_t>& file, std::size_t offset) {
  return offset < file.size() ? file[offset] : 0;
}

// Where write number i (0..529) of a save of `level` goes.
inline RomOffset SlotOffset(int level, int i) {
  return i < kLevelTileCount ? TileMapOffset(level) + static_cast<RomOffset>(i)
                             : ObjectRecordOffset(level) + static_cast<RomOffset>(i - kLevelTileCount);
}

// The bytes a save of these buffers writes, given the lists' selections.
struct SlotBytes {
  LevelTileBuffer tiles;
  LevelObjectBuffer objects;
  std::uint8_t at(int i) const { return i < kLevelTileCount ? tiles[i] : objects[i - kLevelTileCount]; }
};

class LevelOracle {
 public:
  explicit LevelOracle(const MemoryFile& file) : file_(file) {}

  // A level has just been loaded from `slot`; `undoable` when the load is
  // a step of the history, so Undo can bring back the levels before it.
  TRINKET_FUZZ_CHECK void loaded(int slot, const LevelTileBuffer& tiles, const LevelObjectBuffer& objects,
                                 bool undoable = false) {
    for (int i = 0; i < kLevelTileCount; ++i) {
      if (tiles[i] != ByteAt(file_.bytes, TileMapOffset(slot) + i)) Fail("loaded tile differs from the file", slot, i);
    }
    for (int i = 0; i < kLevelObjectBytes; ++i) {
      if (objects[i] != ByteAt(file_.bytes, ObjectRecordOffset(slot) + i)) {
        Fail("loaded object byte differs from the file", slot, i);
      }
    }
    if (!undoable) {
      earlier_.clear();
      painted_.reset();
      placed_.reset();
      typeSet_.reset();
    } else if (haveLoaded_) {
      earlier_.push_back({loadedTiles_, loadedObjects_});
    }
    loadedTiles_ = tiles;
    loadedObjects_ = objects;
    haveLoaded_ = true;
  }

  // What the script did since the load; the buffers may show it.
  void mayPaint(std::uint8_t tile) { painted_.set(tile); }
  void mayPlace(int offset) {
    placed_.set(static_cast<std::size_t>(offset));
    placed_.set(static_cast<std::size_t>(offset + 1));
  }
  void maySetType(int object) { typeSet_.set(static_cast<std::size_t>(object - kFirstItem)); }

  // The bytes a save is about to write differ from the loaded level only
  // where the script edited.
  TRINKET_FUZZ_CHECK void checkEditsOnly(const SlotBytes& save, bool tuneListed, bool orientationListed) const {
    if (!haveLoaded_) return;
    const auto pass = [](const char*, long long = 0, long long = 0) { return false; };
    for (const Loaded& level : earlier_) {
      if (editsOnly(level.tiles, level.objects, save, tuneListed, orientationListed, pass)) return;
    }
    editsOnly(loadedTiles_, loadedObjects_, save, tuneListed, orientationListed, [](const char* what, long long a = 0, long long b = 0) -> bool { Fail(what, a, b); });
  }

  // Where a command begins, so that what it wrote can be told.
  struct Mark {
    std::size_t writes;
    std::size_t writesDone;
    std::size_t log;
  };
  Mark mark() const { return {file_.writes, file_.writesDone, file_.log.size()}; }

  TRINKET_FUZZ_CHECK void checkNoWrites(const Mark& m, long what) const {
    if (file_.writes != m.writes || file_.writesDone != m.writesDone) {
      Fail("an operation other than a save wrote to the image", what);
    }
  }

  // The starting-level command since `m` wrote at most its one byte.
  TRINKET_FUZZ_CHECK void checkStartingLevelWrites(const Mark& m) const {
    if (file_.writes - m.writes > 1) Fail("the starting-level command wrote more than once");
    for (std::size_t i = m.log; i < file_.log.size(); ++i) {
      if (file_.log[i].offset != kStartLevelOffset) {
        Fail("the starting-level command wrote elsewhere", static_cast<long>(file_.log[i].offset));
      }
    }
  }

  // A save of `slot` since `m`, meant to write `save`: it wrote the slot's
  // bytes in order and stopped at the first failed write. Returns how many
  // of the 530 reached the file.
  TRINKET_FUZZ_CHECK int checkSaveWrites(const Mark& m, int slot, const SlotBytes& save) const {
    const auto tried = static_cast<int>(file_.writes - m.writes);
    const auto done = static_cast<int>(file_.writesDone - m.writesDone);
    if (done > kSlotBytes || tried < done || tried > done + 1) Fail("a save's writes", tried, done);
    if (done < kSlotBytes && tried != done + 1) Fail("a save ended with no failed write", tried, done);
    if (file_.log.size() - m.log != static_cast<std::size_t>(done)) Fail("a save's logged writes", done);
    for (int i = 0; i < done; ++i) {
      const LoggedWrite& w = file_.log[m.log + static_cast<std::size_t>(i)];
      if (w.offset != SlotOffset(slot, i)) Fail("a save wrote outside its slot", i, static_cast<long>(w.offset));
      if (w.value != save.at(i)) Fail("a save wrote another byte than the level's", i, w.value);
    }
    return done;
  }

 private:
  // Whether `save` differs from the level loaded as `tiles` and `objects`
  // only where the script edited; `fail` hears why not.
  template <class OnFail>
  bool editsOnly(const LevelTileBuffer& tiles, const LevelObjectBuffer& objects, const SlotBytes& save,
                 bool tuneListed, bool orientationListed, OnFail fail) const {
    for (int i = 0; i < kLevelTileCount; ++i) {
      if (save.tiles[i] != tiles[i] && !painted_.test(save.tiles[i])) {
        return fail("a cell changed to a tile never painted", i, save.tiles[i]);
      }
    }
    if (!orientationListed && save.objects[kOrientationByte] != objects[kOrientationByte]) {
      return fail("an orientation byte with no item in the list was not kept");
    }
    if (!tuneListed && save.objects[kTuneByte] != objects[kTuneByte]) {
      return fail("a tune byte with no item in the list was not kept");
    }
    for (int o = kObjectTable[0].offset; o < kLevelObjectBytes; ++o) {
      if (save.objects[o] == objects[o]) continue;
      const bool item = o >= kObjectTable[kFirstItem].offset;
      const int field = item ? (o - kObjectTable[kFirstItem].offset) % 4 : 0;
      if (field < kItemTypeByte) {
        if (!placed_.test(static_cast<std::size_t>(o))) return fail("an object moved that was never placed", o);
      } else if (field == kItemTypeByte) {
        const int k = kFirstItem + (o - kObjectTable[kFirstItem].offset) / 4;
        if (!typeSet_.test(static_cast<std::size_t>(k - kFirstItem)) || save.objects[o] >= kItemTypeCount) {
          return fail("an item type changed by itself", o, save.objects[o]);
        }
      } else {
        return fail("an item's fourth byte changed", o);
      }
    }
    return true;
  }

  struct Loaded {
    LevelTileBuffer tiles;
    LevelObjectBuffer objects;
  };

  const MemoryFile& file_;
  // The levels loaded before the last since a load forgot the history.
  std::vector<Loaded> earlier_;
  bool haveLoaded_ = false;
  LevelTileBuffer loadedTiles_{};
  LevelObjectBuffer loadedObjects_{};
  std::bitset<256> painted_;                // tiles selected while painting since the load
  std::bitset<kLevelObjectBytes> placed_;   // object bytes a placement may have written
  std::bitset<kObjectCount - kFirstItem> typeSet_;
};

}  // namespace trinket::fuzz
