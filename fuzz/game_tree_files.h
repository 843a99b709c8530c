// The project tree of the sample image in memory, without its pictures: the
// tileset files, the 64 maps and the world, by their paths in the tree. The
// tree-import target reads its maps from here, and its seeds are made from
// it.
#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <map>
#include <vector>

#include "interop/project/game_project.h"
#include "interop/tiled/tiled_writer.h"
#include "rom/level_records.h"
#include "rom/rom_layout.h"

namespace trinket::fuzz {

inline std::vector<interop::LevelData> LevelsOf(const std::vector<std::uint8_t>& image) {
  std::vector<interop::LevelData> levels;
  for (int level = 0; level < kLevelCount; ++level) {
    interop::LevelData l;
    l.level = level;
    std::copy_n(image.begin() + TileMapOffset(level), kLevelTileCount, l.tiles.begin());
    std::copy_n(image.begin() + ObjectRecordOffset(level), kLevelObjectBytes, l.objects.begin());
    levels.push_back(l);
  }
  return levels;
}

inline std::map<QString, QByteArray> TreeFilesOf(const std::vector<std::uint8_t>& image) {
  std::map<QString, QByteArray> files;
  for (const interop::TilesetRef& ref : interop::TreeLevelMap(interop::LevelData{}).tilesets) {
    // "../tilesets/x.tsx" from levels/.
    files.emplace(ref.source.mid(3), interop::WriteTilesetFile(ref.embedded, interop::TiledFormat::Xml));
  }
  const std::vector<interop::LevelData> levels = LevelsOf(image);
  for (const interop::LevelData& l : levels) files.emplace(interop::LevelMapPath(l.level), interop::WriteTreeLevelMap(l));
  files.emplace(interop::kWorldFileName, interop::WriteWorld(interop::GameWorld(levels)));
  return files;
}

}  // namespace trinket::fuzz
