// Reading Tiled's files, TMX and JSON alike, into the Tiled model
// (tiled_model.h): maps, external tilesets (.tsx / .tsj), object templates
// (.tx / .tj), worlds and projects. Unknown elements, keys and attributes
// are passed over. XML is read with QXmlStreamReader (a DTD, which Tiled
// never writes, is refused, and with it every entity) and JSON with
// QJsonDocument after a scan that bounds its depth and size. Malformed input,
// and input beyond ReadLimits, throws a FileError saying where.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

#include "interop/tiled/tiled_model.h"

namespace trinket::interop {

// What one file may hold. The defaults are far beyond any map of a level
// (2 layers, 20 objects, 3 tilesets, a dozen properties) and keep the
// cost of reading anything within them small.
struct ReadLimits {
  int maxDepth = 64;           // elements (JSON values) nested in each other, group layers included
  int maxLayers = 1024;        // layers of every kind, groups included
  int maxObjects = 8192;       // objects over all object layers
  int maxTilesets = 256;       // tilesets a map or template names
  int maxProperties = 8192;    // properties over the whole file
  int maxNameLength = 1024;    // characters of a name: map, layer, tileset, object, property
  int maxJsonValues = 1 << 20; // values of a JSON document
  int maxCells = 1 << 20;      // cells of a tile layer in the XML form
  int maxWorldMaps = 1 << 16;  // maps a world names
};

// Each throws FileError. `folder` is where the file lies, relative to the
// map's folder ("" for the map itself); references inside it are kept
// relative to that.
TiledMap ReadMap(const QByteArray& bytes, TiledFormat format, const ReadLimits& limits = {});
Tileset ReadTilesetFile(const QByteArray& bytes, TiledFormat format, const ReadLimits& limits = {});
ObjectTemplate ReadTemplateFile(const QByteArray& bytes, TiledFormat format, const QString& folder,
                                const ReadLimits& limits = {});
World ReadWorld(const QByteArray& bytes, const ReadLimits& limits = {});
Project ReadProject(const QByteArray& bytes, const ReadLimits& limits = {});

}  // namespace trinket::interop
