// The whole game as a Tiled project: a folder that Tiled opens as a project
// and that version control can diff, written the same way every time.
//
//   game.tiled-project   the folder and the enum types "Orientation" and "Tune"
//   game.world           every level's map on a grid, 8 to a row
//   game.json            what belongs to the image, not to a level: the
//                        starting-level byte, the size and CRC32 of the image
//                        the tree was exported from
//   tilesets/*.tsx       the three tilesets, shared by every map, with their
//   tilesets/*.png       pictures beside them
//   levels/level-NN.tmx  one map per level (01..64), CSV one map row to a line
//   graphics/            the game's art as 'trinket-cli graphics export' writes
//                        it (written and read by the commands, beside these)
//
// Everything else in the folder (a Makefile, notes) belongs to the user and
// is never written.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/result.h"
#include "interop/tiled/tiled_model.h"
#include "graphics/surface.h"
#include "rom/level_records.h"

namespace trinket::interop {

inline constexpr char kProjectFileName[] = "game.tiled-project";
inline constexpr char kWorldFileName[] = "game.world";
inline constexpr char kGameFileName[] = "game.json";
inline constexpr char kTilesetFolder[] = "tilesets";
inline constexpr char kLevelFolder[] = "levels";
// The art of the tree: patterns.png, map-tiles.tmx and sprites.json, as
// 'trinket-cli graphics export' writes them into a folder of their own.
inline constexpr char kGraphicsFolder[] = "graphics";

// The project's enum types, by the names the editor's lists use.
inline constexpr char kOrientationTypeName[] = "Orientation";
inline constexpr char kTuneTypeName[] = "Tune";
QStringList OrientationNames();  // "Horizontal", "Vertical"
QStringList TuneNames();         // "Tune 1 - Blue/Brown", ...

// The world's grid: 8 levels to a row, each cell as wide as a horizontal
// level and as tall as a vertical one, with a gutter of one tile.
inline constexpr int kWorldColumns = 8;
inline constexpr int kWorldCellWidth = 512 + 16;
inline constexpr int kWorldCellHeight = 480 + 16;

// "levels/level-01.tmx" for level index 0.
QString LevelMapPath(int level);
// The level index (0..63) a map's file name stands for: "level-NN" with NN
// 01..64 and the extension .tmx, .tmj or .json, in any folder.
std::optional<int> LevelOfMapFile(const QString& path);

// game.json.
struct GameInfo {
  std::optional<std::uint8_t> startingLevel;  // the byte as the game stores it
  std::optional<long long> imageSize;
  std::optional<std::uint32_t> imageCrc;
};
QByteArray WriteGameInfo(const GameInfo& info);
// Or a failure saying what is wrong. Keys it does not know are passed over.
Result<GameInfo> ReadGameInfo(const QByteArray& bytes);

struct LevelData {
  int level = 0;  // 0..63
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  // The CRC32 of the image without its levels (ImageCrcWithoutLevels), as a
  // one-level export records it; none leaves it out of the map.
  std::optional<std::uint32_t> imageCrc;
};

// The map of one level as the tree holds it: the one-level map, with its
// "level" and "image_crc32" as a one-level export has them (neither changes
// while the level is edited, so a change of one tile is still one line of
// the file), its tilesets in tilesets/, and the enum types on its
// orientation and tune when their bytes are among the types' values.
TiledMap TreeLevelMap(const LevelData& level);
QByteArray WriteTreeLevelMap(const LevelData& level);

Project GameProject();
// The maps of `levels` on the grid, in level order.
World GameWorld(const std::vector<LevelData>& levels);
// The world entry of a level whose map is `width` x `height` pixels.
World::Map WorldEntry(int level, int width, int height);

struct TreeFile {
  QString path;  // relative to the tree's folder
  QByteArray bytes;
  int level = -1;  // the level of a map, -1 for the other files
};
// The files every tree holds besides its maps, the world and game.json,
// relative to the tree's folder: the project, then each tileset file and its
// picture.
QStringList SharedTreeFiles();

// Every file of the tree for `levels`, in a fixed order: the tileset
// pictures and files, the maps, the world, the project and game.json. An
// empty result means a picture could not be encoded.
std::vector<TreeFile> GameTreeFiles(const std::vector<LevelData>& levels, const World& world, const GameInfo& info,
                                    const Surface& tileStrip, const Surface& spriteStrip);

}  // namespace trinket::interop
