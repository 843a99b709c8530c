// The tree into an image: plan first, then write only what differs.
#include "interop/project/game_import.h"

#include <algorithm>
#include <map>

#include "interop/shown_text.h"
#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_map.h"
#include "level/level_check.h"
#include "session/editing_session.h"

namespace trinket::interop {

// Keeps the first map named for a level and goes on past a bad one, so one pass gathers each
// refusal. The returned list is then only part of the world: look at `refusals` before using it.
// Levels are indices from 0 here and numbers from 1 in the messages.
std::vector<WorldLevel> LevelsOfWorld(const World& world, const QString& worldName, QStringList& refusals) {
  std::vector<WorldLevel> levels;
  std::map<int, QString> seen;
  for (const World::Map& m : world.maps) {
    const QString shown = ShownText(m.fileName, 200);
    const std::optional<int> level = LevelOfMapFile(m.fileName);
    if (!level) {
      refusals.append(QStringLiteral("%1: map \"%2\" is not named for a level (level-01.tmx to level-64.tmx)")
                          .arg(worldName, shown));
      continue;
    }
    // The extension does not count: level-03.tmx and level-03.json are both index 2. The second is
    // refused as "level 3", with the name kept in `seen` for the first.
    if (const auto other = seen.find(*level); other != seen.end()) {
      refusals.append(QStringLiteral("%1: maps \"%2\" and \"%3\" are both level %4")
                          .arg(worldName, other->second, shown)
                          .arg(*level + 1));
      continue;
    }
    seen.emplace(*level, shown);
    levels.push_back({*level, m.fileName});
  }
  return levels;
}

// Writes nothing to `rom`. A refused map does not end the loop, so the user sees the refusals of
// all the maps at once; `changed` can therefore hold levels beside refusals, and the caller must
// test ok() before it writes the plan.
GameImportPlan PlanGameImport(const RomImage& rom, const std::vector<TreeMap>& maps, const GameInfo& info,
                              const QString& imageName) {
  GameImportPlan plan;
  // The image's checksum without its levels, read once, when a map names one.
  std::optional<std::optional<std::uint32_t>> imageCrc;
  // Pointers into `maps`, sorted in place of the maps so that their bytes are not copied. They put
  // `changed`, and so the writes and the reports, in level order; maps for the same level keep the
  // caller's order.
  std::vector<const TreeMap*> ordered;
  for (const TreeMap& m : maps) ordered.push_back(&m);
  std::stable_sort(ordered.begin(), ordered.end(), [](const TreeMap* a, const TreeMap* b) { return a->level < b->level; });
  // What the maps share (the tilesets, or one map under many names) is
  // parsed once for all of them.
  const auto parsed = std::make_shared<TiledParseCache>();
  for (const TreeMap* m : ordered) {
    LevelTileBuffer tiles{};
    LevelObjectBuffer objects{};
    LoadLevel(rom, m->level, tiles, objects);
    const Result<ImportedLevel> read = ImportTiledMap(m->bytes, m->name, objects, m->loader, parsed, m->identity);
    if (!read) {
      plan.refusals.append(QString::fromStdString(read.error().message()));
      continue;
    }
    const ImportedLevel& imported = read.value();
    plan.warnings.append(imported.warnings);
    // Where the map says it came from, against where it goes, as the
    // one-level import words it: a map copied into another slot or from
    // another image is allowed, but said.
    const QString shown = ShownText(m->name, 200);
    if (imported.level && *imported.level != m->level) {
      plan.warnings.append(QStringLiteral("%1: the map was exported from level %2 and goes into level %3")
                               .arg(shown)
                               .arg(*imported.level + 1)
                               .arg(m->level + 1));
    }
    if (imported.imageCrc) {
      // The outer optional is empty until the checksum has been asked for, the inner one when the
      // image gave none. Without an inner value there is nothing to compare, and the map gets no
      // warning.
      if (!imageCrc) imageCrc = ImageCrcWithoutLevels(rom);
      if (*imageCrc && **imageCrc != *imported.imageCrc) {
        plan.warnings.append(QStringLiteral("%1: the map was exported from another image: without their levels, its "
                                            "image has CRC32 %2 and %3 has %4")
                                 .arg(shown, CrcText(*imported.imageCrc), imageName, CrcText(**imageCrc)));
      }
    }
    // The game's rules, as `check` words them: what the map breaks that the
    // slot did not break already.
    const std::vector<LevelFinding> already = CheckLevel(m->level, objects);
    for (const LevelFinding& f : CheckLevel(m->level, imported.objects)) {
      if (std::find(already.begin(), already.end(), f) != already.end()) continue;
      plan.warnings.append(QStringLiteral("%1: %2").arg(shown, QString::fromStdString(FindingText(f))));
    }
    // The comparison is with the slot as LoadLevel read it, so a map that was edited and then put
    // back counts as unchanged and causes no write.
    LevelChanges changes = CompareLevels(m->level, tiles, objects, imported.tiles, imported.objects);
    if (changes.empty()) {
      ++plan.unchanged;
      continue;
    }
    // The whole buffers go along with the changes: the writers store complete levels, while
    // `changes` feeds PlanAsDiff and the printed lines.
    plan.changed.push_back({m->level, imported.tiles, imported.objects, std::move(changes)});
  }
  // No value in `info` means leave the byte alone, which is not the same as a value of 0: that one
  // is compared and written like another.
  if (info.startingLevel) {
    const std::uint8_t now = rom.ReadRomByte(kStartLevelOffset);
    if (now != *info.startingLevel) plan.startingLevel = std::make_pair(now, *info.startingLevel);
  }
  return plan;
}

// An import replaces bytes where they stand, so both sides get the same size. The starting-level
// byte becomes a region with one range of length 1, holding the image's value and then the tree's.
ImageDiff PlanAsDiff(const GameImportPlan& plan, long long imageSize) {
  ImageDiff diff;
  diff.sizeA = imageSize;
  diff.sizeB = imageSize;
  for (const GameImportPlan::Level& l : plan.changed) diff.levels.push_back(l.changes);
  if (plan.startingLevel) {
    RegionChanges region;
    region.region = RegionOf(kStartLevelOffset, kStartLevelOffset);
    region.ranges.push_back({kStartLevelOffset, 1, plan.startingLevel->first, plan.startingLevel->second});
    region.rangeCount = 1;
    region.byteCount = 1;
    diff.regions.push_back(std::move(region));
  }
  return diff;
}

// For index 4 with 12 cells and 1 record byte this ends in "saved into level 5 (12 cells, 1 record
// byte changed)". A count of 0 takes the plural.
QString SavedIntoLevelText(const QString& source, const LevelChanges& changes) {
  return QStringLiteral("%1: saved into level %2 (%3 cell%4, %5 record byte%6 changed)")
      .arg(source)
      .arg(changes.level + 1)
      .arg(changes.cells.size())
      .arg(changes.cells.size() == 1 ? "" : "s")
      .arg(changes.record.size())
      .arg(changes.record.size() == 1 ? "" : "s");
}

// `sourceOf` is called with the level's index, not its number. The starting-level values are
// printed as the bytes stored, without the 1 that level numbers get added.
QString SavedLevelsText(const GameImportPlan& plan, const std::function<QString(int level)>& sourceOf) {
  QString text;
  for (const GameImportPlan::Level& l : plan.changed) text += SavedIntoLevelText(sourceOf(l.level), l.changes) + '\n';
  if (plan.startingLevel) {
    text += QStringLiteral("starting level: %1 -> %2\n").arg(plan.startingLevel->first).arg(plan.startingLevel->second);
  }
  return text;
}

QString SavedTotalText(const QString& image, const GameImportPlan& plan) {
  return QStringLiteral("%1: %2 level%3 saved, %4 unchanged\n")
      .arg(image)
      .arg(plan.changed.size())
      .arg(plan.changed.size() == 1 ? "" : "s")
      .arg(plan.unchanged);
}

// Expects ascending indices, since only a step of exactly 1 joins a run. For {0, 1, 2, 6}, j moves
// from 0 to 2 and gives "1-3"; the next round starts at index 3 and gives "7". Two neighbours are
// already written as a range, "1-2".
QString LevelListText(const std::vector<int>& levels) {
  if (levels.empty()) return QStringLiteral("none");
  QStringList parts;
  std::size_t i = 0;
  while (i < levels.size()) {
    std::size_t j = i;
    while (j + 1 < levels.size() && levels[j + 1] == levels[j] + 1) ++j;
    parts.append(j == i ? QString::number(levels[i] + 1)
                        : QStringLiteral("%1-%2").arg(levels[i] + 1).arg(levels[j] + 1));
    i = j + 1;
  }
  return parts.join(QStringLiteral(", "));
}

// Does not look at plan.refusals: the caller must have checked ok(). What was saved before a
// failure stays saved, so the result lists both sides of the break.
GameWriteResult WriteGameImport(EditingSession& session, const GameImportPlan& plan) {
  GameWriteResult result;
  // Reads `result` by reference at the time of the call, so the lists and startingLevelWritten
  // must be up to date before it is called. `ok` stays false on this way out.
  const auto reportFailure = [&](const QString& what) {
    QString text = what;
    text += QStringLiteral("\nLevels written: %1. Levels not written: %2.")
                .arg(LevelListText(result.written), LevelListText(result.notWritten));
    if (plan.startingLevel && !result.startingLevelWritten) text += QStringLiteral(" The starting level was not written.");
    result.message = text;
    return result;
  };
  for (std::size_t i = 0; i < plan.changed.size(); ++i) {
    const GameImportPlan::Level& l = plan.changed[i];
    const SaveResult saved = session.saveInto(l.level, l.tiles, l.objects);
    if (!saved) {
      // Runs from the failed level to the end of the plan: if the plan has levels 2, 5 and 9 and 5
      // fails, `written` is {2} and `notWritten` is {5, 9}.
      for (std::size_t k = i; k < plan.changed.size(); ++k) result.notWritten.push_back(plan.changed[k].level);
      // Levels before this one were written into the file: only this one's
      // slot is as it was.
      const Untouched untouched = result.written.empty() ? Untouched::File : Untouched::Slot;
      return reportFailure(
          QString::fromLocal8Bit(SaveFailureText(l.level, saved, saved.reason, untouched).c_str()));
    }
    result.written.push_back(l.level);
  }
  // Reached only when each changed level has been saved; after a failed level the byte is not
  // tried, and the message says so.
  if (plan.startingLevel) {
    const StartingLevelChange stored = session.storeStartingLevel(plan.startingLevel->second);
    if (stored.outcome == StartingLevelOutcome::WriteFailed) {
      return reportFailure(QStringLiteral("the starting-level byte could not be written (%1)")
                               .arg(QString::fromLocal8Bit(stored.failure.reason.c_str())));
    }
    // Set before the sync outcome is looked at: the byte is in the file even if the disk did not
    // confirm it, and the failure text must not say that it was not written.
    result.startingLevelWritten = true;
    if (stored.outcome == StartingLevelOutcome::SyncFailed) {
      return reportFailure(QStringLiteral("the starting-level byte was written but the disk did not confirm it (%1)")
                               .arg(QString::fromLocal8Bit(stored.failure.reason.c_str())));
    }
  }
  result.ok = true;
  return result;
}

// Works from the same plan as WriteGameImport but has no failure to report. A shorter image is
// first filled up with zeros to kImageSize, so that the fixed offsets below lie inside it; a
// longer one keeps its tail.
void ApplyGameImport(std::vector<std::uint8_t>& image, const GameImportPlan& plan) {
  if (image.size() < kImageSize) image.resize(kImageSize, 0);
  for (const GameImportPlan::Level& l : plan.changed) {
    std::copy(l.tiles.begin(), l.tiles.end(), image.begin() + TileMapOffset(l.level));
    std::copy(l.objects.begin(), l.objects.end(), image.begin() + ObjectRecordOffset(l.level));
  }
  if (plan.startingLevel) image[kStartLevelOffset] = plan.startingLevel->second;
}

}  // namespace trinket::interop
