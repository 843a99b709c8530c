// trinket-cli export and import of the whole game as a Tiled project tree.
#include "cli/game_commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/diff_format.h"
#include "files/file_reader.h"
#include "files/tree_bounds.h"
#include "graphics/game_graphics.h"
#include "interop/project/game_project.h"
#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_map.h"
#include "interop/tiled/tiled_reader.h"

namespace trinket::cli {

namespace {

using interop::GameInfo;
using interop::LevelData;
using interop::TreeMap;

using interop::kMaxGraphicsFile;
using interop::kMaxTreeFile;

QString Join(const QString& folder, const QString& relative) { return interop::TreePath(folder, relative); }

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString Shown(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The tree's files read as every input of the command is: bounded and held,
// so that no output replaces one; and no link in the tree leads out of it.
// A link to another file of the tree is followed, and said.
class CommandTreeDisk : public interop::TreeDisk {
 public:
  explicit CommandTreeDisk(const QString& root = {}) : root_(Native(root.isEmpty() ? QStringLiteral(".") : root)) {}

  interop::FolderEntry read(const QString& path, std::size_t limit, const QString& role) override {
    const Result<std::string> bytes = Read(root_, Native(path), static_cast<qint64>(limit), role.toStdString());
    interop::FolderEntry entry;
    if (!bytes) {
      entry.state = interop::FolderEntry::State::Failed;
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
    return [root = root_, path, limit](const QString& relative) {
      interop::FolderEntry entry;
      const Result<std::string> bytes = Read(root, Native(Join(path, relative)), limit, "a graphics file");
      if (!bytes) {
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
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("world") || suffix == QLatin1String("tiled-project")) return QFileInfo(path).path();
  return path;
}

interop::TreeImage TreeImageOf(ImageFile& image) {
  return {image.rom(), image.size(), image.path(), kMaxImageFileSize};
}

template <typename T>
T OrFail(Result<T> result) {
  if (!result) Fail(QString::fromStdString(result.error().message()));
  return std::move(result).value();
}

// A file the command may replace, read without following a link and without
// holding it as an input; none when it is not a regular file or too large.
std::optional<QByteArray> ReadExisting(const QString& path) {
  files::ReadOptions options;
  options.hold = false;
  options.followLinks = false;
  const Result<std::string> bytes = files::ReadFile(QFile::encodeName(path).toStdString(), kMaxTreeFile, {}, options);
  if (!bytes) return std::nullopt;
  return QByteArray::fromStdString(bytes.value());
}

bool Exists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The file a name leads to, a link not followed, by device and inode; ""
// for anything but a regular file.
QString IdentityOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return QStringLiteral("%1:%2").arg(static_cast<qulonglong>(st.st_dev)).arg(static_cast<qulonglong>(st.st_ino));
}

// The existing tree's files as export compares them: each file read once
// and each parsed once, however many maps name it.
struct ExistingTree {
  std::map<QString, std::optional<QByteArray>> read;  // by identity
  std::shared_ptr<interop::TiledParseCache> parsed = std::make_shared<interop::TiledParseCache>();

  std::optional<QByteArray> file(const QString& path, QString& identity) {
    identity = IdentityOf(path);
    if (identity.isEmpty()) return ReadExisting(path);
    if (const auto it = read.find(identity); it != read.end()) return it->second;
    return read.emplace(identity, ReadExisting(path)).first->second;
  }
};

// Whether the map at `path` holds what the image holds for its level (an
// import of it would change nothing).
bool MapMatchesImage(const QByteArray& bytes, const QString& path, const LevelData& level, ExistingTree& existing) {
  const interop::FileLoader loader = [&existing, folder = QFileInfo(path).path()](const QString& p, std::size_t) {
    interop::LoadedFile file;
    if (const std::optional<QByteArray> b = existing.file(Join(folder, p), file.identity)) {
      file.bytes = *b;
      file.ok = true;
    } else {
      file.error = QStringLiteral("cannot be read");
    }
    return file;
  };
  const interop::ImportResult imported =
      interop::ImportTiledMap(bytes, path, level.objects, loader, existing.parsed, IdentityOf(path));
  return imported.ok && imported.tiles == level.tiles && imported.objects == level.objects;
}

// Whether the graphics file `name` in `folder` holds what the image holds: an
// import of that file alone would write nothing.
bool GraphicsFileMatches(const QString& folder, const QString& name, const GameGraphics& current,
                         long long imageSize) {
  // Read to compare only: these files are about to be replaced.
  const interop::FolderReader disk = interop::FolderOnDisk(folder, kMaxGraphicsFile, false);
  const interop::FolderReader alone = [disk, name](const QString& relative) {
    const QString clean = QDir::cleanPath(relative);
    for (const char* own : interop::kGraphicsFileNames) {
      if (clean == QLatin1String(own) && clean != name) return interop::FolderEntry{};
    }
    return disk(relative);
  };
  const interop::GraphicsImport imported = interop::PlanGraphicsImport(current, alone, folder, imageSize);
  return imported.ok && imported.filesRead.size() == 1 && imported.plan.writes.empty();
}

}  // namespace

// --- export ----------------------------------------------------------------

int ExportGameTree(const QString& imagePath, const std::vector<int>& levels, const QString& folder, bool force) {
  ImageFile image(imagePath);
  // Each map says where it comes from, as a one-level export's does.
  const std::optional<std::uint32_t> levelsFreeCrc = interop::ImageCrcWithoutLevels(image.rom());
  std::vector<LevelData> data;
  for (const int level : levels) {
    LevelData l;
    l.level = level;
    l.imageCrc = levelsFreeCrc;
    LoadLevel(image.rom(), level, l.tiles, l.objects);
    data.push_back(l);
  }
  const Canvases& g = image.graphics();
  const GameGraphics art = ReadGameGraphics(image.rom());
  GameInfo info;
  info.startingLevel = image.rom().ReadRomByte(kStartLevelOffset);
  // What could not be read would travel in the maps as zeros, and an import
  // would write them over the bytes the file really holds.
  image.FailOnReadErrors();
  const auto [size, crc] = OrFail(interop::SumOfImage(TreeImageOf(image), kMaxImageFileSize));
  info.imageSize = size;
  info.imageCrc = crc;

  // A map there that holds what the image does not is work not yet
  // imported: it is replaced only with --force.
  QStringList differing;
  ExistingTree existing;
  for (const LevelData& l : data) {
    const QString path = Join(folder, interop::LevelMapPath(l.level));
    if (!Exists(path)) continue;
    const std::optional<QByteArray> old = ReadExisting(path);
    if (old && (*old == interop::WriteTreeLevelMap(l) || MapMatchesImage(*old, path, l, existing))) continue;
    differing.append(path);
  }
  const QString artFolder = Join(folder, QString::fromLatin1(interop::kGraphicsFolder));
  const std::vector<interop::GraphicsFile> artFiles = interop::WriteGraphicsFiles(art);
  for (const interop::GraphicsFile& f : artFiles) {
    if (f.bytes.isEmpty()) Fail(QStringLiteral("%1: %2 could not be made").arg(artFolder, f.name));
    const QString path = Join(artFolder, f.name);
    if (!Exists(path)) continue;
    // Only a regular file is read again to compare; a link in its place is
    // replaced only with --force.
    const std::optional<QByteArray> old = ReadExisting(path);
    if (old && (*old == f.bytes || GraphicsFileMatches(artFolder, f.name, art, size))) continue;
    differing.append(path);
  }
  if (!differing.isEmpty() && !force) {
    const qsizetype shown = std::min<qsizetype>(differing.size(), 10);
    QString list = differing.mid(0, shown).join(QStringLiteral(", "));
    if (differing.size() > shown) list += QStringLiteral(" and %1 more").arg(differing.size() - shown);
    Fail(QStringLiteral("%1 file%2 of the tree differ%3 from what %4 holds: %5. Import %6 first, or give --force to "
                        "replace %6; nothing was written")
             .arg(differing.size())
             .arg(differing.size() == 1 ? "" : "s")
             .arg(differing.size() == 1 ? "s" : "")
             .arg(imagePath, list, differing.size() == 1 ? "it" : "them"));
  }

  // The world keeps the levels a tree had and this export leaves alone, as
  // long as their maps are there.
  interop::World world = interop::GameWorld(data);
  if (const std::optional<QByteArray> old = ReadExisting(Join(folder, interop::kWorldFileName))) {
    try {
      for (const interop::World::Map& m : interop::ReadWorld(*old).maps) {
        const std::optional<int> level = interop::LevelOfMapFile(m.fileName);
        if (!level || std::find(levels.begin(), levels.end(), *level) != levels.end()) continue;
        if (Join(folder, m.fileName) != Join(folder, interop::LevelMapPath(*level))) continue;
        if (!Exists(Join(folder, interop::LevelMapPath(*level)))) continue;
        world.maps.push_back(interop::WorldEntry(*level, m.width, m.height));
      }
    } catch (const interop::FileError&) {
      // Not a world we can read: it is replaced by the one of this export.
    }
    std::sort(world.maps.begin(), world.maps.end(),
              [](const interop::World::Map& a, const interop::World::Map& b) { return a.fileName < b.fileName; });
  }

  const std::vector<interop::TreeFile> files = interop::GameTreeFiles(data, world, info, g.PicTiles, g.PicSprites);
  if (files.empty()) Fail(QStringLiteral("%1: the tileset pictures could not be encoded").arg(folder));
  std::vector<OutputFile> outputs;
  // As Join writes the tree's paths, so that each begins with it.
  const QString treeFolder = QDir::cleanPath(folder);
  int replaced = 0;
  for (const interop::TreeFile& f : files) {
    const QString path = Join(folder, f.path);
    replaced += Exists(path);
    // Every map that is there was checked above; the rest are made from the
    // image each time.
    outputs.push_back({path, f.bytes, OutputKind::Derived, treeFolder});
  }
  // The sheet first, so that the map of the map tiles never shows a sheet
  // that is not there.
  for (const interop::GraphicsFile& f : artFiles) {
    const QString path = Join(artFolder, f.name);
    replaced += Exists(path);
    outputs.push_back({path, f.bytes, OutputKind::Derived, treeFolder});
  }
  // The tree's folders that are missing; a name there that is not a folder
  // is left for the writer to refuse.
  MakeFolder(folder, false);
  MakeFolder(artFolder, false);
  MakeFolder(Join(folder, interop::kLevelFolder), false);
  MakeFolder(Join(folder, QString::fromLatin1(interop::kTilesetFolder)), false);
  WriteFilesWhole(outputs, force);

  Print(QStringLiteral("%1: levels %2 exported as a Tiled project: %3 files written, %4 of them replaced; nothing "
                       "else in the folder was touched\n")
            .arg(folder, interop::LevelListText(levels))
            .arg(outputs.size())
            .arg(replaced));
  return kExitOk;
}

// --- reading a tree --------------------------------------------------------

bool IsGameTreePath(const QString& path) { return interop::IsGameTreePath(path, CommandTreeDisk{}); }

interop::LoadedTree LoadTree(const QString& path) {
  return OrFail(interop::LoadGameTree(path, std::make_shared<CommandTreeDisk>(TreeFolderOf(path)), Warn));
}

interop::PlannedTree PlanTree(ImageFile& image, const interop::LoadedTree& tree) {
  return OrFail(interop::PlanTree(TreeImageOf(image), tree, CommandTreeDisk(tree.folder), Warn));
}

// --- import ----------------------------------------------------------------

int ImportGameTree(const QString& imagePath, const QString& treePath, bool dryRun, bool json, WriteOptions options) {
  const interop::LoadedTree tree = LoadTree(treePath);
  ImageFile image(imagePath, dryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite, options);
  const auto [plan, art] = PlanTree(image, tree);

  if (dryRun) {
    ImageDiff diff = interop::PlanAsDiff(plan, image.size());
    interop::AddGraphicsToDiff(diff, art, kListedRanges);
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
  if (plan.empty() && image.rom().isReadOnly()) {
    Fail(QStringLiteral("%1: the image can only be read here (no permission to write it); nothing was written")
             .arg(imagePath));
  }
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
      if (artWritten.syncFailed) {
        Fail(QStringLiteral("%1: the graphics may not have been saved: all %2 bytes were written, but the system could "
                            "not confirm that they reached the disk (%3).%4")
                 .arg(imagePath)
                 .arg(artWrites.size())
                 .arg(reason, levels));
      }
      Fail(QStringLiteral("%1: writing the graphics byte at offset 0x%2 failed (%3) after %4 of %5 bytes.%6")
               .arg(imagePath, QString::number(artWritten.failedOffset, 16).toUpper(), reason)
               .arg(artWritten.written)
               .arg(artWrites.size())
               .arg(levels));
    }
  }
  std::map<int, QString> names;
  for (const TreeMap& m : tree.maps) names.emplace(m.level, m.name);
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
  Print(text);
  return kExitOk;
}

}  // namespace trinket::cli
