// The one level being edited: its tile map and its object record, and the two
// operations that move them between the image and memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "files/result.h"
#include "rom/rom_image.h"
#include "rom/rom_layout.h"

namespace trinket {

// Byte offsets within the object record.
inline constexpr int kOrientationByte = 0;
inline constexpr int kTuneByte = 1;

// The orientations and tunes by the byte values the editor writes; a tune
// is also known by the colours of its levels.
inline constexpr std::array<const char*, 2> kOrientationNames{"Horizontal", "Vertical"};
// "Tune 1 - Blue/Brown": tune `tune` (0..2) as the editor's list names it.
std::string TuneTitle(int tune);
// The name of the orientation any byte stands for.
constexpr const char* OrientationName(std::uint8_t orientation) {
  return kOrientationNames[IsVertical(orientation) ? 1 : 0];
}
struct TuneName {
  const char* name;
  const char* colours;
};
inline constexpr std::array<TuneName, 3> kTuneNames{{
    {"Tune 1", "Blue/Brown"},
    {"Tune 2", "Green/Blue/Purple"},
    {"Tune 3", "Brown/Grey"},
}};

// Fills both buffers from level `level`'s slots, tile map first, one byte at a
// time. Returns false, leaving the buffers alone, for a level outside 0..63.
bool LoadLevel(const RomImage& rom, int level, LevelTileBuffer& LevelTiles,
               LevelObjectBuffer& LevelObjects);

// How a load went: whether the level exists, and how many of its bytes gave
// a read error (they hold 0), with errno of the last of them.
struct LevelRead {
  bool loaded = false;
  int errors = 0;
  int error = 0;
  bool clean() const { return loaded && errors == 0; }
};
// LoadLevel, counting the read errors.
LevelRead LoadLevelCounted(const RomImage& rom, int level, LevelTileBuffer& LevelTiles,
                           LevelObjectBuffer& LevelObjects);

// Why nothing may go on from level `level` (0..63) read with errors: its
// zeros would be taken for the bytes the file really holds. "level 4 could
// not be read completely: 2 of its 530 bytes gave a read error
// (Input/output error)"; the caller says what it did not do.
std::string LevelReadRefusal(int level, const LevelRead& read);

// A save's outcome: the bytes written then synced, or where and why not.
using SaveResult = WriteResult;

// Writes both buffers into level `level`'s slots: the 480 tile bytes, then the
// 50 record bytes after storing `orientation` into byte 0 and `tune` into
// byte 1 of the record, then syncs the file. An empty orientation or tune
// keeps the byte the buffer holds. Stops at the first write that fails and
// says where; a failed sync is a failed save too. A level outside 0..63
// writes nothing.
SaveResult SaveLevel(RomImage& rom, int level, std::optional<std::uint8_t> orientation,
                     std::optional<std::uint8_t> tune, const LevelTileBuffer& LevelTiles,
                     LevelObjectBuffer& LevelObjects);

// What a failed save of level `level` (0..63) did, in words for the user:
// nothing was written; or the slot now holds part new, part old and the
// offset that failed is named; or every byte was written but the disk did
// not confirm it. `reason` is the failed write's or sync's reason.
//
// `untouched` is what a save that wrote nothing left as it was: the file, or
// only the level's slot when other writes went into the file before it.
enum class Untouched { File, Slot };
std::string SaveFailureText(int level, const SaveResult& result, const std::string& reason,
                            Untouched untouched = Untouched::File);

}  // namespace trinket
