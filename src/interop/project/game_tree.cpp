// The project tree read through its disk, and planned against an image.
#include "interop/project/game_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <zlib.h>

#include "graphics/game_graphics.h"
#include "interop/shown_text.h"
#include "interop/tiled/tiled_reader.h"
#include "level/level_check.h"
#include "rom/level_records.h"
#include "rom/number_text.h"

namespace trinket::interop {

namespace {

// Lowercased because callers put it after "name: " in the middle of a message.
QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)).toLower(); }

Failure Refusal(const QString& message) { return Failure::Because({}, message.toStdString()); }

QString CrcText(std::uint32_t crc) { return QString::fromStdString(HexDigits(crc, 8)); }

// The files of one tree as its load reads them: each once, all of them
// within one budget. The maps' loaders read through it later, while the
// tree is planned.
class TreeReader {
 public:
  explicit TreeReader(std::shared_ptr<TreeDisk> disk) : disk_(std::move(disk)) {}

  // The checks run in a fixed order: the kind of file, the cache, the budget, then the disk. Only
  // a successful read is cached and counted, so asking again for a file that failed goes back to
  // the disk.
  FolderEntry read(const QString& path, const QString& role) {
    FolderEntry failed;
    failed.state = FolderEntry::State::Failed;
    // A FIFO or a device would hold the command up, or never end.
    const TreeDisk::Look look = disk_->look(path);
    // An absent path or a failed look is let through, so that the disk's own read words that
    // failure with the path and the role.
    if (look.kind != TreeDisk::Look::Kind::Absent && look.kind != TreeDisk::Look::Kind::Failed &&
        look.kind != TreeDisk::Look::Kind::File) {
      failed.error = QStringLiteral("%1: not a regular file").arg(path);
      return failed;
    }
    // The key stands for the file and not its name, so two spellings of a path, or a link and its
    // target, share one cache entry and are charged to the budget once. With an empty key the file
    // is still read, but not cached.
    const QString key = disk_->identity(path);
    if (!key.isEmpty()) {
      // This must come before the budget check: a file already held costs nothing more and is
      // still given out once the budget is spent.
      if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    }
    if (total_ >= kMaxTreeBytes) {
      failed.error = QStringLiteral("%1: the tree's files hold more than %2 MiB together; a game's tree is far smaller")
                         .arg(path)
                         .arg(kMaxTreeBytes >> 20);
      return failed;
    }
    // The check above keeps the subtraction from wrapping below zero. With 63 MiB already read,
    // the next file may take at most 1 MiB, or kMaxTreeFile if that is less.
    FolderEntry entry = disk_->read(path, std::min(kMaxTreeFile, kMaxTreeBytes - total_), role);
    if (entry.state != FolderEntry::State::Read) return entry;
    total_ += static_cast<std::size_t>(entry.bytes.size());
    if (!key.isEmpty()) cache_.emplace(key, entry);
    return entry;
  }

  // The files a map names, relative to its folder; what cannot be read is
  // the map's refusal, not the command's.
  FileLoader loaderBeside(const std::shared_ptr<TreeReader>& self, const QString& mapPath) {
    const QString folder = QFileInfo(mapPath).path();
    return [self, folder](const QString& path, std::size_t limit) -> Result<LoadedFile> {
      const QString full = TreePath(folder, path);
      // Looking first gives a missing file a message with the full path that was tried, since the
      // map itself holds only a relative name.
      const TreeDisk::Look look = self->disk_->look(full);
      if (look.kind == TreeDisk::Look::Kind::Absent || look.kind == TreeDisk::Look::Kind::Failed) {
        return NotLoaded(QStringLiteral("no such file (looked for %1)").arg(ShownText(full, 200)));
      }
      if (look.kind != TreeDisk::Look::Kind::File) return NotLoaded(QStringLiteral("not a regular file"));
      const FolderEntry entry = self->read(full, QStringLiteral("a file of the tree"));
      if (entry.state != FolderEntry::State::Read) return NotLoaded(entry.error);
      // Checked against the caller's limit after the read, because the entry may come from the
      // cache, where it was read under the tree's own limits.
      if (static_cast<std::size_t>(entry.bytes.size()) > limit) {
        return NotLoaded(QStringLiteral("more than the import of one map may read (%1 MiB)").arg(limit >> 20));
      }
      return LoadedFile{entry.bytes, self->disk_->identity(full)};
    };
  }

  const TreeDisk& disk() const { return *disk_; }

