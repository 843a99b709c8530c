// The game's project tree in the commands: export of many levels into a
// tree, import of a tree, and what build reads.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "cli/cli_support.h"
#include "interop/project/game_tree.h"

namespace trinket::cli {

// export IMAGE --level LIST -o DIR: the tree for `levels` (indices).
int ExportGameTree(const QString& imagePath, const std::vector<int>& levels, const QString& folder, bool force);

// Whether import's second argument names a tree: a folder, a .tiled-project
// or a .world file.
bool IsGameTreePath(const QString& path);

// import IMAGE TREE.
int ImportGameTree(const QString& imagePath, const QString& tree, bool dryRun, bool json, WriteOptions options);

// The tree at `path` (see interop::LoadGameTree), every file of it read as
// an input of the command; fails with the reason, and warns on stderr.
interop::LoadedTree LoadTree(const QString& path);

// What the tree would change in `image` (see interop::PlanTree); fails with
// the refusal, and warns on stderr.
interop::PlannedTree PlanTree(ImageFile& image, const interop::LoadedTree& tree);

}  // namespace trinket::cli
