// A Tiled map back into a level: the whole map is read and checked, and the
// result is either the level's two buffers or a refusal that names the map,
// the layer or object, the cell and what is wrong. Nothing here touches an
// image; the caller saves the buffers with SaveLevel.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "files/result.h"
#include "interop/tiled/tiled_files.h"
#include "rom/level_records.h"

namespace trinket::interop {

// A map read into a level. A refused map gives a failure instead, whose
// message is "MAP: where: what is wrong".
struct ImportedLevel {
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  QStringList warnings;  // objects snapped to the grid, each named; unreadable origin properties
  // Where a one-level export says the map came from (its "level" and
  // "image_crc32" properties), for the caller to compare with where it goes.
  std::optional<int> level;  // 0..63
  std::optional<std::uint32_t> imageCrc;
};

// Reads the map in `mapBytes` (TMX or JSON, told apart by their first
// character, else by `mapName`'s extension) for the level slot whose current
// record is `slotRecord`.
//
// The result starts from the record kept in the map's "record" property, or
// from `slotRecord` when the map has none, then takes the orientation (the
// "orientation" property must agree with the map's size, 0 for 32 x 15 and
// non-zero for 16 x 30, or the map is refused naming both; without the
// property the size decides, a record's non-zero byte kept for a 16 x 30
// map), the tune and the objects of the "objects" layer, each
// matched by its "index" property. An object the layer lacks becomes absent;
// without an "objects" layer the objects stay as the record has them. The
// tiles come from the one tile layer, "map", by tileset name ("map tiles",
// or "tiles" in older maps) and tile id. The map and the files it names are
// read within ReadLimits and kMaxImportBytes, each file once; names in
// messages are escaped and shortened.
//
// With `shared`, the maps of one command share their parses: the map itself
// (when `mapIdentity` names its file) and the files it names are parsed once
// for all of them, and each map is still checked and counted on its own.
Result<ImportedLevel> ImportTiledMap(const QByteArray& mapBytes, const QString& mapName,
                            const LevelObjectBuffer& slotRecord, const FileLoader& loader,
                            std::shared_ptr<TiledParseCache> shared = nullptr, const QString& mapIdentity = {});

}  // namespace trinket::interop
