// The game's project tree back into an image: every map is read and checked
// against the image before the first byte is written; then each level that
// differs is saved with SaveLevel (its single-byte writes and its sync), and
// the starting-level byte if it differs. Levels that did not change are not
// written at all.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "interop/project/game_project.h"
#include "interop/tiled/tiled_files.h"
#include "diff/image_diff.h"
#include "rom/level_records.h"
#include "rom/rom_image.h"

namespace trinket {
class EditingSession;
}  // namespace trinket

namespace trinket::interop {

// One map of the tree.
struct TreeMap {
  int level = 0;        // 0..63
  QString name;         // the map as messages name it
  QByteArray bytes;
  FileLoader loader;    // the files the map names, relative to its folder
  QString identity;     // the file itself, when known: maps that are one file are parsed once
};

// A map a world names, for its level.
struct WorldLevel {
  int level = 0;     // 0..63
  QString fileName;  // as the world names it, relative to the world's folder
};
// The levels of a world's maps, in the world's order. A map whose file name
// is not a level's (level-NN.tmx, .tmj or .json) and a level named twice are
// refusals, each naming `worldName` and the map.
std::vector<WorldLevel> LevelsOfWorld(const World& world, const QString& worldName, QStringList& refusals);

struct GameImportPlan {
  // One line per refused map ("MAP: where: what"); when there is any,
  // nothing may be written.
  QStringList refusals;
  QStringList warnings;
  struct Level {
    int level = 0;
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    LevelChanges changes;
  };
  std::vector<Level> changed;  // the levels that differ, in level order
  int unchanged = 0;           // maps that match their level
  // The starting-level byte: (the image's, the tree's) when they differ.
  std::optional<std::pair<std::uint8_t, std::uint8_t>> startingLevel;

  bool ok() const { return refusals.isEmpty(); }
  bool empty() const { return changed.empty() && !startingLevel; }
};

// Reads each map for its level of `rom` (whose slots are read as LoadLevel
// reads them) and compares; `info` gives the starting-level byte (none:
// left alone). A map refused by the one-level import's rules is a refusal
// here, with the same message; the warnings are the one-level import's too:
// how the map was read, a map exported from another level or another image
// (`imageName` names this one), and each rule of `check` the level as saved
// breaks and its slot did not.
GameImportPlan PlanGameImport(const RomImage& rom, const std::vector<TreeMap>& maps, const GameInfo& info,
                              const QString& imageName = QStringLiteral("the image"));

// The plan as 'trinket-cli diff' reports two images: the changed levels and
// the starting level's byte as the region "starting level".
ImageDiff PlanAsDiff(const GameImportPlan& plan, long long imageSize);

struct GameWriteResult {
  bool ok = false;
  std::vector<int> written;     // levels saved, in order
  std::vector<int> notWritten;  // levels of the plan not saved (the failed one first)
  bool startingLevelWritten = false;
  QString message;  // when !ok: what failed, what was written and what was not
};

// Writes the plan into the open image: the changed levels in order with
// SaveLevel, then the starting-level byte and a sync. Stops at the first
// failure.
GameWriteResult WriteGameImport(EditingSession& session, const GameImportPlan& plan);

// The plan applied to an image held in memory (at least the game's size):
// the same bytes at the same offsets as WriteGameImport writes.
void ApplyGameImport(std::vector<std::uint8_t>& image, const GameImportPlan& plan);

// "SOURCE: saved into level N (C cells, R record bytes changed)", the line
// each command that saves a level from a file prints for it.
QString SavedIntoLevelText(const QString& source, const LevelChanges& changes);

// What a command that wrote `plan` into an image prints, in two parts around
// whatever else it wrote: a line for each saved level, its source named by
// `sourceOf(level)`, and "starting level: A -> B" when that byte changed;
// then "IMAGE: N levels saved, M unchanged". Each line ends in a newline.
QString SavedLevelsText(const GameImportPlan& plan, const std::function<QString(int level)>& sourceOf);
QString SavedTotalText(const QString& image, const GameImportPlan& plan);

// A list of level numbers as people read them: "1, 3-5, 9" (from indices).
QString LevelListText(const std::vector<int>& levels);

}  // namespace trinket::interop
