// The two worlds a script runs in, both over an editing session.
//
// ImageCopyWorld: a copy of the whole image in memory, behind the session's
// file seam. The script may change any level and the starting level: the
// session loads the level the script changes, every change is a session
// call, and switching to another level saves the one in the session into
// the copy. Afterwards the copy is compared with the image it came from;
// the tool writes what differs as import writes a project tree.
//
// LevelInMemoryWorld: the editor's session. The script changes the level in
// memory, through the session's calls, and reads the other levels from the
// image, which it never writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interop/script/script_world.h"
#include "level/level_diff.h"
#include "session/editing_session.h"

namespace trinket::script {

// An image held in memory with what pread and pwrite do on a regular file:
// a read at or past the end gives nothing, a write past it grows the file.
class MemoryImage : public FileIo {
 public:
  explicit MemoryImage(std::vector<std::uint8_t> contents) : bytes(std::move(contents)) {}
  ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t writeAt(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int syncFile(int fd) override;

  std::vector<std::uint8_t> bytes;
};

// The session's bucket fill, replace and paste as a script calls them: on
// the whole level, whatever the user has selected, with the tile given;
// the selection and the selected tile are put back afterwards.
int SessionFill(EditingSession& session, int column, int row, std::uint8_t tile, bool showSprites);
int SessionReplace(EditingSession& session, std::uint8_t from, std::uint8_t to, bool showSprites);
int SessionPaste(EditingSession& session, int column, int row, const CellBlock& block, bool showSprites);

class ImageCopyWorld : public ScriptWorld {
 public:
  // `image`: the image's bytes as read (no more than the game's size is
  // needed). Fails, as `ok()` tells, only when the session cannot open.
  explicit ImageCopyWorld(std::vector<std::uint8_t> image);

  bool ok() const { return opened_; }

  std::uint8_t startingLevelByte() override;
  const LevelTileBuffer& tiles(int level) override;
  const LevelObjectBuffer& objects(int level) override;
  const GameGraphics& graphics() override;

  std::string setStartingLevelByte(std::uint8_t value) override;
  std::string setTile(int level, int column, int row, std::uint8_t tile) override;
  std::string moveObject(int level, int object, int column, int row) override;
  std::string setItemType(int level, int object, int type) override;
  std::string fill(int level, int column, int row, std::uint8_t tile, int& changed) override;
  std::string replace(int level, std::uint8_t from, std::uint8_t to, int& changed) override;
  std::string paste(int level, int column, int row, const CellBlock& block, int& changed) override;

  // What the script changed: the levels that differ from the image given,
  // in level order, with their bytes; and the starting-level byte (before,
  // after) when it differs.
  struct ChangedLevel {
    int level;
    LevelTileBuffer tiles;
    LevelObjectBuffer objects;
    LevelChanges changes;
  };
  struct Changes {
    std::vector<ChangedLevel> levels;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> startingLevel;
  };
  Changes changes();

  EditingSession& session() { return session_; }

 private:
  // Brings level `level` into the session, saving the one there into the copy.
  std::string edit(int level);
  void readLevel(const std::vector<std::uint8_t>& from, int level, LevelTileBuffer& tiles,
                 LevelObjectBuffer& objects) const;

  std::vector<std::uint8_t> original_;
  MemoryImage copy_;
  EditingSession session_;
  bool opened_ = false;
  int inSession_ = -1;  // the level the session holds, -1 for none
  // Levels read from the copy for the script, dropped when the copy changes.
  std::map<int, std::pair<LevelTileBuffer, LevelObjectBuffer>> read_;
  std::optional<GameGraphics> graphics_;
};

class LevelInMemoryWorld : public ScriptWorld {
 public:
  // `level` (0..63): the slot the level in memory stands for.
  LevelInMemoryWorld(EditingSession& session, int level, bool showSprites);

  std::uint8_t startingLevelByte() override;
  int editingLevel() const override { return level_; }
  const LevelTileBuffer& tiles(int level) override;
  const LevelObjectBuffer& objects(int level) override;
  const GameGraphics& graphics() override;

  std::string setStartingLevelByte(std::uint8_t value) override;
  std::string setTile(int level, int column, int row, std::uint8_t tile) override;
  std::string moveObject(int level, int object, int column, int row) override;
  std::string setItemType(int level, int object, int type) override;
  std::string fill(int level, int column, int row, std::uint8_t tile, int& changed) override;
  std::string replace(int level, std::uint8_t from, std::uint8_t to, int& changed) override;
  std::string paste(int level, int column, int row, const CellBlock& block, int& changed) override;

 private:
  std::string editable(int level) const;

  EditingSession& session_;
  int level_;
  bool showSprites_;
  std::map<int, std::pair<LevelTileBuffer, LevelObjectBuffer>> read_;
  std::optional<GameGraphics> graphics_;
};

}  // namespace trinket::script
