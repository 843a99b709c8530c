// The tool's world over a copy of the image, and the editor's over the
// level in memory.
#include "interop/script/session_worlds.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rom/level_records.h"
#include "rom/object_table.h"

namespace trinket::script {

namespace {

// The session of a copy opens a real descriptor, as every image does; the
// bytes never come from it.
constexpr const char* kCopyDescriptorPath = "/dev/null";

// The coordinates go into the text as received, whereas the messages that name a level add one to
// its zero-based number.
std::string NotInMap(int column, int row) {
  return "cell (" + std::to_string(column) + ", " + std::to_string(row) + ") is not on the map";
}

}  // namespace

// --- MemoryImage. --------------------------------------------------------------

ssize_t MemoryImage::readAt(int, void* buffer, std::size_t count, off_t offset) {
  // A file read reports failure through errno and -1. The test comes before the cast, since a
  // negative offset turned into size_t would become a huge position and look like a plain end of
  // file.
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  const auto at = static_cast<std::size_t>(offset);
  // Returning here also keeps the subtraction below from wrapping around. With 10 bytes held, a
  // read of 4 at offset 8 copies 2 and returns 2, and one at offset 10 returns 0.
  if (at >= bytes.size()) return 0;
  const std::size_t n = std::min(count, bytes.size() - at);
  std::memcpy(buffer, bytes.data() + at, n);
  return static_cast<ssize_t>(n);
}

ssize_t MemoryImage::writeAt(int, const void* buffer, std::size_t count, off_t offset) {
  // The start is bounded before anything is resized, so a wild offset fails with EFBIG instead of
  // making the vector allocate up to it.
  if (offset < 0 || static_cast<std::size_t>(offset) > kImageSize) {
    errno = EFBIG;
    return -1;
  }
  const auto at = static_cast<std::size_t>(offset);
  // Growing fills the gap with zeros: 4 bytes written at offset 12 of a 10-byte image leave 16
  // bytes, with 10 and 11 zero. readLevel also takes missing bytes as zero, so growth alone never
  // shows up as a changed level.
  if (at + count > bytes.size()) bytes.resize(at + count, 0);
  std::memcpy(bytes.data() + at, buffer, count);
  return static_cast<ssize_t>(count);
}

// A write is complete once it is in `bytes`, so there is nothing to flush and success is the only
// answer.
int MemoryImage::syncFile(int) { return 0; }

// --- The tools as a script calls them. -------------------------------------------

namespace {

// Runs one session tool with no selection and with `tile` chosen, then restores both. The
// selection and the selected tile are copied out first, because the two calls that follow replace
// them in the session. A selection is set again only if there was one. The result is the tool's
// own count of changed cells.
template <class Tool>
int OnWholeLevel(EditingSession& session, std::uint8_t tile, const Tool& tool) {
  const std::optional<CellRect> selection = session.selection();
  const std::uint8_t selected = session.level().SelectedTile;
  session.selectNone();
  session.chooseTile(tile);
  const int changed = tool();
  session.chooseTile(selected);
  if (selection) session.selectCells(*selection);
  return changed;
}

}  // namespace

// fillAt takes no tile argument, so the tile to fill with is handed over as the session's selected
// tile for the length of the call.
int SessionFill(EditingSession& session, int column, int row, std::uint8_t tile, bool showSprites) {
  return OnWholeLevel(session, tile, [&] { return session.fillAt(column, row, false, showSprites); });
}

// replaceTile is given both tiles itself; passing the tile already selected makes the wrapper's
// choice of tile a formality, and only the cleared selection matters. SessionPaste does the same,
// as the block brings its own cells.
int SessionReplace(EditingSession& session, std::uint8_t from, std::uint8_t to, bool showSprites) {
  return OnWholeLevel(session, session.level().SelectedTile,
                      [&] { return session.replaceTile(from, to, false, showSprites); });
}

int SessionPaste(EditingSession& session, int column, int row, const CellBlock& block, bool showSprites) {
  return OnWholeLevel(session, session.level().SelectedTile,
                      [&] { return session.pasteBlock(block, column, row, showSprites).changed; });
}

// --- ImageCopyWorld. -----------------------------------------------------------

ImageCopyWorld::ImageCopyWorld(std::vector<std::uint8_t> image)
    : original_(image), copy_(std::move(image)), session_(copy_) {
  // An image that opens read-only counts as not opened, because edits reach the copy through the
  // session's writes. When this is false, every setter refuses with a message and changes()
  // reports nothing.
  opened_ = session_.openImage(kCopyDescriptorPath).ok() && !session_.rom().isReadOnly();
}

// Reads a level straight from raw bytes, without the session, so the same code serves the original
// and the copy. Bytes past the end of a short image read as zero.
void ImageCopyWorld::readLevel(const std::vector<std::uint8_t>& from, int level, LevelTileBuffer& tiles,
                               LevelObjectBuffer& objects) const {
  const auto byteAt = [&](RomOffset offset) -> std::uint8_t { return offset < from.size() ? from[offset] : 0; };
  for (int i = 0; i < kLevelTileCount; ++i) tiles[static_cast<std::size_t>(i)] = byteAt(TileMapOffset(level) + i);
  for (int i = 0; i < kLevelObjectBytes; ++i) {
    objects[static_cast<std::size_t>(i)] = byteAt(ObjectRecordOffset(level) + i);
  }
}

std::uint8_t ImageCopyWorld::startingLevelByte() { return session_.readStartingLevel(); }

// The level in the session may hold changes not yet saved to the copy, so it is served from the
// session and never from `read_`. Other levels are read once and cached. A map keeps its entries
// in place when others are added, so a returned reference lasts until `read_` is cleared, which
// edit() does on switching levels.
const LevelTileBuffer& ImageCopyWorld::tiles(int level) {
  if (level == inSession_) return session_.level().LevelTiles;
  auto found = read_.find(level);
  if (found == read_.end()) {
    found = read_.emplace(level, std::pair<LevelTileBuffer, LevelObjectBuffer>{}).first;
    readLevel(copy_.bytes, level, found->second.first, found->second.second);
  }
  return found->second.first;
}

const LevelObjectBuffer& ImageCopyWorld::objects(int level) {
  if (level == inSession_) return session_.level().LevelObjects;
  // Called for its side effect: it puts the level's tiles and objects into `read_` together, so
  // the at() below finds the entry.
  tiles(level);
  return read_.at(level).second;
}

const GameGraphics& ImageCopyWorld::graphics() {
  if (!graphics_) graphics_ = ReadGameGraphics(session_.rom());
  return *graphics_;
}

// Every setter that changes a level calls this first and stops on a non-empty text. Editing level
// 3 and then 5 saves 3 into the copy, empties the cache and loads 5; further edits of 5 return at
// once.
std::string ImageCopyWorld::edit(int level) {
  if (!opened_) return "the image could not be opened for the script";
  if (level == inSession_) return {};
  if (inSession_ >= 0) {
    const SaveOutcome saved = session_.saveLevel(inSession_, std::nullopt, std::nullopt);
    if (saved.kind != SaveOutcome::Kind::Saved) return "level " + std::to_string(inSession_ + 1) + " could not be kept";
  }
  // Cleared before the load, so a failed load leaves no level recorded as held, and the next edit
  // neither saves the wrong level nor skips loading. The cache goes too, since the save has just
  // altered the copy it was read from.
  inSession_ = -1;
  read_.clear();
  if (!session_.loadLevel(level)) return "level " + std::to_string(level + 1) + " could not be loaded";
  session_.renderLevel(false);
  inSession_ = level;
  return {};
}

// Does not go through edit(), as no level has to be loaded, and so needs its own check that the
// image opened. The session takes the value as text: byte 5 is passed as "5".
std::string ImageCopyWorld::setStartingLevelByte(std::uint8_t value) {
  if (!opened_) return "the image could not be opened for the script";
  if (session_.changeStartingLevel(std::to_string(value)).outcome != StartingLevelOutcome::Changed) {
    return "the starting level could not be changed";
  }
  return {};
}

std::string ImageCopyWorld::setTile(int level, int column, int row, std::uint8_t tile) {
  if (std::string refusal = edit(level); !refusal.empty()) return refusal;
  return session_.setTile(column, row, tile) ? std::string() : NotInMap(column, row);
}

std::string ImageCopyWorld::moveObject(int level, int object, int column, int row) {
  if (std::string refusal = edit(level); !refusal.empty()) return refusal;
  return session_.moveObject(object, column, row, false) ? std::string() : NotInMap(column, row);
}

std::string ImageCopyWorld::setItemType(int level, int object, int type) {
  if (std::string refusal = edit(level); !refusal.empty()) return refusal;
  return session_.changeItemType(object, type, false) ? std::string() : "object " + std::to_string(object) + " takes no item type " + std::to_string(type);
}

// `changed` is written only once the level is ready; on a refusal the caller's value stays as it
// was. A count of zero is still a success. replace and paste follow the same pattern.
std::string ImageCopyWorld::fill(int level, int column, int row, std::uint8_t tile, int& changed) {
  if (std::string refusal = edit(level); !refusal.empty()) return refusal;
  changed = SessionFill(session_, column, row, tile, false);
  return {};
}

std::string ImageCopyWorld::replace(int level, std::uint8_t from, std::uint8_t to, int& changed) {
  if (std::string refusal = edit(level); !refusal.empty()) return refusal;
  changed = SessionReplace(session_, from, to, false);
  return {};
}

std::string ImageCopyWorld::paste(int level, int column, int row, const CellBlock& block, int& changed) {
  if (std::string refusal = edit(level); !refusal.empty()) return refusal;
  changed = SessionPaste(session_, column, row, block, false);
  return {};
}

// Works by comparing bytes, not by logging calls, so a tile set from 5 to 7 and back to 5 leaves
// its level out of the result.
ImageCopyWorld::Changes ImageCopyWorld::changes() {
  Changes changes;
  if (!opened_) return changes;
  // The level in the session goes into the copy first.
  if (inSession_ >= 0) {
    session_.saveLevel(inSession_, std::nullopt, std::nullopt);
    // With no level held, tiles() reads from the copy again and a later edit() loads its level
    // afresh.
    inSession_ = -1;
    read_.clear();
  }
  for (int level = 0; level < kLevelCount; ++level) {
    ChangedLevel before{level, {}, {}, {}};
    ChangedLevel after{level, {}, {}, {}};
    readLevel(original_, level, before.tiles, before.objects);
    readLevel(copy_.bytes, level, after.tiles, after.objects);
    after.changes = CompareLevels(level, before.tiles, before.objects, after.tiles, after.objects);
    if (!after.changes.empty()) changes.levels.push_back(std::move(after));
  }
  // Uses the same rule as readLevel, a missing byte counting as zero, so that a short original and
  // a grown copy compare equal.
  const auto startAt = [](const std::vector<std::uint8_t>& bytes) -> std::uint8_t {
    return kStartLevelOffset < bytes.size() ? bytes[kStartLevelOffset] : 0;
  };
  if (startAt(original_) != startAt(copy_.bytes)) changes.startingLevel = {startAt(original_), startAt(copy_.bytes)};
  return changes;
}

// --- LevelInMemoryWorld. -------------------------------------------------------

LevelInMemoryWorld::LevelInMemoryWorld(EditingSession& session, int level, bool showSprites)
    : session_(session), level_(level), showSprites_(showSprites) {}

std::uint8_t LevelInMemoryWorld::startingLevelByte() { return session_.rom().ReadRomByte(kStartLevelOffset); }

// The edited level comes live from the session, so the script sees its own changes at once. Any
// other level is read from the image on first use and kept as long as this world lives; nothing
// here clears the cache.
const LevelTileBuffer& LevelInMemoryWorld::tiles(int level) {
  if (level == level_) return session_.level().LevelTiles;
  auto found = read_.find(level);
  if (found == read_.end()) {
    found = read_.emplace(level, std::pair<LevelTileBuffer, LevelObjectBuffer>{}).first;
    LoadLevel(session_.rom(), level, found->second.first, found->second.second);
  }
  return found->second.first;
}

const LevelObjectBuffer& LevelInMemoryWorld::objects(int level) {
  if (level == level_) return session_.level().LevelObjects;
  // Fills the cache entry that the next line looks up.
  tiles(level);
  return read_.at(level).second;
}

const GameGraphics& LevelInMemoryWorld::graphics() {
  if (!graphics_) graphics_ = ReadGameGraphics(session_.rom());
  return *graphics_;
}

// A pure check that, unlike ImageCopyWorld::edit, never loads or saves. With `level_` 4, a request
// for level 6 is refused as "level 7 is not the level being edited (5)".
std::string LevelInMemoryWorld::editable(int level) const {
  if (level == level_) return {};
  return "level " + std::to_string(level + 1) + " is not the level being edited (" + std::to_string(level_ + 1) +
         "): in the editor a script changes only the level in memory";
}

// The value is ignored because the answer is a refusal whatever it is; the script stops with this
// text.
std::string LevelInMemoryWorld::setStartingLevelByte(std::uint8_t) {
  return "in the editor a script does not change the starting level (Stuff > Starting Level does; "
         "trinket-cli script can)";
}

// The session call takes no level and acts on the one in memory, so the check above it is all that
// keeps a change meant for another level from landing here. The other setters rely on it in the
// same way.
std::string LevelInMemoryWorld::setTile(int level, int column, int row, std::uint8_t tile) {
  if (std::string refusal = editable(level); !refusal.empty()) return refusal;
  return session_.setTile(column, row, tile) ? std::string() : NotInMap(column, row);
}

std::string LevelInMemoryWorld::moveObject(int level, int object, int column, int row) {
  if (std::string refusal = editable(level); !refusal.empty()) return refusal;
  return session_.moveObject(object, column, row, showSprites_) ? std::string() : NotInMap(column, row);
}

std::string LevelInMemoryWorld::setItemType(int level, int object, int type) {
  if (std::string refusal = editable(level); !refusal.empty()) return refusal;
  return session_.changeItemType(object, type, showSprites_) ? std::string()
                                                             : "object " + std::to_string(object) + " takes no item type " + std::to_string(type);
}

std::string LevelInMemoryWorld::fill(int level, int column, int row, std::uint8_t tile, int& changed) {
  if (std::string refusal = editable(level); !refusal.empty()) return refusal;
  changed = SessionFill(session_, column, row, tile, showSprites_);
  return {};
}

std::string LevelInMemoryWorld::replace(int level, std::uint8_t from, std::uint8_t to, int& changed) {
  if (std::string refusal = editable(level); !refusal.empty()) return refusal;
  changed = SessionReplace(session_, from, to, showSprites_);
  return {};
}

std::string LevelInMemoryWorld::paste(int level, int column, int row, const CellBlock& block, int& changed) {
  if (std::string refusal = editable(level); !refusal.empty()) return refusal;
  changed = SessionPaste(session_, column, row, block, showSprites_);
  return {};
}

}  // namespace trinket::script
