// The game's project tree in the commands: export of many levels into a
// tree, import of a tree, and what build reads.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "cli/cli_support.h"
#include "interop/project/game_import.h"
#include "interop/project/graphics_files.h"
#include "level/level_diff.h"

namespace trinket::cli {

// export IMAGE --level LIST -o DIR: the tree for `levels` (indices).
int ExportGameTree(const QString& imagePath, const std::vector<int>& levels, const QString& folder, bool force);

// Whether import's second argument names a tree: a folder, a .tiled-project
// or a .world file.
bool IsGameTreePath(const QString& path);

// import IMAGE TREE.
int ImportGameTree(const QString& imagePath, const QString& tree, bool dryRun, bool json, WriteOptions options);

// A tree as read from disk, every file held as an input of the command.
struct LoadedTree {
  QString folder;                       // the tree's folder, as given
  std::vector<interop::TreeMap> maps;   // in the world's order
  interop::GameInfo info;
  QStringList refusals;                 // world entries that name no level, or one twice
  QStringList ownFiles;                 // the tree's files that exist, for output checks
};
// For a command that reads a tree again and again (play --watch): the next
// LoadGameTree reads every file afresh, and the inputs held so far are let go.
void ForgetTreeFiles();

// Reads the world (DIR/game.world, the folder of a .tiled-project, or the
// .world given), each map it names and game.json. A map the world names
// that is not there is skipped with a warning; the tree's levels are the
// ones it has.
LoadedTree LoadGameTree(const QString& path);

// The image's CRC32 and size against the ones the tree was exported from:
// a warning when they differ.
void WarnIfOtherImage(ImageFile& image, const LoadedTree& tree);

// The tree's graphics/ folder (patterns.png, map-tiles.tmx, sprites.json of
// 'trinket-cli graphics export'), read and checked against the image:
// `imported.filesRead` is empty when the tree has no such folder or it holds
// none of the files. Fails, saying nothing was written, on a refused file
// and on a byte that both `levels` and the graphics would change.
struct TreeGraphics {
  QString folder;  // DIR/graphics
  interop::GraphicsImport imported;
  RomOffset spriteTableEnd = 0;
  bool any() const { return !imported.plan.writes.empty(); }
};
TreeGraphics PlanTreeGraphics(ImageFile& image, const QString& treeFolder, const interop::GameImportPlan& levels);

// The graphics bytes in the regions of 'trinket-cli diff', added to `diff`
// in diff's order of regions.
void AddGraphicsToDiff(ImageDiff& diff, const TreeGraphics& graphics);

// Fails with every refusal, one to a line, and that nothing was written.
void FailOnRefusals(const QStringList& refusals, std::size_t mapCount);

// What the tree would change in `image`, levels and graphics, every map and
// file checked (a refusal fails, saying nothing was written) and the
// warnings given: what import and build both write from.
struct PlannedTree {
  interop::GameImportPlan plan;
  TreeGraphics art;
};
PlannedTree PlanTree(ImageFile& image, const LoadedTree& tree);

}  // namespace trinket::cli
