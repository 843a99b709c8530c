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
#include <zlib.h>

#include "cli/diff_format.h"
#include "graphics/game_graphics.h"
#include "interop/project/game_project.h"
#include "interop/shown_text.h"
#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_reader.h"
#include "rom/number_text.h"

namespace trinket::cli {

namespace {

using interop::GameInfo;
using interop::LevelData;
using interop::TreeMap;

// A map, a tileset or the world is a few kilobytes; the whole tree of 64
// levels well under a megabyte. Far larger is not one.
constexpr std::size_t kMaxTreeFile = interop::kMaxImportBytes;
constexpr std::size_t kMaxTreeBytes = std::size_t{64} << 20;
// As 'trinket-cli graphics' reads them: the three files are a few hundred
// kilobytes at most.
constexpr qint64 kMaxGraphicsFile = qint64{16} << 20;
constexpr const char* kGraphicsFileNames[] = {interop::kPatternsFileName, interop::kMapTilesFileName,
                                              interop::kMapTilesJsonFileName, interop::kSpritesFileName};

QString Join(const QString& folder, const QString& relative) {
  if (QDir::isAbsolutePath(relative)) return QDir::cleanPath(relative);
  return QDir::cleanPath(folder.isEmpty() ? relative : folder + '/' + relative);
}

// The size and CRC32 of the whole image, read in blocks.
std::pair<long long, std::uint32_t> SizeAndCrc(ImageFile& image) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::vector<std::uint8_t> block(std::size_t{1} << 16);
  long long size = 0;
  for (;;) {
    const std::size_t n = image.rom().ReadRomBlock(static_cast<RomOffset>(size), block.data(), block.size());
    if (n == 0) break;
    crc = ::crc32(crc, block.data(), static_cast<uInt>(n));
    size += static_cast<long long>(n);
    if (size >= kMaxImageFileSize) break;
  }
  image.FailOnReadErrors();
  return {size, static_cast<std::uint32_t>(crc)};
}

QString CrcText(std::uint32_t crc) { return QString::fromStdString(HexDigits(crc, 8)); }

// The files of a tree as one import reads them: each from disk once, held
// as an input, all of them within one budget.
class TreeReader {
 public:
  QByteArray read(const QString& path, const QString& role) {
    // A FIFO or a device would hold the command up, or never end.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
      Fail(QStringLiteral("%1: not a regular file").arg(path));
    }
    const QString key = QFileInfo(path).canonicalFilePath();
    if (!key.isEmpty()) {
      if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    }
    if (total_ >= kMaxTreeBytes) {
      Fail(QStringLiteral("%1: the tree's files hold more than %2 MiB together; a game's tree is far smaller")
               .arg(path)
               .arg(kMaxTreeBytes >> 20));
    }
    QByteArray bytes = ReadFileWhole(path, std::min(kMaxTreeFile, kMaxTreeBytes - total_), role);
    total_ += static_cast<std::size_t>(bytes.size());
    if (!key.isEmpty()) cache_.emplace(key, bytes);
    return bytes;
  }

  // The files a map names, relative to its folder; what cannot be read is
  // the map's refusal, not the command's.
  interop::FileLoader loaderBeside(const QString& mapPath) {
    const QString folder = QFileInfo(mapPath).path();
    return [this, folder](const QString& path, std::size_t limit) {
      interop::LoadedFile file;
      const QString full = Join(folder, path);
      const QFileInfo info(full);
      if (!info.exists()) {
        file.error = QStringLiteral("no such file (looked for %1)").arg(interop::ShownText(full, 200));
        return file;
      }
      if (!info.isFile()) {
        file.error = QStringLiteral("not a regular file");
        return file;
      }
      try {
        file.bytes = read(full, QStringLiteral("a file of the tree"));
        if (static_cast<std::size_t>(file.bytes.size()) > limit) {
          file.error = QStringLiteral("more than the import of one map may read (%1 MiB)").arg(limit >> 20);
          return file;
        }
        file.identity = info.canonicalFilePath();
        file.ok = true;
      } catch (const CommandError& e) {
        file.error = e.message;
      }
      return file;
    };
  }

