// The files a map names (external tilesets, object templates), each read
// and parsed once per import, and all of them, the map included, within one
// budget of bytes read.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <map>

#include "interop/tiled/tiled_model.h"
#include "interop/tiled/tiled_reader.h"

namespace trinket::interop {

// The contents of a file the map refers to, or why it cannot be had.
struct LoadedFile {
  bool ok = false;
  QByteArray bytes;
  QString error;
  // The file itself (device and inode, say) when the loader knows it, so
  // that one file under two names is parsed once; "" otherwise.
  QString identity;
};
// Loads a file by its path relative to the map's folder (or absolute),
// reading no more than `limit` bytes: a larger file is an error.
using FileLoader = std::function<LoadedFile(const QString& path, std::size_t limit)>;

// What one import may read, over the map and every file it names.
inline constexpr std::size_t kMaxImportBytes = std::size_t{16} << 20;

class TiledFiles {
 public:
  TiledFiles(FileLoader loader, std::size_t budget = kMaxImportBytes, ReadLimits limits = {});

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

 private:
  LoadedFile load(const QString& path, const QString& where);

  FileLoader loader_;
  std::size_t budget_;
  ReadLimits limits_;
  std::size_t read_ = 0;
  std::map<QString, Tileset> tilesets_;            // by path
  std::map<QString, ObjectTemplate> templates_;    // by path
  std::map<QString, QString> tilesetByIdentity_;   // identity -> path
  std::map<QString, QString> templateByIdentity_;  // identity -> path
};

}  // namespace trinket::interop