 private:
  std::shared_ptr<TreeDisk> disk_;
  // Keyed by TreeDisk::identity, not by path.
  std::map<QString, FolderEntry> cache_;
  // Bytes of the successful reads so far, each cached file counted once.
  std::size_t total_ = 0;
};

// What makes two lines the same message: the text with every quoted name
// and every number left out.
QString KindOf(const QString& line) {
  static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|'[^']*'"));
  static const QRegularExpression digits(QStringLiteral("[0-9A-Fa-f]*[0-9][0-9A-Fa-f]*"));
  QString kind = line;
  kind.replace(quoted, QStringLiteral("\""));
  kind.replace(digits, QStringLiteral("#"));
  return kind;
}

}  // namespace

// Lines of one kind are brought together, so interleaved input comes out grouped. Five lines of
// one kind with `shown` 3 give the first three and then "… and 2 more like the above".
QStringList LimitRepeats(const QStringList& lines, int shown) {
  // The map iterates in the order of its keys, so the order in which kinds first came is kept
  // apart here.
  std::vector<QString> order;
  std::map<QString, QStringList> byKind;
  for (const QString& line : lines) {
    const QString kind = KindOf(line);
    auto [it, fresh] = byKind.try_emplace(kind);
    if (fresh) order.push_back(kind);
    it->second.append(line);
  }
  QStringList out;
  for (const QString& kind : order) {
    const QStringList& all = byKind[kind];
    out += all.mid(0, shown);
    if (all.size() > shown) out.append(QStringLiteral("… and %1 more like the above").arg(all.size() - shown));
  }
  return out;
}

ReadLimits WorldLimits() {
  ReadLimits limits;
  limits.maxWorldMaps = kMaxWorldEntries;
  // An entry is an object of five values (the name, x, y, width, height);
  // room for a few more keys each.
  limits.maxJsonValues = 16 * kMaxWorldEntries + 64;
  return limits;
}

// A link whose target is gone counts as Absent here, though exists() says a name is there. Errors
// other than ENOENT are Failed, so a folder that may not be searched is not mistaken for a missing
// file.
TreeDisk::Look TreeDisk::look(const QString& path) const {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    return {errno == ENOENT ? Look::Kind::Absent : Look::Kind::Failed, errno};
  }
  if (S_ISREG(st.st_mode)) return {Look::Kind::File, 0};
  if (S_ISDIR(st.st_mode)) return {Look::Kind::Folder, 0};
  return {Look::Kind::Other, 0};
}

