// The game's art as files people paint and arrange in other programs, and
// back: patterns.png (every pattern, 16 to a row, an indexed picture whose
// palette index is the pixel value), map-tiles.tmx (the metatile table as a
// Tiled map of 8 x 8 cells) and sprites.json (the sprite definition table).
// Writing gives the same bytes for the same tables; reading checks every
// value and either gives the tables or a refusal naming the file, the place
// and the reason. Nothing here touches an image.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "files/result.h"
#include "graphics/game_graphics.h"
#include "interop/tiled/tiled_model.h"

namespace trinket::interop {

inline constexpr char kPatternsFileName[] = "patterns.png";
inline constexpr char kMapTilesFileName[] = "map-tiles.tmx";
inline constexpr char kMapTilesJsonFileName[] = "map-tiles.tmj";
inline constexpr char kSpritesFileName[] = "sprites.json";
// Every name a graphics folder may hold.
inline constexpr const char* kGraphicsFileNames[] = {kPatternsFileName, kMapTilesFileName, kMapTilesJsonFileName,
                                                     kSpritesFileName};

// patterns.png: 128 x 256, pattern n of the sheet (sprite patterns 0..255,
// then background patterns 0..255) at (8 (n mod 16), 8 (n div 16)).
inline constexpr int kSheetColumns = 16;
inline constexpr int kSheetWidth = kSheetColumns * kPatternSide;                             // 128
inline constexpr int kSheetHeight = kSheetPatternCount / kSheetColumns * kPatternSide;       // 256

// map-tiles.tmx: 32 x 32 cells of 8 x 8; map tile i is the 2 x 2 block at
// cell (2 (i mod 16), 2 (i div 16)). Its tileset, "patterns", is
// patterns.png itself, so background pattern p is tile 256 + p.
inline constexpr int kMapTilesColumns = 16;
inline constexpr int kMapTilesMapSize = 2 * kMapTilesColumns;  // 32
inline constexpr char kPatternsTilesetName[] = "patterns";
inline constexpr char kMapTilesLayerName[] = "map tiles";

QByteArray WritePatternsPng(const PatternSheet& patterns);
// The map of the metatile table, as the Tiled model, and written as TMX.
TiledMap MapTilesMap(const MetatileTable& metatiles);
QByteArray WriteMapTilesTmx(const MetatileTable& metatiles);
QByteArray WriteSpritesJson(const SpriteTable& sprites);

struct GraphicsFile {
  QString name;  // relative to the folder: one of the names above
  QByteArray bytes;
};
// The three files, patterns.png first (the map shows it).
std::vector<GraphicsFile> WriteGraphicsFiles(const GameGraphics& graphics);

// Reading one file: the table, or a failure whose message is "NAME: where:
// what is wrong". `name` is how messages name the file.
Result<PatternSheet> ReadPatternsPng(const QByteArray& bytes, const QString& name);

// The records keep `current`'s layout; a size byte that differs is refused.
Result<SpriteTable> ReadSpritesJson(const QByteArray& bytes, const QString& name, const SpriteTable& current);

// A file of the folder by its path relative to the folder: absent, read, or
// unreadable with the reason.
struct FolderEntry {
  enum class State { Absent, Read, Failed };
  State state = State::Absent;
  QByteArray bytes;
  QString error;
};
using FolderReader = std::function<FolderEntry(const QString& relativePath)>;

// `folder` loads external tilesets the map names, relative to the map. The
// map is read as a level's map is: TMX or JSON, every layer encoding,
// tilesets embedded or in files of their own, within the same limits.
Result<MetatileTable> ReadMapTiles(const QByteArray& bytes, const QString& name, const FolderReader& folder);

// Whichever of the three files the folder holds (map-tiles.tmx or
// map-tiles.tmj, not both), read and checked, as an edit of `current`; a
// folder that holds none of them gives an empty edit. `folderName` prefixes
// the file names in messages.
struct GraphicsFilesRead {
  GraphicsEdit edit;
  QStringList filesRead;  // relative names, in the order read
};
Result<GraphicsFilesRead> ReadGraphicsFiles(const GameGraphics& current, const FolderReader& folder,
                                    const QString& folderName);

// "DIR: holds none of patterns.png, ...", for a command that needs one.
QString NoGraphicsFilesText(const QString& folderName);

// What importing the folder into an image that holds `current` (and is
// `imageSize` bytes long) means: the files read and checked, then the bytes
// to write (PlanGraphicsWrites), or a refusal naming the file or the byte.
// The caller writes the plan's bytes with WriteGraphicsBytes. This is the
// whole import of 'trinket-cli graphics import', for anything that imports
// a folder of these files (DIR/graphics/ of a game tree, say).
struct GraphicsImport {
  QStringList filesRead;  // empty when the folder holds none of the files
  GraphicsPlan plan;
};
Result<GraphicsImport> PlanGraphicsImport(const GameGraphics& current, const FolderReader& folder, const QString& folderName,
                                  long long imageSize);

// A reader over a real folder: regular files only, each up to `limit` bytes,
// each held as an input of the command (see files/held_inputs.h) unless
// `hold` is off, for files read only to compare them with what replaces them.
FolderReader FolderOnDisk(const QString& folder, qint64 limit, bool hold = true);

}  // namespace trinket::interop
