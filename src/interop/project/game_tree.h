// The game's project tree read from a folder and planned against an image:
// what 'trinket-cli import IMAGE DIR' and 'trinket-cli build' both write
// from. Every read of the tree goes through a TreeDisk, so the program
// decides how a file is opened, bounded and held; nothing here writes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "diff/image_diff.h"
#include "files/result.h"
#include "interop/project/game_import.h"
#include "interop/project/game_project.h"
#include "interop/project/graphics_files.h"
#include "interop/tiled/tiled_reader.h"
#include "rom/rom_image.h"

namespace trinket::interop {

// A map, a tileset or the world is a few kilobytes; the whole tree of 64
// levels well under a megabyte. Far larger is not one.
inline constexpr std::size_t kMaxTreeFile = kMaxImportBytes;
inline constexpr std::size_t kMaxTreeBytes = std::size_t{64} << 20;
// As 'trinket-cli graphics' reads them: the three files are a few hundred
// kilobytes at most.
inline constexpr qint64 kMaxGraphicsFile = qint64{16} << 20;

// How the tree reaches the disk. The program gives `read`, which bounds and
// holds each file it opens; the rest looks at the disk itself unless a
// test gives another.
class TreeDisk {
 public:
  virtual ~TreeDisk() = default;

  // The whole file at `path`, at most `limit` bytes, or (Failed) a whole
  // message naming the path and the reason. `role` names the file in it.
  virtual FolderEntry read(const QString& path, std::size_t limit, const QString& role) = 0;

  // What `path` names, following a link; `error` is errno of a failed look.
  struct Look {
    enum class Kind { Absent, File, Folder, Other, Failed };
    Kind kind = Kind::Absent;
    int error = 0;
  };
  virtual Look look(const QString& path) const;
  // Whether any name is at `path`, a link not followed.
  virtual bool exists(const QString& path) const;
  // What tells the file at `path` from every other (its device and inode),
  // "" when no regular file is there.
  virtual QString identity(const QString& path) const;
  // The regular files of `folder`, each up to `limit` bytes.
  virtual FolderReader folder(const QString& path, qint64 limit) const;
};

// `relative` in `folder` (an absolute path stands alone), cleaned.
QString TreePath(const QString& folder, const QString& relative);

// Whether import's second argument names a tree: a folder, a .tiled-project
// or a .world file.
bool IsGameTreePath(const QString& path, const TreeDisk& disk);

// A warning for the user; the work goes on.
using TreeWarn = std::function<void(const QString&)>;

// A game's world names its 64 levels; one of thousands of entries is no
// tree, and is refused before its entries are looked at.
inline constexpr int kMaxWorldEntries = 4096;
// The limits the world is read within.
ReadLimits WorldLimits();

// Lines for the user, each message at most `shown` times: the lines of one
// message (the same words, names and numbers apart), in the order the
// message first came, and then "… and N more like the above".
QStringList LimitRepeats(const QStringList& lines, int shown = 3);

// A tree as read from disk.
struct LoadedTree {
  QString folder;                     // the tree's folder, as given
  std::vector<TreeMap> maps;          // in the world's order
  GameInfo info;
  QStringList refusals;               // world entries that name no level, or one twice (LimitRepeats)
  qsizetype refusalCount = 0;         // how many there were
  QStringList ownFiles;               // the tree's files that exist, for output checks
  std::shared_ptr<void> reader;       // keeps the maps' loaders' reads alive
};
// Reads the world (DIR/game.world, the folder of a .tiled-project, or the
// .world given), each map it names and game.json, within kMaxTreeBytes
// together, each file read once however many maps name it. A map the world
// names that is not there is skipped with a warning; the tree's levels are
// the ones it has.
Result<LoadedTree> LoadGameTree(const QString& path, std::shared_ptr<TreeDisk> disk, const TreeWarn& warn);

// The image a tree is planned against: open, its size as opened, and its
// name in messages.
struct TreeImage {
  const RomImage& rom;
  long long size = 0;
  QString name;
  long long readLimit = 0;  // the most of it any sum reads
};

// A failure naming the image when any read of it so far gave an error (a
// file whose reads fail reads as zeros, which are not what it holds).
Status ReadErrorsOf(const RomImage& rom, const QString& name);

// The image's size and CRC32, read in blocks up to `limit` bytes; a failure
// when a read failed.
struct ImageSum {
  long long size = 0;
  std::uint32_t crc = 0;
};
Result<ImageSum> SumOfImage(const TreeImage& image, long long limit);

// The tree's graphics/ folder (patterns.png, map-tiles.tmx, sprites.json of
// 'trinket-cli graphics export'), read and checked against the image:
// `imported.filesRead` is empty when the tree has no such folder or it holds
// none of the files. Fails, saying nothing was written, on a refused file
// and on a byte that both `levels` and the graphics would change.
struct TreeGraphics {
  QString folder;  // DIR/graphics
  GraphicsImport imported;
  RomOffset spriteTableEnd = 0;
  bool any() const { return !imported.plan.writes.empty(); }
};
Result<TreeGraphics> PlanTreeGraphics(const TreeImage& image, const QString& treeFolder, const GameImportPlan& levels,
                                      const TreeDisk& disk);

// The graphics bytes in the regions of 'trinket-cli diff', added to `diff`
// in diff's order of regions, listing up to `listed` ranges of each.
void AddGraphicsToDiff(ImageDiff& diff, const TreeGraphics& graphics, std::size_t listed);

// What the tree would change in the image, levels and graphics, every map
// and file checked (a refusal fails, saying nothing was written) and the
// warnings given: what import and build both write from.
struct PlannedTree {
  GameImportPlan plan;
  TreeGraphics art;
};
Result<PlannedTree> PlanTree(const TreeImage& image, const LoadedTree& tree, const TreeDisk& disk,
                             const TreeWarn& warn);

}  // namespace trinket::interop