// By lstat, so a dangling link counts as present. LoadGameTree then goes on to read it, instead of
// passing over it as a file that is not there.
bool TreeDisk::exists(const QString& path) const {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString TreeDisk::identity(const QString& path) const {
  // The file itself, by device and inode: one look, where resolving the
  // path's every part as text would ask the system about each of them.
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return QStringLiteral("%1:%2").arg(static_cast<qulonglong>(st.st_dev)).arg(static_cast<qulonglong>(st.st_ino));
}

FolderReader TreeDisk::folder(const QString& path, qint64 limit) const { return FolderOnDisk(path, limit); }

// Works on the text alone, without the disk: "tree/levels" and "../tilesets/a.tsx" give
// "tree/tilesets/a.tsx". An empty folder is handled apart, because a leading '/' would make the
// path absolute.
QString TreePath(const QString& folder, const QString& relative) {
  if (QDir::isAbsolutePath(relative)) return QDir::cleanPath(relative);
  return QDir::cleanPath(folder.isEmpty() ? relative : folder + '/' + relative);
}

bool IsGameTreePath(const QString& path, const TreeDisk& disk) {
  // The suffix decides before the disk is asked, so a .world that does not exist still counts as a
  // tree and gets its error from LoadGameTree.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("tiled-project") || suffix == QLatin1String("world")) return true;
  return disk.look(path).kind == TreeDisk::Look::Kind::Folder;
}

// A world, map or game.json that is there but cannot be read fails the load at once. A map or
// game.json that is missing gives a warning, and world entries that are refused are kept in the
// tree for PlanTree to fail on.
Result<LoadedTree> LoadGameTree(const QString& path, std::shared_ptr<TreeDisk> disk, const TreeWarn& warn) {
  LoadedTree tree;
  QString worldPath;
  if (QFileInfo(path).suffix().toLower() == QLatin1String("world")) {
    worldPath = path;
    // For a bare "my.world" this is ".", and TreePath then gives "game.json" for the game file
    // beside it.
    tree.folder = QFileInfo(path).path();
  } else {
    // A .tiled-project only points to its folder here; its contents are not read.
    tree.folder = QFileInfo(path).suffix().toLower() == QLatin1String("tiled-project") ? QFileInfo(path).path() : path;
    worldPath = TreePath(tree.folder, kWorldFileName);
    if (!disk->exists(worldPath)) {
      return Refusal(QStringLiteral("%1: no %2 there: not a tree made by 'trinket-cli export --level all'")
                         .arg(tree.folder, kWorldFileName));
    }
  }
  // `disk` is moved from here on, so later looks go through reader->disk().
  const auto reader = std::make_shared<TreeReader>(std::move(disk));
  // Held as shared_ptr<void>, because TreeReader is known only within this source file.
  tree.reader = reader;
  World world;
  const FolderEntry worldFile = reader->read(worldPath, QStringLiteral("the world"));
  if (worldFile.state != FolderEntry::State::Read) return Refusal(worldFile.error);
  // ReadWorld reports by throwing; the exception is turned into a Result here so that it does not
  // leave this function.
  try {
    world = ReadWorld(worldFile.bytes, WorldLimits());
  } catch (const FileError& e) {
    return Refusal(QStringLiteral("%1: %2").arg(worldPath, e.message));
  }
  const QString worldFolder = QFileInfo(worldPath).path();
  tree.ownFiles.append(worldPath);

  QStringList missing;
  QStringList refusals;
  // Entries that are refused go into `refusals` and the loop carries on, so the user sees them
  // together and not one per run.
  for (const WorldLevel& entry : LevelsOfWorld(world, worldPath, refusals)) {
    const QString mapPath = TreePath(worldFolder, entry.fileName);
    if (!reader->disk().exists(mapPath)) {
      // Levels count from 0 in the code and from 1 in messages: index 4 is shown as level 5.
      missing.append(QStringLiteral("%1: the world names %2, which is not there: level %3 is left as it is")
                         .arg(worldPath, mapPath)
                         .arg(entry.level + 1));
      continue;
    }
    tree.ownFiles.append(mapPath);
    const FolderEntry map = reader->read(mapPath, QStringLiteral("a map of the tree"));
    // Unlike a missing map, this ends the load: skipping it would leave the level out of the
    // import though its map is there.
    if (map.state != FolderEntry::State::Read) return Refusal(map.error);
    // The loader is kept with the map's bytes, so the files the map names are read while the tree
    // is planned, through the same cache and budget.
    tree.maps.push_back(
        {entry.level, mapPath, map.bytes, reader->loaderBeside(reader, mapPath), reader->disk().identity(mapPath)});
  }

  // A world of thousands of entries is a few lines of each message.
  tree.refusals = LimitRepeats(refusals);
  // The full count is kept because the list may have been shortened: ten refusals of one kind
  // become four lines.
  tree.refusalCount = refusals.size();
  for (const QString& line : LimitRepeats(missing)) warn(line);

  const QString gamePath = TreePath(tree.folder, kGameFileName);
  if (reader->disk().exists(gamePath)) {
    tree.ownFiles.append(gamePath);
    const FolderEntry game = reader->read(gamePath, QStringLiteral("the game file"));
    if (game.state != FolderEntry::State::Read) return Refusal(game.error);
    const Result<GameInfo> info = ReadGameInfo(game.bytes);
    if (!info) return Refusal(QStringLiteral("%1: %2").arg(gamePath, QString::fromStdString(info.error().message())));
    tree.info = info.value();
  } else {
    // `info` then stays empty, so no starting level is planned and WarnIfOtherImage has nothing to
    // compare.
    warn(QStringLiteral("%1 is not there: the starting level is left as it is").arg(gamePath));
  }
  for (const QString& own : SharedTreeFiles()) {
    if (reader->disk().exists(TreePath(tree.folder, own))) tree.ownFiles.append(TreePath(tree.folder, own));
  }
  // The art is only listed here. PlanTreeGraphics reads it later through TreeDisk::folder, outside
  // this reader's budget.
  const QString artFolder = TreePath(tree.folder, QString::fromLatin1(kGraphicsFolder));
  for (const char* own : kGraphicsFileNames) {
    const QString file = TreePath(artFolder, QLatin1String(own));
    if (reader->disk().exists(file)) tree.ownFiles.append(file);
  }
  return tree;
}

// Covers only the reads made before the call, so it belongs after the reads it is to vouch for and
// before their bytes are used.
Status ReadErrorsOf(const RomImage& rom, const QString& name) {
  if (rom.readErrors() == 0) return {};
  return Refusal(QStringLiteral("%1: %2 byte%3 could not be read: %4")
                     .arg(name)
                     .arg(rom.readErrors())
                     .arg(rom.readErrors() == 1 ? "" : "s")
                     .arg(ErrnoText(rom.lastReadError())));
}

Result<ImageSum> SumOfImage(const TreeImage& image, long long limit) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::vector<std::uint8_t> block(std::size_t{1} << 16);
  long long size = 0;
  for (;;) {
    const std::size_t n = image.rom.ReadRomBlock(static_cast<RomOffset>(size), block.data(), block.size());
    if (n == 0) break;
    // Each call carries on from the previous sum, so the result is that of one pass over all the
    // bytes without holding the whole image.
    crc = ::crc32(crc, block.data(), static_cast<uInt>(n));
    size += static_cast<long long>(n);
    if (size >= limit) break;
  }
  // Checked after the loop, because failed reads arrive as zeros and would have been summed like
  // any other bytes.
  if (const Status reads = ReadErrorsOf(image.rom, image.name); !reads) return reads.error();
  return ImageSum{size, static_cast<std::uint32_t>(crc)};
}

