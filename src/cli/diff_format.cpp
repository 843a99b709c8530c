// Formatting comparisons for people and for scripts.
#include "cli/diff_format.h"

#include <QJsonArray>

#include <algorithm>

#include "rom/level_records.h"
#include "rom/number_text.h"
#include "rom/object_table.h"

namespace trinket::cli {

namespace {

// Turns comparison results into indented text for people or JSON objects for scripts, both from
// the same structures. ImageDiffText and ImageDiffJson call their per-level counterparts for the
// level part and then add the changed ranges of the regions. PlannedSaves goes the other way and
// builds an ImageDiff from planned level changes, so that a dry run can use the same formatting.
// The functions share no state and work on their arguments alone. Level numbers are zero-based in
// the data and are raised by one wherever they are shown.
QString Hex(unsigned value, int digits = 2) { return QString::fromStdString(HexText(value, digits)); }

// A negative object marks a record byte that belongs to no object, so the field name stands alone.
// That test has to come first, because the second form uses the number as an index into
// kObjectTable.
QString FieldText(const RecordChange& c) {
  if (c.object < 0) return QString::fromLatin1(RecordFieldName(c.field));
  return QStringLiteral("%1 %2").arg(QString::fromLatin1(kObjectTable[c.object].name),
                                     QString::fromLatin1(RecordFieldName(c.field)));
}

// The level a starting-level byte names.
QString LevelNamed(int byte) {
  // The byte is zero-based: 4 reads as "level 5". A value that is no level index gives "no level"
  // rather than a number.
  return IsLevelIndex(byte) ? QStringLiteral("level %1").arg(byte + 1) : QStringLiteral("no level");
}

}  // namespace

QString LevelChangesText(const LevelChanges& changes) {
  QString text = QStringLiteral("level %1: %2 cell%3, %4 record byte%5\n")
                     .arg(changes.level + 1)
                     .arg(changes.cells.size())
                     .arg(changes.cells.size() == 1 ? "" : "s")
                     .arg(changes.record.size())
                     .arg(changes.record.size() == 1 ? "" : "s");
  for (const CellChange& c : changes.cells) {
    text += QStringLiteral("  cell %1 x %2: tile %3 -> %4\n")
                .arg(c.column)
                .arg(c.row)
                .arg(Hex(c.before), Hex(c.after));
  }
  // Record bytes are printed in decimal, while the tiles above are in hexadecimal.
  for (const RecordChange& c : changes.record) {
    text += QStringLiteral("  %1 (record byte %2): %3 -> %4\n")
                .arg(FieldText(c))
                .arg(c.offset)
                .arg(c.before)
                .arg(c.after);
  }
  return text;
}

QJsonObject LevelChangesJson(const LevelChanges& changes) {
  QJsonArray cells;
  for (const CellChange& c : changes.cells) {
    cells.append(QJsonObject{{"cell", c.cell},
                             {"column", c.column},
                             {"row", c.row},
                             {"old", c.before},
                             {"new", c.after}});
  }
  QJsonArray record;
  for (const RecordChange& c : changes.record) {
    QJsonObject o{{"offset", c.offset},
                  {"field", QString::fromLatin1(RecordFieldName(c.field))},
                  {"old", c.before},
                  {"new", c.after}};
    // The keys "object" and "name" are left out for a byte of no object, so a reader of the JSON
    // has to test for them.
    if (c.object >= 0) {
      o.insert("object", c.object);
      o.insert("name", QString::fromLatin1(kObjectTable[c.object].name));
    }
    record.append(o);
  }
  return QJsonObject{{"level", changes.level + 1}, {"cells", cells}, {"record", record}};
}

QString ImageDiffText(const ImageDiff& diff) {
  QString text;
  // Equal sizes give no size line, and a diff without levels or regions then gives an empty
  // string.
  if (diff.sizeA != diff.sizeB) {
    text += QStringLiteral("size: %1 -> %2 bytes\n").arg(diff.sizeA).arg(diff.sizeB);
  }
  for (const LevelChanges& l : diff.levels) text += LevelChangesText(l);
  for (const RegionChanges& r : diff.regions) {
    const RomOffset bytes = r.byteCount;
    text += QStringLiteral("%1: %2 in %3 range%4\n")
                .arg(QString::fromStdString(r.region), QString::fromStdString(SizeText(bytes)))
                .arg(r.rangeCount)
                .arg(r.rangeCount == 1 ? "" : "s");
    for (const ByteRange& b : r.ranges) {
      // Only a change of exactly this one byte names levels. A longer range that starts here takes
      // the general form below.
      if (b.count == 1 && b.first == kStartLevelOffset) {
        // The byte, and the levels it names, numbered as everywhere else.
        text += QStringLiteral("  %1: %2 -> %3 (%4 -> %5)\n")
                    .arg(Hex(b.first, 4))
                    .arg(b.before)
                    .arg(b.after)
                    .arg(LevelNamed(b.before), LevelNamed(b.after));
        continue;
      }
      // The printed end is inclusive: a range that starts at 0x100 with a count of 4 ends at
      // 0x103. Old and new values appear for single bytes only.
      text += b.count == 1 ? QStringLiteral("  %1: %2 -> %3\n").arg(Hex(b.first, 4)).arg(b.before).arg(b.after)
                           : QStringLiteral("  %1..%2 (%3)\n")
                                 .arg(Hex(b.first, 4), Hex(b.first + b.count - 1, 4),
                                      QString::fromStdString(SizeText(b.count)));
    }
    // The list may hold fewer ranges than were counted. With 50 counted and 20 listed, the line
    // says 30 more.
    if (r.rangeCount > r.ranges.size()) {
      text += QStringLiteral("  %1 and %2 more (--all lists them)\n")
                  .arg(QChar(0x2026))
                  .arg(r.rangeCount - r.ranges.size());
    }
  }
  return text;
}

QJsonObject ImageDiffJson(const ImageDiff& diff) {
  QJsonArray levels;
  for (const LevelChanges& l : diff.levels) levels.append(LevelChangesJson(l));
  QJsonArray regions;
  for (const RegionChanges& r : diff.regions) {
    QJsonArray ranges;
    for (const ByteRange& b : r.ranges) {
      QJsonObject range{{"offset", static_cast<qint64>(b.first)},
                        {"length", static_cast<qint64>(b.count)}};
      // A longer range carries its offset and length but no values, so "old" and "new" exist only
      // when "length" is 1.
      if (b.count == 1) {
        range.insert("old", b.before);
        range.insert("new", b.after);
      }
      ranges.append(range);
    }
    regions.append(QJsonObject{{"region", QString::fromStdString(r.region)},
                               {"ranges", ranges},
                               {"more_ranges", static_cast<qint64>(r.rangeCount - r.ranges.size())}});
  }
  return QJsonObject{{"identical", diff.identical()},
                     {"size_a", diff.sizeA},
                     {"size_b", diff.sizeB},
                     {"levels", levels},
                     {"regions", regions}};
}

ImageDiff PlannedSaves(long long size, const std::vector<LevelChanges>& changes) {
  ImageDiff diff;
  diff.sizeA = size;
  diff.sizeB = size;
  for (const LevelChanges& c : changes) {
    // A level without changes is not listed, and its slot must not lengthen the planned size
    // either.
    if (c.cells.empty() && c.record.empty()) continue;
    // The size can only grow, and the slot that ends furthest decides. For a file of 1000 bytes
    // and slots ending at 900 and 1200, sizeB becomes 1200.
    diff.sizeB = std::max<long long>(diff.sizeB, ObjectRecordOffset(c.level) + kLevelObjectBytes);
    diff.levels.push_back(c);
  }
  return diff;
}

}  // namespace trinket::cli
