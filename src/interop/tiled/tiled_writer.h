// Writing the Tiled model as Tiled's own files, in the layout Tiled itself
// writes: maps (TMX or JSON), tileset files (.tsx / .tsj), worlds and
// projects.
#pragma once

#include <QByteArray>

#include "interop/tiled/tiled_model.h"

namespace trinket::interop {

// The map with the cells of every tile layer (its `gids`) in `encoding`;
// the xml encoding exists in TMX only (JSON writes it as csv). Embedded
// tilesets are written whole, external ones as their first gid and source.
// Properties, objects and attributes are written in the order the model
// holds them.
QByteArray WriteMap(const TiledMap& map, TiledFormat format, LayerEncoding encoding);

// A tileset file of its own, named by maps through a TilesetRef's source.
QByteArray WriteTilesetFile(const Tileset& tileset, TiledFormat format);

// A .world file and a .tiled-project file (both JSON).
QByteArray WriteWorld(const World& world);
QByteArray WriteProject(const Project& project);

}  // namespace trinket::interop
