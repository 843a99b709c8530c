// The cache of a map's external files and the budget they are read within.
#include "interop/tiled/tiled_files.h"

#include "interop/shown_text.h"

namespace trinket::interop {

namespace {

QString Where(const char* what, const QString& path) {
  return QStringLiteral("%1 \"%2\"").arg(QLatin1String(what), ShownText(path));
}

TiledFormat FormatOf(const QByteArray& bytes, const QString& path, const QString& where, const char* neither) {
  std::optional<TiledFormat> format = SniffFormat(bytes);
  if (!format) format = TiledFormatFromFileName(path);
  if (!format) throw FileError{QLatin1String(neither), where};
  return *format;
}

}  // namespace

TiledFiles::TiledFiles(FileLoader loader, std::size_t budget, ReadLimits limits)
    : loader_(std::move(loader)), budget_(budget), limits_(limits) {}

void TiledFiles::charge(std::size_t bytes) {
  read_ += bytes;
  if (read_ > budget_) {
    throw FileError{QStringLiteral("the map and the files it names hold more than %1 MiB together; a level's map "
                                   "and its tilesets are a few kilobytes")
                        .arg(budget_ >> 20)};
  }
}

LoadedFile TiledFiles::load(const QString& path, const QString& where) {
  if (!loader_) throw FileError{QStringLiteral("cannot be read here"), where};
  const std::size_t left = budget_ > read_ ? budget_ - read_ : 0;
  LoadedFile file = loader_(path, left);
  if (!file.ok) throw FileError{ShownText(file.error, 200), where};
  try {
    charge(static_cast<std::size_t>(file.bytes.size()));
  } catch (FileError& e) {
    e.where = where;
    throw;
  }
  return file;
}

const Tileset& TiledFiles::tileset(const TilesetRef& ref) {
  if (!ref.external()) return ref.embedded;
  const QString path = ref.path();
  if (const auto cached = tilesets_.find(path); cached != tilesets_.end()) return cached->second;
  const QString where = Where("tileset", path);
  const LoadedFile file = load(path, where);
  if (!file.identity.isEmpty()) {
    if (const auto same = tilesetByIdentity_.find(file.identity); same != tilesetByIdentity_.end()) {
      return tilesets_.emplace(path, tilesets_.at(same->second)).first->second;
    }
  }
  const TiledFormat format = FormatOf(file.bytes, path, where, "neither TSX nor JSON");
  try {
    const Tileset& t = tilesets_.emplace(path, ReadTilesetFile(file.bytes, format, limits_)).first->second;
    if (!file.identity.isEmpty()) tilesetByIdentity_.emplace(file.identity, path);
    return t;
  } catch (FileError& e) {
    e.where = where;
    throw;
  }
}

const ObjectTemplate& TiledFiles::objectTemplate(const QString& path) {
  if (const auto cached = templates_.find(path); cached != templates_.end()) return cached->second;
  const QString where = Where("template", path);
  const LoadedFile file = load(path, where);
  if (!file.identity.isEmpty()) {
    if (const auto same = templateByIdentity_.find(file.identity); same != templateByIdentity_.end()) {
      // Its tileset is named relative to where the template was first found.
      const QString first = same->second;
      if (FolderOf(first) == FolderOf(path)) return templates_.emplace(path, templates_.at(first)).first->second;
    }
  }
  const TiledFormat format = FormatOf(file.bytes, path, where, "neither TX nor JSON");
  try {
    const ObjectTemplate& t =
        templates_.emplace(path, ReadTemplateFile(file.bytes, format, FolderOf(path), limits_)).first->second;
    if (!file.identity.isEmpty()) templateByIdentity_.emplace(file.identity, path);
    return t;
  } catch (FileError& e) {
    e.where = where;
    throw;
  }
}

}  // namespace trinket::interop
