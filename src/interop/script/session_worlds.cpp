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

int WidthOf(const LevelObjectBuffer& objects) { return RowWidthFor(objects[kOrientationByte]); }

std::string NotInMap(int column, int row) {
  return "cell (" + std::to_string(column) + ", " + std::to_string(row) + ") is not on the map";
}

}  // namespace

// --- MemoryImage. --------------------------------------------------------------

ssize_t MemoryImage::readAt(int, void* buffer, std::size_t count, off_t offset) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  const auto at = static_cast<std::size_t>(offset);
  if (at >= bytes.size()) return 0;
  const std::size_t n = std::min(count, bytes.size() - at);
  std::memcpy(buffer, bytes.data() + at, n);
  return static_cast<ssize_t>(n);
}

ssize_t MemoryImage::writeAt(int, const void* buffer, std::size_t count, off_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) > kImageSize) {
    errno = EFBIG;
    return -1;
  }
  const auto at = static_cast<std::size_t>(offset);
  if (at + count > bytes.size()) bytes.resize(at + count, 0);
  std::memcpy(bytes.data() + at, buffer, count);
  return static_cast<ssize_t>(count);
}

int MemoryImage::syncFile(int) { return 0; }

// --- Cells of the bucket, replace and paste. ----------------------------------

std::vector<CellSet> FillCells(const LevelTileBuffer& tiles, int width, int column, int row, std::uint8_t tile) {
  std::vector<CellSet> cells;
  const int height = MapRowsFor(width);
  const std::uint8_t from = tiles[static_cast<std::size_t>(column + row * width)];
  if (from == tile) return cells;
  std::vector<bool> seen(kLevelTileCount, false);
  std::vector<int> pending{column + row * width};
  seen[static_cast<std::size_t>(pending.front())] = true;
  while (!pending.empty()) {
    const int p = pending.back();
    pending.pop_back();
    const int c = p % width;
    const int r = p / width;
    cells.push_back({c, r, tile});
    const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
    for (const auto& n : next) {
      if (n[0] < 0 || n[0] >= width || n[1] < 0 || n[1] >= height) continue;
      const int q = n[0] + n[1] * width;
      if (seen[static_cast<std::size_t>(q)] || tiles[static_cast<std::size_t>(q)] != from) continue;
      seen[static_cast<std::size_t>(q)] = true;
      pending.push_back(q);
    }
  }
  std::sort(cells.begin(), cells.end(),
            [](const CellSet& a, const CellSet& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
  return cells;
}

std::vector<CellSet> ReplaceCells(const LevelTileBuffer& tiles, int width, std::uint8_t from, std::uint8_t to) {
  std::vector<CellSet> cells;
  if (from == to) return cells;
  for (int p = 0; p < kLevelTileCount; ++p) {
    if (tiles[static_cast<std::size_t>(p)] == from) cells.push_back({p % width, p / width, to});
  }
  return cells;
}

std::vector<CellSet> PasteCells(const LevelTileBuffer& tiles, int width, int column, int row, const CellBlock& block) {
  std::vector<CellSet> cells;
  const int height = MapRowsFor(width);
  for (int r = 0; r < block.height && row + r < height; ++r) {
    for (int c = 0; c < block.width && column + c < width; ++c) {
      const std::uint8_t tile = block.tiles[static_cast<std::size_t>(c + r * block.width)];
      if (tiles[static_cast<std::size_t>(column + c + (row + r) * width)] != tile) {
        cells.push_back({column + c, row + r, tile});
      }
    }
  }
  return cells;
}

// --- ImageCopyWorld. -----------------------------------------------------------

ImageCopyWorld::ImageCopyWorld(std::vector<std::uint8_t> image)
    : original_(image), copy_(std::move(image)), session_(copy_) {
  opened_ = session_.openImage(kCopyDescriptorPath) == OpenResult::Opened && !session_.rom.isReadOnly();
}

void ImageCopyWorld::readLevel(const std::vector<std::uint8_t>& from, int level, LevelTileBuffer& tiles,
                               LevelObjectBuffer& objects) const {
  const auto byteAt = [&](RomOffset offset) -> std::uint8_t { return offset < from.size() ? from[offset] : 0; };
  for (int i = 0; i < kLevelTileCount; ++i) tiles[static_cast<std::size_t>(i)] = byteAt(TileMapOffset(level) + i);
  for (int i = 0; i < kLevelObjectBytes; ++i) {
    objects[static_cast<std::size_t>(i)] = byteAt(ObjectRecordOffset(level) + i);
  }
}

std::uint8_t ImageCopyWorld::startingLevelByte() { return session_.readStartingLevel(); }

const LevelTileBuffer& ImageCopyWorld::tiles(int level) {
  if (level == inSession_) return session_.level.LevelTiles;
  auto found = read_.find(level);
  if (found == read_.end()) {
    found = read_.emplace(level, std::pair<LevelTileBuffer, LevelObjectBuffer>{}).first;
    readLevel(copy_.bytes, level, found->second.first, found->second.second);
  }
  return found->second.first;
}

const LevelObjectBuffer& ImageCopyWorld::objects(int level) {
  if (level == inSession_) return session_.level.LevelObjects;
  tiles(level);
  return read_.at(level).second;
}

const GameGraphics& ImageCopyWorld::graphics() {
  if (!graphics_) graphics_ = ReadGameGraphics(session_.rom);
  return *graphics_;
}

std::string ImageCopyWorld::edit(int level) {
  if (!opened_) return "the image could not be opened for the script";
  if (level == inSession_) return {};
  if (inSession_ >= 0) {
    const SaveOutcome saved = session_.saveLevel(inSession_, std::nullopt, std::nullopt);
    if (saved.kind != SaveOutcome::Kind::Saved) return "level " + std::to_string(inSession_ + 1) + " could not be kept";
  }
  inSession_ = -1;
  read_.clear();
  if (!session_.loadLevel(level)) return "level " + std::to_string(level + 1) + " could not be loaded";
  session_.renderLevel(false);
  inSession_ = level;
  return {};
}

std::string ImageCopyWorld::setStartingLevelByte(std::uint8_t value) {
  if (!opened_) return "the image could not be opened for the script";
  if (session_.changeStartingLevel(std::to_string(value)) != StartingLevelOutcome::Changed) {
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

std::string ImageCopyWorld::setCells(int level, const std::vector<CellSet>& cells, int& changed) {
  changed = 0;
  if (std::string refusal = edit(level); !refusal.empty()) return refusal;
  for (const CellSet& c : cells) {
    if (!session_.setTile(c.column, c.row, c.tile)) return NotInMap(c.column, c.row);
    ++changed;
  }
  return {};
}

std::string ImageCopyWorld::fill(int level, int column, int row, std::uint8_t tile, int& changed) {
  return setCells(level, FillCells(tiles(level), WidthOf(objects(level)), column, row, tile), changed);
}

std::string ImageCopyWorld::replace(int level, std::uint8_t from, std::uint8_t to, int& changed) {
  return setCells(level, ReplaceCells(tiles(level), WidthOf(objects(level)), from, to), changed);
}

std::string ImageCopyWorld::paste(int level, int column, int row, const CellBlock& block, int& changed) {
  return setCells(level, PasteCells(tiles(level), WidthOf(objects(level)), column, row, block), changed);
}

ImageCopyWorld::Changes ImageCopyWorld::changes() {
  Changes changes;
  if (!opened_) return changes;
  // The level in the session goes into the copy first.
  if (inSession_ >= 0) {
    session_.saveLevel(inSession_, std::nullopt, std::nullopt);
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
  const auto startAt = [](const std::vector<std::uint8_t>& bytes) -> std::uint8_t {
    return kStartLevelOffset < bytes.size() ? bytes[kStartLevelOffset] : 0;
  };
  if (startAt(original_) != startAt(copy_.bytes)) changes.startingLevel = {startAt(original_), startAt(copy_.bytes)};
  return changes;
}

// --- LevelInMemoryWorld. -------------------------------------------------------

LevelInMemoryWorld::LevelInMemoryWorld(EditingSession& session, int level, bool showSprites)
    : session_(session), level_(level), showSprites_(showSprites) {}

std::uint8_t LevelInMemoryWorld::startingLevelByte() { return session_.rom.ReadRomByte(kStartLevelOffset); }

const LevelTileBuffer& LevelInMemoryWorld::tiles(int level) {
  if (level == level_) return session_.level.LevelTiles;
  auto found = read_.find(level);
  if (found == read_.end()) {
    found = read_.emplace(level, std::pair<LevelTileBuffer, LevelObjectBuffer>{}).first;
    LoadLevel(session_.rom, level, found->second.first, found->second.second);
  }
  return found->second.first;
}

const LevelObjectBuffer& LevelInMemoryWorld::objects(int level) {
  if (level == level_) return session_.level.LevelObjects;
  tiles(level);
  return read_.at(level).second;
}

const GameGraphics& LevelInMemoryWorld::graphics() {
  if (!graphics_) graphics_ = ReadGameGraphics(session_.rom);
  return *graphics_;
}

std::string LevelInMemoryWorld::editable(int level) const {
  if (level == level_) return {};
  return "level " + std::to_string(level + 1) + " is not the level being edited (" + std::to_string(level_ + 1) +
         "): in the editor a script changes only the level in memory";
}

std::string LevelInMemoryWorld::setStartingLevelByte(std::uint8_t) {
  return "in the editor a script does not change the starting level (Stuff > Starting Level does; "
         "trinket-cli script can)";
}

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

std::string LevelInMemoryWorld::setCells(int level, const std::vector<CellSet>& cells, int& changed) {
  changed = 0;
  if (std::string refusal = editable(level); !refusal.empty()) return refusal;
  for (const CellSet& c : cells) {
    if (!session_.setTile(c.column, c.row, c.tile)) return NotInMap(c.column, c.row);
    ++changed;
  }
  if (changed > 0) session_.renderSprites(showSprites_);
  return {};
}

std::string LevelInMemoryWorld::fill(int level, int column, int row, std::uint8_t tile, int& changed) {
  return setCells(level, FillCells(tiles(level), WidthOf(objects(level)), column, row, tile), changed);
}

std::string LevelInMemoryWorld::replace(int level, std::uint8_t from, std::uint8_t to, int& changed) {
  return setCells(level, ReplaceCells(tiles(level), WidthOf(objects(level)), from, to), changed);
}

std::string LevelInMemoryWorld::paste(int level, int column, int row, const CellBlock& block, int& changed) {
  return setCells(level, PasteCells(tiles(level), WidthOf(objects(level)), column, row, block), changed);
}

}  // namespace trinket::script