// `levels` must already be planned, since its changes are compared with every graphics write.
Result<TreeGraphics> PlanTreeGraphics(const TreeImage& image, const QString& treeFolder, const GameImportPlan& levels,
                                      const TreeDisk& disk) {
  TreeGraphics g;
  g.folder = TreePath(treeFolder, QString::fromLatin1(kGraphicsFolder));
  const TreeDisk::Look look = disk.look(g.folder);
  // A tree without art is no failure: the result has no writes and any() is false.
  if (look.kind == TreeDisk::Look::Kind::Absent) return g;
  if (look.kind == TreeDisk::Look::Kind::Failed) {
    return Refusal(QStringLiteral("%1: %2; nothing was written").arg(g.folder, ErrnoText(look.error)));
  }
  if (look.kind != TreeDisk::Look::Kind::Folder) {
    return Refusal(QStringLiteral("%1: not a folder; nothing was written").arg(g.folder));
  }
  const GameGraphics current = ReadGameGraphics(image.rom);
  g.spriteTableEnd = SpriteTableEnd(image.rom);
  // What could not be read would be taken for zeros and compared, and
  // written, against them.
  if (const Status reads = ReadErrorsOf(image.rom, image.name); !reads) return reads.error();
  Result<GraphicsImport> imported =
      PlanGraphicsImport(current, disk.folder(g.folder, kMaxGraphicsFile), g.folder, image.size);
  if (!imported) {
    return Refusal(QString::fromStdString(imported.error().message()) + QStringLiteral("; nothing was written"));
  }
  g.imported = std::move(imported).value();
  // In an odd image the tables may reach into a level's slot: one byte
  // given two values is no import.
  for (const ByteWrite& w : g.imported.plan.writes) {
    // Each changed level claims its whole tile map and its whole object record. The ranges leave
    // out their end: a start of 100 and a size of 10 cover offsets 100 to 109, and 110 is free.
    bool clash = levels.startingLevel && w.offset == kStartLevelOffset;
    for (const GameImportPlan::Level& l : levels.changed) {
      clash = clash || (w.offset >= TileMapOffset(l.level) && w.offset < TileMapOffset(l.level) + l.tiles.size()) ||
              (w.offset >= ObjectRecordOffset(l.level) && w.offset < ObjectRecordOffset(l.level) + l.objects.size());
    }
    if (clash) {
      return Refusal(QStringLiteral("%1: the byte at offset 0x%2 is changed both by a map of the tree and by the "
                                    "graphics; nothing was written")
                         .arg(g.folder, QString::number(w.offset, 16).toUpper()));
    }
  }
  return g;
}

// The counts are added as they stand. When `diff` holds the changes of the same plan's levels, no
// byte is counted twice, since PlanTreeGraphics has refused any byte that both would change.
void AddGraphicsToDiff(ImageDiff& diff, const TreeGraphics& graphics, std::size_t listed) {
  RegionGatherer gathered(listed);
  for (const ByteWrite& w : graphics.imported.plan.writes) {
    gathered.add(RegionOf(w.offset, graphics.spriteTableEnd), w.offset, w.was, w.value);
  }
  for (RegionChanges& r : gathered.regions()) {
    const auto same = std::find_if(diff.regions.begin(), diff.regions.end(),
                                   [&](const RegionChanges& d) { return d.region == r.region; });
    if (same == diff.regions.end()) {
      diff.regions.push_back(std::move(r));
      continue;
    }
    for (const ByteRange& range : r.ranges) {
      // Only the listed ranges are capped, not the counts below. With `listed` 3, two ranges here
      // and two from the graphics leave three listed and a rangeCount of four.
      if (same->ranges.size() < listed) same->ranges.push_back(range);
    }
    same->rangeCount += r.rangeCount;
    same->byteCount += r.byteCount;
  }
  // A region's place in kRegionNames. A name not found there ranks after all the others, and the
  // stable sort keeps such regions in the order they had.
  const auto rank = [](const RegionChanges& r) {
    return std::find(kRegionNames.begin(), kRegionNames.end(), std::string_view(r.region)) - kRegionNames.begin();
  };
  std::stable_sort(diff.regions.begin(), diff.regions.end(),
                   [&](const RegionChanges& a, const RegionChanges& b) { return rank(a) < rank(b); });
}

