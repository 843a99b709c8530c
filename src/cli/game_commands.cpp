// trinket-cli export and import of the whole game as a Tiled project tree.
#include "cli/game_commands.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cerrno>
#include <map>
#include <memory>

#include "cli/diff_format.h"
#include "files/tree_bounds.h"
#include "interop/project/game_export.h"

namespace trinket::cli {

namespace {

using interop::TreeMap;

// Exports chosen levels as a Tiled project tree and imports such a tree into an image. Both
// directions first make a plan and then act on it, and OrFail ends the command when loading or
// planning fails. An import runs LoadTree, opens the image, runs PlanTree, and then either prints
// the plan as a diff or writes the levels and after them the graphics. While a tree is loaded and
// planned, its files are read through CommandTreeDisk, which holds each read to a root folder and
// a size limit.
QString Join(const QString& folder, const QString& relative) { return interop::TreePath(folder, relative); }

// Native and Shown are a pair: paths go to the file functions in the system's file name encoding
// and come back through Shown before they are printed.
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString Shown(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The tree's files read as every input of the command is: bounded and held,
// so that no output replaces one; and no link in the tree leads out of it.
// A link to another file of the tree is followed, and said.
class CommandTreeDisk : public interop::TreeDisk {
 public:
  // An empty root stands for the working directory, which is also what a disk made without
  // arguments uses.
  explicit CommandTreeDisk(const QString& root = {}) : root_(Native(root.isEmpty() ? QStringLiteral(".") : root)) {}

  interop::FolderEntry read(const QString& path, std::size_t limit, const QString& role) override {
    const Result<std::string> bytes = Read(root_, Native(path), static_cast<qint64>(limit), role.toStdString());
    interop::FolderEntry entry;
    if (!bytes) {
      entry.state = interop::FolderEntry::State::Failed;
      // The whole message is kept here, while the reader made by folder() keeps only the reason.
      entry.error = Shown(bytes.error().message());
      return entry;
    }
    entry.state = interop::FolderEntry::State::Read;
    entry.bytes = QByteArray::fromStdString(bytes.value());
    return entry;
  }

  // As FolderOnDisk reads a folder: a file that is not there is absent, and
  // a failure gives the reason alone.
  interop::FolderReader folder(const QString& path, qint64 limit) const override {
    // The lambda copies the root, the path and the limit, and Read is static, so the reader does
    // not depend on this object and can outlive it.
    return [root = root_, path, limit](const QString& relative) {
      interop::FolderEntry entry;
      const Result<std::string> bytes = Read(root, Native(Join(path, relative)), limit, "a graphics file");
      if (!bytes) {
        // The entry goes back untouched, and its default state stands for an absent file. Any
        // other error, such as a missing permission, is marked Failed so that it is not taken for
        // absence.
        if (bytes.error().error == ENOENT) return entry;
        entry.state = interop::FolderEntry::State::Failed;
        entry.error = QString::fromStdString(bytes.error().reason);
        return entry;
      }
      entry.state = interop::FolderEntry::State::Read;
      entry.bytes = QByteArray::fromStdString(bytes.value());
      return entry;
    };
  }

 private:
  static Result<std::string> Read(const std::string& root, const std::string& path, qint64 limit,
                                  const std::string& role) {
    Result<files::TreeFile> read = files::ReadTreeFile(root, path, static_cast<std::size_t>(limit), role);
    if (!read) return read.error();
    if (!read.value().linkedTo.empty()) {
      Warn(QStringLiteral("%1 is a link to %2, a file of the tree: read").arg(Shown(path), Shown(read.value().linkedTo)));
    }
    return std::move(read.value().bytes);
  }

  std::string root_;
};

// The folder of the tree `path` names: the folder itself, or the one of its
// .world or .tiled-project file.
QString TreeFolderOf(const QString& path) {
  // The ending is compared in lower case and the disk is not asked. trees/game.world gives
  // "trees", and a bare game.world gives ".".
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("world") || suffix == QLatin1String("tiled-project")) return QFileInfo(path).path();
  return path;
}

interop::TreeImage TreeImageOf(ImageFile& image) {
  return {image.rom(), image.size(), image.path(), kMaxImageFileSize};
}

template <typename T>
T OrFail(Result<T> result) {
  // Fail must not return, because the value is taken out on the next line without another test.
  if (!result) Fail(QString::fromStdString(result.error().message()));
  return std::move(result).value();
}

}  // namespace

// --- export ----------------------------------------------------------------

int ExportGameTree(const QString& imagePath, const std::vector<int>& levels, const QString& folder, bool force) {
  ImageFile image(imagePath);
  const Canvases& graphics = image.graphics();
  // The plan is complete before anything is handed to WriteTreeExport, so an error found while
  // planning ends the command ahead of the write step.
  const interop::TreeExport tree =
      OrFail(interop::PlanTreeExport(TreeImageOf(image), graphics, levels, folder, force));
  if (const Status written = interop::WriteTreeExport(tree, force); !written) {
    Fail(QFile::decodeName(QByteArray::fromStdString(written.error().message())));
  }
  Print(QStringLiteral("%1: levels %2 exported as a Tiled project: %3 files written, %4 of them replaced; nothing "
                       "else in the folder was touched\n")
            .arg(folder, interop::LevelListText(levels))
            .arg(tree.files.size())
            .arg(tree.replaced));
  return kExitOk;
}

// --- reading a tree --------------------------------------------------------

bool IsGameTreePath(const QString& path) { return interop::IsGameTreePath(path, CommandTreeDisk{}); }

interop::LoadedTree LoadTree(const QString& path) {
  // The disk is rooted at the tree's folder even when the path names a .world or .tiled-project
  // file in it, so that the other files of the tree lie below the root.
  return OrFail(interop::LoadGameTree(path, std::make_shared<CommandTreeDisk>(TreeFolderOf(path)), Warn));
}

interop::PlannedTree PlanTree(ImageFile& image, const interop::LoadedTree& tree) {
  return OrFail(interop::PlanTree(TreeImageOf(image), tree, CommandTreeDisk(tree.folder), Warn));
}

// --- import ----------------------------------------------------------------

int ImportGameTree(const QString& imagePath, const QString& treePath, bool dryRun, bool json, WriteOptions options) {
  // The tree is loaded before the image is opened, so a tree that cannot be read ends the command
  // with the image still unopened.
  const interop::LoadedTree tree = LoadTree(treePath);
  // A dry run asks for reading only, and so also works on an image that may not be written.
  ImageFile image(imagePath, dryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite, options);
  const auto [plan, art] = PlanTree(image, tree);

  if (dryRun) {
    ImageDiff diff = interop::PlanAsDiff(plan, image.size());
    // The graphics join the levels in one diff. The limit bounds how many ranges are listed, and
    // the rest appear as a count.
    interop::AddGraphicsToDiff(diff, art, kListedRanges);
    // JSON is tested before the empty plan, so a script gets a document even when nothing would
    // change.
    if (json) {
      PrintBytes(QJsonDocument(ImageDiffJson(diff)).toJson(QJsonDocument::Compact) + "\n");
    } else if (plan.empty() && !art.any()) {
      Print(QStringLiteral("no changes: every level of %1 is as %2 holds it%3\n")
                .arg(tree.folder, imagePath,
                     art.imported.filesRead.isEmpty() ? QString() : QStringLiteral(", and its graphics")));
    } else {
      Print(ImageDiffText(diff));
    }
    return kExitOk;
  }
  const std::vector<ByteWrite>& artWrites = art.imported.plan.writes;
  if (plan.empty() && !art.any()) {
    Print(QStringLiteral("%1: no changes: every level of %2 is as the image holds it%3: nothing was written\n")
              .arg(imagePath, tree.folder,
                   art.imported.filesRead.isEmpty() ? QString() : QStringLiteral(", and its graphics")));
    return kExitOk;
  }
  // Past the test above, an empty plan means that only graphics would change. When there are
  // levels to save, this check is skipped and the result of WriteGameImport decides.
  if (plan.empty() && image.rom().isReadOnly()) {
    Fail(QStringLiteral("%1: the image can only be read here (no permission to write it); nothing was written")
             .arg(imagePath));
  }
  // Levels and graphics are two separate writes, in this order. If the levels fail, the graphics
  // are not attempted; if the graphics fail, the levels already written stay, and the messages
  // below have to name them.
  const interop::GameWriteResult written = interop::WriteGameImport(image.session(), plan);
  if (!written.ok) {
    Fail(QStringLiteral("%1: %2%3")
             .arg(imagePath, written.message, art.any() ? QStringLiteral(" The graphics were not written.") : QString()));
  }
  if (art.any()) {
    const GraphicsWriteResult artWritten = image.session().writeGraphics(artWrites);
    if (!artWritten) {
      const QString reason = QString::fromLocal8Bit(artWritten.reason.c_str());
      const QString levels = plan.empty() ? QString()
                                          : QStringLiteral(" Levels written: %1.").arg(interop::LevelListText(written.written));
      // This case comes first because all bytes were written and only the confirmation failed, so
      // there is no failing offset to report.
      if (artWritten.syncFailed) {
        Fail(QStringLiteral("%1: the graphics may not have been saved: all %2 bytes were written, but the system could "
                            "not confirm that they reached the disk (%3).%4")
                 .arg(imagePath)
                 .arg(artWrites.size())
                 .arg(reason, levels));
      }
      // The bytes written before the failure are not taken back here, which is why the message
      // says how many of them there were.
      Fail(QStringLiteral("%1: writing the graphics byte at offset 0x%2 failed (%3) after %4 of %5 bytes.%6")
               .arg(imagePath, QString::number(artWritten.failedOffset, 16).toUpper(), reason)
               .arg(artWritten.written)
               .arg(artWrites.size())
               .arg(levels));
    }
  }
  std::map<int, QString> names;
  // If two maps had the same level, emplace would keep the name of the first.
  for (const TreeMap& m : tree.maps) names.emplace(m.level, m.name);
  // The lookup uses operator[], which gives an empty name for a level that is not in the map and
  // adds it there, so the map cannot be const.
  QString text = interop::SavedLevelsText(plan, [&](int level) { return names[level]; });
  if (art.any()) {
    text += QStringLiteral("%1: %2 graphics byte%3 saved (patterns %4, map tiles %5, sprite records %6)\n")
                .arg(art.folder)
                .arg(artWrites.size())
                .arg(artWrites.size() == 1 ? "" : "s")
                .arg(art.imported.plan.patterns.size())
                .arg(art.imported.plan.metatiles.size())
                .arg(art.imported.plan.sprites.size());
  }
  text += interop::SavedTotalText(imagePath, plan);
  // The text is printed once, after both writes have succeeded, so a failed import does not report
  // saved levels as if it had finished.
  Print(text);
  return kExitOk;
}

}  // namespace trinket::cli