 private:
  std::map<QString, QByteArray> cache_;
  std::size_t total_ = 0;
};

// One reader per command, alive while its loaders may be called.
TreeReader& Reader() {
  static TreeReader reader;
  return reader;
}

}  // namespace

void ForgetTreeFiles() {
  Reader() = TreeReader();
  ReleaseInputs();
}

namespace {

// A file the command may replace, read without following a link and without
// holding it as an input; none when it is not a regular file or too large.
std::optional<QByteArray> ReadExisting(const QString& path) {
  int fd;
  do {
    fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<QByteArray> result;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kMaxTreeFile)) {
    QByteArray bytes(static_cast<qsizetype>(st.st_size), '\0');
    qsizetype got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    if (got == bytes.size()) result = bytes;
  }
  ::close(fd);
  return result;
}

bool Exists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Makes the tree's folders that are missing; a name there that is not a
// folder is left for the writer to refuse.
void MakeFolder(const QString& path) {
  if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST) {
    Fail(QStringLiteral("%1: the folder cannot be made: %2")
             .arg(path, QString::fromLocal8Bit(std::strerror(errno)).toLower()));
  }
}

// Whether the map at `path` holds what the image holds for its level (an
// import of it would change nothing).
bool MapMatchesImage(const QByteArray& bytes, const QString& path, const LevelData& level) {
  const interop::ImportResult imported =
      interop::ImportTiledMap(bytes, path, level.objects, [folder = QFileInfo(path).path()](const QString& p, std::size_t) {
        interop::LoadedFile file;
        if (const std::optional<QByteArray> b = ReadExisting(Join(folder, p))) {
          file.bytes = *b;
          file.ok = true;
        } else {
          file.error = QStringLiteral("cannot be read");
        }
        return file;
      });
  return imported.ok && imported.tiles == level.tiles && imported.objects == level.objects;
}