namespace {

// Every refusal, one to a line (`count` of them, some perhaps summed up
// already), and that nothing was written.
Status RefusalsOf(const QStringList& refusals, qsizetype count, std::size_t mapCount) {
  if (refusals.isEmpty()) return {};
  return Refusal(refusals.join(QStringLiteral("\ntrinket-cli: ")) +
                 QStringLiteral("\ntrinket-cli: %1 of the tree's %2 maps refused; nothing was written")
                     .arg(count)
                     .arg(mapCount));
}

// A warning when the tree was exported from another image than this one.
Status WarnIfOtherImage(const TreeImage& image, const LoadedTree& tree, const TreeWarn& warn) {
  // With nothing recorded to compare, the image is not read for a sum.
  if (!tree.info.imageCrc && !tree.info.imageSize) return {};
  const Result<ImageSum> sum = SumOfImage(image, image.readLimit);
  if (!sum) return sum.error();
  const auto [size, crc] = sum.value();
  // A value the tree does not record falls back to the image's own and so counts as equal; only a
  // recorded value that differs brings the warning.
  if (tree.info.imageCrc.value_or(crc) == crc && tree.info.imageSize.value_or(size) == size) return {};
  warn(QStringLiteral("%1 was exported from another image (%2 bytes, CRC32 %3; %4 is %5 bytes, CRC32 %6): its maps "
                      "are compared with this one's levels")
           .arg(tree.folder)
           .arg(tree.info.imageSize.value_or(0))
           .arg(tree.info.imageCrc ? CrcText(*tree.info.imageCrc) : QStringLiteral("unknown"))
           .arg(image.name)
           .arg(size)
           .arg(CrcText(crc)));
  return {};
}

}  // namespace

// The steps run from refusals to warnings: world entries, level maps, then graphics, which need
// the level plan to find clashes. No step writes, so a failure at any point leaves the image as it
// was.
Result<PlannedTree> PlanTree(const TreeImage& image, const LoadedTree& tree, const TreeDisk& disk,
                             const TreeWarn& warn) {
  // Refused entries never became maps, so they are added to the total: 62 maps and 2 refused
  // entries read "2 of the tree's 64 maps refused". Past this check none are left, and the next
  // one counts the maps alone.
  if (const Status s = RefusalsOf(tree.refusals, tree.refusalCount, tree.maps.size() + static_cast<std::size_t>(tree.refusalCount)); !s) {
    return s.error();
  }
  PlannedTree planned;
  planned.plan = PlanGameImport(image.rom, tree.maps, tree.info, image.name);
  // A level that could not be read whole would be compared, and written,
  // against zeros.
  if (const Status reads = ReadErrorsOf(image.rom, image.name); !reads) return reads.error();
  if (const Status s = RefusalsOf(planned.plan.refusals, planned.plan.refusals.size(), tree.maps.size()); !s) {
    return s.error();
  }
  Result<TreeGraphics> art = PlanTreeGraphics(image, tree.folder, planned.plan, disk);
  if (!art) return art.error();
  planned.art = std::move(art).value();
  if (const Status s = WarnIfOtherImage(image, tree, warn); !s) return s.error();
  // The starting-level byte as `check` would find it, when the tree
  // changes it to a byte that names no level.
  if (planned.plan.startingLevel) {
    if (const std::optional<LevelFinding> f = CheckStartingLevel(planned.plan.startingLevel->second)) {
      // A warning and not a refusal: the byte stays in the plan.
      planned.plan.warnings.append(QStringLiteral("%1: %2").arg(TreePath(tree.folder, kGameFileName),
                                                               QString::fromStdString(FindingText(*f))));
    }
  }
  // Given last, when nothing more can fail, so that a refused plan does not bury its reason under
  // warnings about changes that will not be made.
  for (const QString& w : LimitRepeats(planned.plan.warnings)) warn(w);
  return planned;
}

}  // namespace trinket::interop
