// The cache of a map's external files and the budget they are read within.
#include "interop/tiled/tiled_files.h"

#include "interop/shown_text.h"

namespace trinket::interop {

namespace {

// Hands out a map's external tilesets and object templates in parsed form, and refuses once the
// bytes read pass a budget. A request is looked up by path; a new path is loaded and charged, then
// matched by file identity, and parsed last, through the shared cache when there is one and the
// file has an identity. Parsed files sit behind shared pointers, so a reference to one holds as
// long as the TiledFiles that gave it. A refusal met on the way names the path this map asked for,
// even when another map's parse produced it.
QString Where(const char* what, const QString& path) {
  // Both arguments go in through one arg() call, so a "%1" or "%2" inside the path is shown as it
  // stands and not filled in.
  return QStringLiteral("%1 \"%2\"").arg(QLatin1String(what), ShownText(path));
}

// The content decides; the file name is asked only when the content tells nothing, and `neither`
// is the refusal when both fail.
TiledFormat FormatOf(const QByteArray& bytes, const QString& path, const QString& where, const char* neither) {
  std::optional<TiledFormat> format = SniffFormat(bytes);
  if (!format) format = TiledFormatFromFileName(path);
  if (!format) throw FileError{QLatin1String(neither), where};
  return *format;
}

}  // namespace

template <class T>
std::shared_ptr<const T> TiledParseCache::Find(std::map<QString, Entry<T>>& entries, const QString& key,
                                              const std::function<T()>& parse) {
  if (const auto found = entries.find(key); found != entries.end()) {
    // Throws a copy: tileset() and objectTemplate() rewrite `where` on what they catch, and the
    // stored refusal must stay as it was for the next map.
    if (found->second.refusal) throw *found->second.refusal;
    return found->second.parsed;
  }
  Entry<T> entry;
  try {
    entry.parsed = std::make_shared<const T>(parse());
  } catch (const FileError& e) {
    // Stored before the rethrow, so the caller's change of `where` does not reach the entry. An
    // exception of another type stores nothing, and the next call parses again.
    entry.refusal = e;
    entries.emplace(key, entry);
    throw;
  }
  entries.emplace(key, entry);
  return entry.parsed;
}

std::shared_ptr<const TiledMap> TiledParseCache::map(const QString& identity, const std::function<TiledMap()>& parse) {
  return Find(maps_, identity, parse);
}

std::shared_ptr<const Tileset> TiledParseCache::tileset(const QString& identity, const std::function<Tileset()>& parse) {
  return Find(tilesets_, identity, parse);
}

std::shared_ptr<const ObjectTemplate> TiledParseCache::objectTemplate(const QString& identity, const QString& folder,
                                                                      const std::function<ObjectTemplate()>& parse) {
  // A folder holds no NUL character: the pair is one key.
  return Find(templates_, identity + QChar(0) + folder, parse);
}

TiledFiles::TiledFiles(FileLoader loader, std::size_t budget, ReadLimits limits, std::shared_ptr<TiledParseCache> shared)
    : loader_(std::move(loader)), budget_(budget), limits_(limits), shared_(std::move(shared)) {}

void TiledFiles::charge(std::size_t bytes) {
  // Added before the test: reading exactly the budget passes, one byte more throws, and read_ then
  // stays above the budget.
  read_ += bytes;
  if (read_ > budget_) {
    throw FileError{QStringLiteral("the map and the files it names hold more than %1 MiB together; a level's map "
                                   "and its tilesets are a few kilobytes")
                        .arg(budget_ >> 20)};
  }
}

LoadedFile TiledFiles::load(const QString& path, const QString& where) {
  if (!loader_) throw FileError{QStringLiteral("cannot be read here"), where};
  // read_ can be above budget_ after a refused charge; the unsigned subtraction would then wrap
  // round to a huge limit, so the loader gets 0.
  const std::size_t left = budget_ > read_ ? budget_ - read_ : 0;
  Result<LoadedFile> loaded = loader_(path, left);
  if (!loaded) throw FileError{ShownText(QString::fromStdString(loaded.error().message()), 200), where};
  LoadedFile file = std::move(loaded).value();
  try {
    charge(static_cast<std::size_t>(file.bytes.size()));
  } catch (FileError& e) {
    // charge() does not know which file it counts, so the name is added here.
    e.where = where;
    throw;
  }
  return file;
}

const Tileset& TiledFiles::tileset(const TilesetRef& ref) {
  if (!ref.external()) return ref.embedded;
  const QString path = ref.path();
  if (const auto cached = tilesets_.find(path); cached != tilesets_.end()) return *cached->second;
  const QString where = Where("tileset", path);
  // Read (and counted against this map's budget) whoever parsed it first.
  const LoadedFile file = load(path, where);
  if (!file.identity.isEmpty()) {
    // The same file under a second path: its bytes were charged again by load(), but both paths
    // share one parsed tileset.
    if (const auto same = tilesetByIdentity_.find(file.identity); same != tilesetByIdentity_.end()) {
      return *tilesets_.emplace(path, tilesets_.at(same->second)).first->second;
    }
  }
  auto parse = [&] {
    const TiledFormat format = FormatOf(file.bytes, path, where, "neither TSX nor JSON");
    return ReadTilesetFile(file.bytes, format, limits_);
  };
  try {
    std::shared_ptr<const Tileset> t = shared_ && !file.identity.isEmpty()
                                           ? shared_->tileset(file.identity, parse)
                                           : std::make_shared<const Tileset>(parse());
    // Recorded only once the parse has succeeded, so that the lookup by identity above finds a
    // path that tilesets_ holds.
    if (!file.identity.isEmpty()) tilesetByIdentity_.emplace(file.identity, path);
    return *tilesets_.emplace(path, std::move(t)).first->second;
  } catch (FileError& e) {
    e.where = where;
    throw;
  }
}

const ObjectTemplate& TiledFiles::objectTemplate(const QString& path) {
  if (const auto cached = templates_.find(path); cached != templates_.end()) return *cached->second;
  const QString where = Where("template", path);
  const LoadedFile file = load(path, where);
  if (!file.identity.isEmpty()) {
    if (const auto same = templateByIdentity_.find(file.identity); same != templateByIdentity_.end()) {
      // Its tileset is named relative to where the template was first found.
      const QString first = same->second;
      if (FolderOf(first) == FolderOf(path)) return *templates_.emplace(path, templates_.at(first)).first->second;
    }
  }
  auto parse = [&] {
    const TiledFormat format = FormatOf(file.bytes, path, where, "neither TX nor JSON");
    return ReadTemplateFile(file.bytes, format, FolderOf(path), limits_);
  };
  try {
    std::shared_ptr<const ObjectTemplate> t = shared_ && !file.identity.isEmpty()
                                                  ? shared_->objectTemplate(file.identity, FolderOf(path), parse)
                                                  : std::make_shared<const ObjectTemplate>(parse());
    // emplace keeps the first path of an identity. If the file is met in folder a and then in b, a
    // third path in b is still compared with a, and goes on to the shared cache or a parse of its
    // own.
    if (!file.identity.isEmpty()) templateByIdentity_.emplace(file.identity, path);
    return *templates_.emplace(path, std::move(t)).first->second;
  } catch (FileError& e) {
    e.where = where;
    throw;
  }
}

}  // namespace trinket::interop
