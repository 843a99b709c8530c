// The files a map names (external tilesets, object templates), each read
// and parsed once per import, and all of them, the map included, within one
// budget of bytes read; and the parses a whole tree's maps share, so that a
// file every map names is parsed once per command.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "files/result.h"
#include "interop/tiled/tiled_model.h"
#include "interop/tiled/tiled_reader.h"

namespace trinket::interop {

// The contents of a file the map refers to.
struct LoadedFile {
  QByteArray bytes;
  // The file itself (device and inode, say) when the loader knows it, so
  // that one file under two names is parsed once; "" otherwise.
  QString identity;
};
// Loads a file by its path relative to the map's folder (or absolute),
// reading no more than `limit` bytes: a larger file is an error. A file that
// cannot be had is a failure whose reason says why (NotLoaded).
using FileLoader = std::function<Result<LoadedFile>(const QString& path, std::size_t limit)>;
inline Failure NotLoaded(const QString& why) { return Failure::Because({}, why.toStdString()); }

// What one import may read, over the map and every file it names.
inline constexpr std::size_t kMaxImportBytes = std::size_t{16} << 20;

// What the maps of one command have parsed, by the identity of each file
// (LoadedFile::identity): a map, tileset or template read by several maps
// is parsed by the first, and the others take its result, or its refusal.
// A file the loader gives no identity is parsed by each map that names it.
class TiledParseCache {
 public:
  // The parse of the file `identity`, made by `parse` on first use; or the
  // FileError that parse threw, thrown again.
  std::shared_ptr<const TiledMap> map(const QString& identity, const std::function<TiledMap()>& parse);
  std::shared_ptr<const Tileset> tileset(const QString& identity, const std::function<Tileset()>& parse);
  // A template's tileset is named relative to its folder: one parse per
  // file and folder.
  std::shared_ptr<const ObjectTemplate> objectTemplate(const QString& identity, const QString& folder,
                                                       const std::function<ObjectTemplate()>& parse);

 private:
  template <class T>
  struct Entry {
    std::shared_ptr<const T> parsed;
    std::optional<FileError> refusal;
  };
  template <class T>
  static std::shared_ptr<const T> Find(std::map<QString, Entry<T>>& entries, const QString& key,
                                       const std::function<T()>& parse);

  std::map<QString, Entry<TiledMap>> maps_;
  std::map<QString, Entry<Tileset>> tilesets_;
  std::map<QString, Entry<ObjectTemplate>> templates_;
};

class TiledFiles {
 public:
  // With `shared`, the tilesets and templates are parsed once for every
  // TiledFiles that shares it.
  TiledFiles(FileLoader loader, std::size_t budget = kMaxImportBytes, ReadLimits limits = {},
             std::shared_ptr<TiledParseCache> shared = nullptr);

  // Counts bytes read elsewhere (the map itself) against the budget; throws
  // FileError beyond it.
  void charge(std::size_t bytes);
  std::size_t bytesRead() const { return read_; }
  const ReadLimits& limits() const { return limits_; }

  // The tileset a reference names: its embedded one, or its file, read on
  // first use. Throws FileError naming the file.
  const Tileset& tileset(const TilesetRef& ref);
  // The template at `path` (relative to the map's folder), read on first use.
  const ObjectTemplate& objectTemplate(const QString& path);

  // The cache shared with other maps; none when this map has its own alone.
  TiledParseCache* shared() const { return shared_.get(); }

 private:
  LoadedFile load(const QString& path, const QString& where);

  FileLoader loader_;
  std::size_t budget_;
  ReadLimits limits_;
  std::shared_ptr<TiledParseCache> shared_;
  std::size_t read_ = 0;
  std::map<QString, std::shared_ptr<const Tileset>> tilesets_;           // by path
  std::map<QString, std::shared_ptr<const ObjectTemplate>> templates_;  // by path
  std::map<QString, QString> tilesetByIdentity_;                         // identity -> path
  std::map<QString, QString> templateByIdentity_;                        // identity -> path
};

}  // namespace trinket::interop
