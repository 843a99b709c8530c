// The game written out as its project tree: what 'trinket-cli export IMAGE
// --level ... -o DIR' plans from the image and then writes. A map or a
// graphics file already in the folder that holds what the image does not
// (work not yet imported) is replaced only with force.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "files/result.h"
#include "graphics/canvases.h"
#include "interop/project/game_tree.h"

namespace trinket::interop {

// The tree an export writes into `folder`.
struct TreeExport {
  QString folder;  // as given
  struct File {
    QString path;  // in `folder`
    QByteArray bytes;
  };
  // The tree's files, then the graphics files, in the order they are written.
  std::vector<File> files;
  // The folders the files go into, made first when they are missing.
  std::vector<QString> folders;
  // How many of the files replace one already there.
  int replaced = 0;
};

// Plans the export of `levels` of the open image (its graphics decoded into
// `graphics`). Fails, with nothing written, on a read error of the image,
// and, without `force`, when a map or graphics file there holds what the
// image does not.
Result<TreeExport> PlanTreeExport(const TreeImage& image, const Canvases& graphics, const std::vector<int>& levels,
                                  const QString& folder, bool force);

// Makes the missing folders and writes the files as one batch (see
// files::WriteOutputs); `force` as for the plan.
Status WriteTreeExport(const TreeExport& tree, bool force);

}  // namespace trinket::interop