// Whether the graphics file `name` in `folder` holds what the image holds: an
// import of that file alone would write nothing.
bool GraphicsFileMatches(const QString& folder, const QString& name, const GameGraphics& current,
                         long long imageSize) {
  const interop::FolderReader disk = interop::FolderOnDisk(folder, kMaxGraphicsFile);
  const interop::FolderReader alone = [disk, name](const QString& relative) {
    const QString clean = QDir::cleanPath(relative);
    for (const char* own : kGraphicsFileNames) {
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
  std::vector<LevelData> data;
  for (const int level : levels) {
    LevelData l;
    l.level = level;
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
  const auto [size, crc] = SizeAndCrc(image);
  info.imageSize = size;
  info.imageCrc = crc;

  // A map there that holds what the image does not is work not yet
  // imported: it is replaced only with --force.
  QStringList differing;
  for (const LevelData& l : data) {
    const QString path = Join(folder, interop::LevelMapPath(l.level));
    if (!Exists(path)) continue;
    const std::optional<QByteArray> old = ReadExisting(path);
    if (old && (*old == interop::WriteTreeLevelMap(l) || MapMatchesImage(*old, path, l))) continue;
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
  int replaced = 0;
  for (const interop::TreeFile& f : files) {
    const QString path = Join(folder, f.path);
    replaced += Exists(path);
    // Every map that is there was checked above; the rest are made from the
    // image each time.
    outputs.push_back({path, f.bytes, OutputKind::Derived});
  }
  // The sheet first, so that the map of the map tiles never shows a sheet
  // that is not there.
  for (const interop::GraphicsFile& f : artFiles) {
    const QString path = Join(artFolder, f.name);
    replaced += Exists(path);
    outputs.push_back({path, f.bytes, OutputKind::Derived});
  }
  MakeFolder(folder);
  MakeFolder(artFolder);
  MakeFolder(Join(folder, interop::kLevelFolder));
  MakeFolder(Join(folder, QString::fromLatin1(interop::kTilesetFolder)));
  WriteFilesWhole(outputs, force);

  Print(QStringLiteral("%1: levels %2 exported as a Tiled project: %3 files written, %4 of them replaced; nothing "
                       "else in the folder was touched\n")
            .arg(folder, interop::LevelListText(levels))
            .arg(outputs.size())
            .arg(replaced));
  return kExitOk;
}

// --- reading a tree --------------------------------------------------------

bool IsGameTreePath(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("tiled-project") || suffix == QLatin1String("world")) return true;
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

LoadedTree LoadGameTree(const QString& path) {
  LoadedTree tree;
  QString worldPath;
  if (QFileInfo(path).suffix().toLower() == QLatin1String("world")) {
    worldPath = path;
    tree.folder = QFileInfo(path).path();
  } else {
    tree.folder = QFileInfo(path).suffix().toLower() == QLatin1String("tiled-project") ? QFileInfo(path).path() : path;
    worldPath = Join(tree.folder, interop::kWorldFileName);
    if (!Exists(worldPath)) {
      Fail(QStringLiteral("%1: no %2 there: not a tree made by 'trinket-cli export --level all'")
               .arg(tree.folder, interop::kWorldFileName));
    }
  }
  TreeReader& reader = Reader();
  interop::World world;
  try {
    world = interop::ReadWorld(reader.read(worldPath, QStringLiteral("the world")));
  } catch (const interop::FileError& e) {
    Fail(QStringLiteral("%1: %2").arg(worldPath, e.message));
  }
  const QString worldFolder = QFileInfo(worldPath).path();
  tree.ownFiles.append(worldPath);

  for (const interop::WorldLevel& entry : interop::LevelsOfWorld(world, worldPath, tree.refusals)) {
    const QString mapPath = Join(worldFolder, entry.fileName);
    if (!Exists(mapPath)) {
      Warn(QStringLiteral("%1: the world names %2, which is not there: level %3 is left as it is")
               .arg(worldPath, mapPath)
               .arg(entry.level + 1));
      continue;
    }
    tree.ownFiles.append(mapPath);
    tree.maps.push_back({entry.level, mapPath, reader.read(mapPath, QStringLiteral("a map of the tree")),
                         reader.loaderBeside(mapPath)});
  }

  const QString gamePath = Join(tree.folder, interop::kGameFileName);
  if (Exists(gamePath)) {
    tree.ownFiles.append(gamePath);
    try {
      tree.info = interop::ReadGameInfo(reader.read(gamePath, QStringLiteral("the game file")));
    } catch (const interop::FileError& e) {
      Fail(QStringLiteral("%1: %2").arg(gamePath, e.message));
    }
  } else {
    Warn(QStringLiteral("%1 is not there: the starting level is left as it is").arg(gamePath));
  }
  for (const QString& own : {QString::fromLatin1(interop::kProjectFileName), QStringLiteral("tilesets/tiles.tsx"),
                             QStringLiteral("tilesets/tiles.png"), QStringLiteral("tilesets/sprites-16x24.tsx"),
                             QStringLiteral("tilesets/sprites-16x24.png"), QStringLiteral("tilesets/sprites-16x16.tsx"),
                             QStringLiteral("tilesets/sprites-16x16.png")}) {
    if (Exists(Join(tree.folder, own))) tree.ownFiles.append(Join(tree.folder, own));
  }
  for (const char* own : kGraphicsFileNames) {
    const QString path = Join(Join(tree.folder, QString::fromLatin1(interop::kGraphicsFolder)), QLatin1String(own));
    if (Exists(path)) tree.ownFiles.append(path);
  }
  return tree;
}

TreeGraphics PlanTreeGraphics(ImageFile& image, const QString& treeFolder, const interop::GameImportPlan& levels) {
  TreeGraphics g;
  g.folder = Join(treeFolder, QString::fromLatin1(interop::kGraphicsFolder));
  g.imported.ok = true;
  struct stat st {};
  if (::stat(QFile::encodeName(g.folder).constData(), &st) != 0) {
    if (errno == ENOENT) return g;
    Fail(QStringLiteral("%1: %2; nothing was written")
             .arg(g.folder, QString::fromLocal8Bit(std::strerror(errno)).toLower()));
  }
  if (!S_ISDIR(st.st_mode)) Fail(QStringLiteral("%1: not a folder; nothing was written").arg(g.folder));
  const GameGraphics current = ReadGameGraphics(image.rom());
  g.spriteTableEnd = SpriteTableEnd(image.rom());
  // What could not be read would be taken for zeros and compared, and
  // written, against them.
  image.FailOnReadErrors();
  g.imported = interop::PlanGraphicsImport(current, interop::FolderOnDisk(g.folder, kMaxGraphicsFile), g.folder,
                                           image.size());
  if (!g.imported.ok) Fail(g.imported.refusal + QStringLiteral("; nothing was written"));
  // In an odd image the tables may reach into a level's slot: one byte
  // given two values is no import.
  for (const ByteWrite& w : g.imported.plan.writes) {
    bool clash = levels.startingLevel && w.offset == kStartLevelOffset;
    for (const interop::GameImportPlan::Level& l : levels.changed) {
      clash = clash || (w.offset >= TileMapOffset(l.level) && w.offset < TileMapOffset(l.level) + l.tiles.size()) ||
              (w.offset >= ObjectRecordOffset(l.level) && w.offset < ObjectRecordOffset(l.level) + l.objects.size());
    }
    if (clash) {
      Fail(QStringLiteral("%1: the byte at offset 0x%2 is changed both by a map of the tree and by the graphics; "
                          "nothing was written")
               .arg(g.folder, QString::number(w.offset, 16).toUpper()));
    }
  }
  return g;
}

void AddGraphicsToDiff(ImageDiff& diff, const TreeGraphics& graphics) {
  std::map<std::string, RomOffset> ends;  // one past each region's last range
  for (const ByteWrite& w : graphics.imported.plan.writes) {
    const std::string region = RegionOf(w.offset, graphics.spriteTableEnd);
    auto it = std::find_if(diff.regions.begin(), diff.regions.end(),
                           [&](const RegionChanges& r) { return r.region == region; });
    if (it == diff.regions.end()) {
      diff.regions.push_back({region, {}, 0, 0});
      it = diff.regions.end() - 1;
    }
    ++it->byteCount;
    if (const auto end = ends.find(region); end != ends.end() && end->second == w.offset) {
      ++end->second;
      if (!it->ranges.empty() && it->ranges.back().first + it->ranges.back().count == w.offset) ++it->ranges.back().count;
      continue;
    }
    ++it->rangeCount;
    ends[region] = w.offset + 1;
    if (it->ranges.size() < kListedRanges) it->ranges.push_back({w.offset, 1, w.was, w.value});
  }
  static const char* const kOrder[] = {"starting level", "graphics", "metatiles", "sprite table", "other"};
  const auto rank = [](const RegionChanges& r) {
    return std::find_if(std::begin(kOrder), std::end(kOrder), [&](const char* n) { return r.region == n; }) -
           std::begin(kOrder);
  };
  std::stable_sort(diff.regions.begin(), diff.regions.end(),
                   [&](const RegionChanges& a, const RegionChanges& b) { return rank(a) < rank(b); });
}

void WarnIfOtherImage(ImageFile& image, const LoadedTree& tree) {
  if (!tree.info.imageCrc && !tree.info.imageSize) return;
  const auto [size, crc] = SizeAndCrc(image);
  if (tree.info.imageCrc.value_or(crc) == crc && tree.info.imageSize.value_or(size) == size) return;
  Warn(QStringLiteral("%1 was exported from another image (%2 bytes, CRC32 %3; %4 is %5 bytes, CRC32 %6): its maps "
                      "are compared with this one's levels")
           .arg(tree.folder)
           .arg(tree.info.imageSize.value_or(0))
           .arg(tree.info.imageCrc ? CrcText(*tree.info.imageCrc) : QStringLiteral("unknown"))
           .arg(image.path())
           .arg(size)
           .arg(CrcText(crc)));
}

void FailOnRefusals(const QStringList& refusals, std::size_t mapCount) {
  if (refusals.isEmpty()) return;
  Fail(refusals.join(QStringLiteral("\ntrinket-cli: ")) +
       QStringLiteral("\ntrinket-cli: %1 of the tree's %2 maps refused; nothing was written")
           .arg(refusals.size())
           .arg(mapCount));
}

PlannedTree PlanTree(ImageFile& image, const LoadedTree& tree) {
  FailOnRefusals(tree.refusals, tree.maps.size() + static_cast<std::size_t>(tree.refusals.size()));
  PlannedTree planned;
  planned.plan = interop::PlanGameImport(image.rom(), tree.maps, tree.info);
  // A level that could not be read whole would be compared, and written,
  // against zeros.
  image.FailOnReadErrors();
  FailOnRefusals(planned.plan.refusals, tree.maps.size());
  planned.art = PlanTreeGraphics(image, tree.folder, planned.plan);
  WarnIfOtherImage(image, tree);
  for (const QString& w : planned.plan.warnings) Warn(w);
  return planned;
}

// --- import ----------------------------------------------------------------

int ImportGameTree(const QString& imagePath, const QString& treePath, bool dryRun, bool json, WriteOptions options) {
  LoadedTree tree = LoadGameTree(treePath);
  ImageFile image(imagePath, dryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite, options);
  const auto [plan, art] = PlanTree(image, tree);

  if (dryRun) {
    ImageDiff diff = interop::PlanAsDiff(plan, image.size());
    AddGraphicsToDiff(diff, art);
    if (json) {
      PrintBytes(QJsonDocument(ImageDiffJson(diff)).toJson(QJsonDocument::Compact) + "\n");
    } else {
      Print(ImageDiffText(diff));
    }
    return kExitOk;
  }
  const std::vector<ByteWrite>& artWrites = art.imported.plan.writes;
  if (plan.empty() && !art.any()) {
    Print(QStringLiteral("%1: every level of %2 is as the image holds it%3: nothing was written\n")
              .arg(imagePath, tree.folder,
                   art.imported.filesRead.isEmpty() ? QString() : QStringLiteral(", and its graphics")));
    return kExitOk;
  }
  if (plan.empty() && image.rom().isReadOnly()) {
    Fail(QStringLiteral("%1: the image can only be read here (no permission to write it); nothing was written")
             .arg(imagePath));
  }
  const interop::GameWriteResult written = interop::WriteGameImport(image.rom(), plan);
  if (!written.ok) {
    Fail(QStringLiteral("%1: %2%3")
             .arg(imagePath, written.message, art.any() ? QStringLiteral(" The graphics were not written.") : QString()));
  }
  if (art.any()) {
    const GraphicsWriteResult artWritten = WriteGraphicsBytes(image.rom(), artWrites);
    if (!artWritten) {
      const QString reason = QString::fromLocal8Bit(image.rom().lastErrorText().c_str());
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
  QString text;
  for (const interop::GameImportPlan::Level& l : plan.changed) {
    text += QStringLiteral("%1: saved into level %2 (%3 cell%4, %5 record byte%6 changed)\n")
                .arg(names[l.level])
                .arg(l.level + 1)
                .arg(l.changes.cells.size())
                .arg(l.changes.cells.size() == 1 ? "" : "s")
                .arg(l.changes.record.size())
                .arg(l.changes.record.size() == 1 ? "" : "s");
  }
  if (plan.startingLevel) {
    text += QStringLiteral("starting level: %1 -> %2\n").arg(plan.startingLevel->first).arg(plan.startingLevel->second);
  }
  if (art.any()) {
    text += QStringLiteral("%1: %2 graphics byte%3 saved (patterns %4, map tiles %5, sprite records %6)\n")
                .arg(art.folder)
                .arg(artWrites.size())
                .arg(artWrites.size() == 1 ? "" : "s")
                .arg(art.imported.plan.patterns.size())
                .arg(art.imported.plan.metatiles.size())
                .arg(art.imported.plan.sprites.size());
  }
  text += QStringLiteral("%1: %2 level%3 saved, %4 unchanged\n")
              .arg(imagePath)
              .arg(plan.changed.size())
              .arg(plan.changed.size() == 1 ? "" : "s")
              .arg(plan.unchanged);
  Print(text);
  return kExitOk;
}

}  // namespace trinket::cli
