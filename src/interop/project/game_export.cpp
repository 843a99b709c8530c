// The project tree planned from the image and written.
#include "interop/project/game_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "files/file_reader.h"
#include "files/safe_writer.h"
#include "graphics/game_graphics.h"
#include "interop/project/game_project.h"
#include "interop/project/graphics_files.h"
#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_map.h"
#include "interop/tiled/tiled_reader.h"
#include "rom/level_records.h"

namespace trinket::interop {

namespace {

Failure Refusal(const QString& message) { return Failure::Because({}, message.toStdString()); }

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A file the export may replace, read without following a link and without
// holding it as an input; none when it is not a regular file or too large.
std::optional<QByteArray> ReadExisting(const QString& path) {
  files::ReadOptions options;
  options.hold = false;
  options.followLinks = false;
  const Result<std::string> bytes = files::ReadFile(Native(path), kMaxTreeFile, {}, options);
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

// The existing tree's files as the export compares them: each file read
// once and each parsed once, however many maps name it.
struct ExistingTree {
  std::map<QString, std::optional<QByteArray>> read;  // by identity
  std::shared_ptr<TiledParseCache> parsed = std::make_shared<TiledParseCache>();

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
  const FileLoader loader = [&existing, folder = QFileInfo(path).path()](const QString& p,
                                                                          std::size_t) -> Result<LoadedFile> {
    LoadedFile file;
    const std::optional<QByteArray> b = existing.file(TreePath(folder, p), file.identity);
    if (!b) return NotLoaded(QStringLiteral("cannot be read"));
    file.bytes = *b;
    return file;
  };
  const Result<ImportedLevel> imported =
      ImportTiledMap(bytes, path, level.objects, loader, existing.parsed, IdentityOf(path));
  return imported && imported.value().tiles == level.tiles && imported.value().objects == level.objects;
}

// Whether the graphics file `name` in `folder` holds what the image holds: an
// import of that file alone would write nothing.
bool GraphicsFileMatches(const QString& folder, const QString& name, const GameGraphics& current,
                         long long imageSize) {
  // Read to compare only: these files are about to be replaced.
  const FolderReader disk = FolderOnDisk(folder, kMaxGraphicsFile, false);
  const FolderReader alone = [disk, name](const QString& relative) {
    const QString clean = QDir::cleanPath(relative);
    for (const char* own : kGraphicsFileNames) {
      if (clean == QLatin1String(own) && clean != name) return FolderEntry{};
    }
    return disk(relative);
  };
  const Result<GraphicsImport> imported = PlanGraphicsImport(current, alone, folder, imageSize);
  return imported && imported.value().filesRead.size() == 1 && imported.value().plan.writes.empty();
}

// The levels a world there has and this export leaves alone, as long as
// their maps are there, added to `world`; a world that cannot be read is
// replaced by the export's own.
void KeepOtherLevels(World& world, const QString& folder, const std::vector<int>& levels) {
  const std::optional<QByteArray> old = ReadExisting(TreePath(folder, kWorldFileName));
  if (!old) return;
  try {
    for (const World::Map& m : ReadWorld(*old).maps) {
      const std::optional<int> level = LevelOfMapFile(m.fileName);
      if (!level || std::find(levels.begin(), levels.end(), *level) != levels.end()) continue;
      if (TreePath(folder, m.fileName) != TreePath(folder, LevelMapPath(*level))) continue;
      if (!Exists(TreePath(folder, LevelMapPath(*level)))) continue;
      world.maps.push_back(WorldEntry(*level, m.width, m.height));
    }
  } catch (const FileError&) {
    // Not a world we can read: it is replaced by the one of this export.
  }
  std::sort(world.maps.begin(), world.maps.end(),
            [](const World::Map& a, const World::Map& b) { return a.fileName < b.fileName; });
}

}  // namespace

Result<TreeExport> PlanTreeExport(const TreeImage& image, const Canvases& graphics, const std::vector<int>& levels,
                                  const QString& folder, bool force) {
  // Each map says where it comes from, as a one-level export's does.
  const std::optional<std::uint32_t> levelsFreeCrc = ImageCrcWithoutLevels(image.rom);
  std::vector<LevelData> data;
  for (const int level : levels) {
    LevelData l;
    l.level = level;
    l.imageCrc = levelsFreeCrc;
    LoadLevel(image.rom, level, l.tiles, l.objects);
    data.push_back(l);
  }
  const GameGraphics art = ReadGameGraphics(image.rom);
  GameInfo info;
  info.startingLevel = image.rom.ReadRomByte(kStartLevelOffset);
  // What could not be read would travel in the maps as zeros, and an import
  // would write them over the bytes the file really holds.
  if (Status reads = ReadErrorsOf(image.rom, image.name); !reads) return reads.error();
  const Result<ImageSum> sum = SumOfImage(image, image.readLimit);
  if (!sum) return sum.error();
  info.imageSize = sum.value().size;
  info.imageCrc = sum.value().crc;

  // A map there that holds what the image does not is work not yet
  // imported: it is replaced only with force.
  QStringList differing;
  ExistingTree existing;
  for (const LevelData& l : data) {
    const QString path = TreePath(folder, LevelMapPath(l.level));
    if (!Exists(path)) continue;
    const std::optional<QByteArray> old = ReadExisting(path);
    if (old && (*old == WriteTreeLevelMap(l) || MapMatchesImage(*old, path, l, existing))) continue;
    differing.append(path);
  }
  const QString artFolder = TreePath(folder, QString::fromLatin1(kGraphicsFolder));
  const std::vector<GraphicsFile> artFiles = WriteGraphicsFiles(art);
  for (const GraphicsFile& f : artFiles) {
    if (f.bytes.isEmpty()) return Refusal(QStringLiteral("%1: %2 could not be made").arg(artFolder, f.name));
    const QString path = TreePath(artFolder, f.name);
    if (!Exists(path)) continue;
    // Only a regular file is read again to compare; a link in its place is
    // replaced only with force.
    const std::optional<QByteArray> old = ReadExisting(path);
    if (old && (*old == f.bytes || GraphicsFileMatches(artFolder, f.name, art, sum.value().size))) continue;
    differing.append(path);
  }
  if (!differing.isEmpty() && !force) {
    const qsizetype shown = std::min<qsizetype>(differing.size(), 10);
    QString list = differing.mid(0, shown).join(QStringLiteral(", "));
    if (differing.size() > shown) list += QStringLiteral(" and %1 more").arg(differing.size() - shown);
    return Refusal(QStringLiteral("%1 file%2 of the tree differ%3 from what %4 holds: %5. Import %6 first, or give "
                                  "--force to replace %6; nothing was written")
                       .arg(differing.size())
                       .arg(differing.size() == 1 ? "" : "s")
                       .arg(differing.size() == 1 ? "s" : "")
                       .arg(image.name, list, differing.size() == 1 ? "it" : "them"));
  }

  World world = GameWorld(data);
  KeepOtherLevels(world, folder, levels);

  const std::vector<TreeFile> files = GameTreeFiles(data, world, info, graphics.PicTiles, graphics.PicSprites);
  if (files.empty()) return Refusal(QStringLiteral("%1: the tileset pictures could not be encoded").arg(folder));
  TreeExport tree;
  tree.folder = folder;
  for (const TreeFile& f : files) {
    // Every map that is there was checked above; the rest are made from the
    // image each time.
    tree.files.push_back({TreePath(folder, f.path), f.bytes});
  }
  // The sheet first, so that the map of the map tiles never shows a sheet
  // that is not there.
  for (const GraphicsFile& f : artFiles) tree.files.push_back({TreePath(artFolder, f.name), f.bytes});
  for (const TreeExport::File& f : tree.files) tree.replaced += Exists(f.path);
  tree.folders = {folder, artFolder, TreePath(folder, kLevelFolder), TreePath(folder, QString::fromLatin1(kTilesetFolder))};
  return tree;
}

Status WriteTreeExport(const TreeExport& tree, bool force) {
  // The tree's folders that are missing; a name there that is not a folder
  // is left for the writer to refuse.
  for (const QString& folder : tree.folders) {
    if (Status made = files::MakeFolder(Native(folder), false); !made) return made;
  }
  // As TreePath writes the tree's paths, so that each begins with it.
  const std::string treeFolder = Native(QDir::cleanPath(tree.folder));
  std::vector<files::Output> outputs;
  outputs.reserve(tree.files.size());
  for (const TreeExport::File& f : tree.files) {
    files::Output out{Native(f.path), std::string_view(f.bytes.constData(), static_cast<std::size_t>(f.bytes.size())),
                      files::OutputKind::Derived};
    out.tree = treeFolder;
    outputs.push_back(std::move(out));
  }
  files::WriteOptions options;
  options.force = force;
  return files::WriteOutputs(outputs, options);
}

}  // namespace trinket::interop
