// Level transfer between the image and the two level buffers.
#include "rom/level_records.h"

#include <cerrno>
#include <cstring>

#include "rom/number_text.h"

namespace trinket {

// Moves one level between the image and two buffers, and words the outcome when that goes wrong.
// LoadLevel checks the index before touching a buffer; LoadLevelCounted wraps it and turns the
// image's running error count into a figure for this load. SaveLevel writes the tile map, then the
// record, then syncs, and SaveFailureText relies on that order to tell an untouched slot from a
// half-written one.
bool LoadLevel(const RomImage& rom, int level, LevelTileBuffer& LevelTiles,
               LevelObjectBuffer& LevelObjects) {
  if (!IsLevelIndex(level)) return false;
  rom.ReadRomBytes(TileMapOffset(level), LevelTiles.data(), LevelTiles.size());
  rom.ReadRomBytes(ObjectRecordOffset(level), LevelObjects.data(), LevelObjects.size());
  return true;
}

std::string TuneTitle(int tune) {
  // No range check here: the caller must pass 0 to 2, as the value indexes a table of three.
  const TuneName& t = kTuneNames[static_cast<std::size_t>(tune)];
  return std::string(t.name) + " - " + t.colours;
}

LevelRead LoadLevelCounted(const RomImage& rom, int level, LevelTileBuffer& LevelTiles,
                           LevelObjectBuffer& LevelObjects) {
  // The image counts read errors from its open onward, so this load's share is the difference: 5
  // before and 7 after gives 2.
  const std::size_t errorsBefore = rom.readErrors();
  LevelRead read;
  read.loaded = LoadLevel(rom, level, LevelTiles, LevelObjects);
  read.errors = static_cast<int>(rom.readErrors() - errorsBefore);
  // The image still holds the errno of an earlier failure, so it is taken only when this load
  // added one.
  read.error = read.errors > 0 ? rom.lastReadError() : 0;
  return read;
}

std::string LevelReadRefusal(int level, const LevelRead& read) {
  return "level " + std::to_string(level + 1) + " could not be read completely: " +
         std::to_string(read.errors) + " of its " +
         std::to_string(kLevelTileCount + kLevelObjectBytes) + " bytes gave a read error (" +
         std::strerror(read.error) + ")";
}

SaveResult SaveLevel(RomImage& rom, int level, std::optional<std::uint8_t> orientation,
                     std::optional<std::uint8_t> tune, const LevelTileBuffer& LevelTiles,
                     LevelObjectBuffer& LevelObjects) {
  if (!IsLevelIndex(level)) return SaveResult::StoppedAt(0, 0, Failure::Because({}, std::strerror(EINVAL), EINVAL));

  // A result is made only for the write that fails.
  const RomOffset tileBase = TileMapOffset(level);
  for (int i = 0; i < kLevelTileCount; ++i) {
    const RomOffset offset = tileBase + static_cast<RomOffset>(i);
    if (const Status written = rom.WriteRomByte(offset, LevelTiles[i]); !written) {
      return SaveResult::StoppedAt(offset, 0, written.error());
    }
  }

  // The caller's buffer changes only once all the tiles are written; a failure among the record
  // bytes below leaves the new values in it.
  if (tune) LevelObjects[kTuneByte] = *tune;
  if (orientation) LevelObjects[kOrientationByte] = *orientation;

  const RomOffset recordBase = ObjectRecordOffset(level);
  for (int i = 0; i < kLevelObjectBytes; ++i) {
    const RomOffset offset = recordBase + static_cast<RomOffset>(i);
    if (const Status written = rom.WriteRomByte(offset, LevelObjects[i]); !written) {
      return SaveResult::StoppedAt(offset, 0, written.error());
    }
  }
  // Only now is the level safe: on a network or FUSE file system, a full disk
  // or an I/O error often shows first here.
  if (const Status synced = rom.SyncRomImage(); !synced) {
    return SaveResult::NotSynced(0, synced.error());
  }
  return SaveResult::Done(0);
}

std::string SaveFailureText(int level, const SaveResult& result, const std::string& reason, Untouched untouched) {
  const std::string number = std::to_string(level + 1);
  if (result.syncFailed) {
    return "Level " + number + " may not have been saved: every byte was written, but the system "
           "could not confirm that they reached the disk (" + reason +
           ").\n\nThe level's slot on the disk may hold the new level, the old one, or part of "
           "each. Save again once the disk works, or check the file.";
  }
  // Tiles go first and in rising order, so a stop at the tile map's first offset means no byte
  // landed; a stop one offset later means one did.
  if (result.failedOffset == TileMapOffset(level)) {
    return "Level " + number + " was not saved: " + reason +
           (untouched == Untouched::File ? ".\n\nThe file has not been changed." : ".\n\nIts slot has not been changed.");
  }
  return "Level " + number + " was not saved completely: writing the byte at offset " +
         HexText(result.failedOffset) +
         " failed (" + reason +
         ").\n\nThe level's slot in the file now holds part of the new level and part of the old "
         "one.";
}

}  // namespace trinket
