// trinket-cli patch: make an IPS or BPS patch from an original and an edited
// image, apply one to a new file, and show what one holds. The formats live
// in the core; this file reads the files, checks where the result may go,
// and words the results and the refusals.
#include <QCommandLineOption>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "diff/image_diff.h"
#include "patch/bps.h"
#include "patch/crc32.h"
#include "patch/ips.h"

namespace trinket::cli {

namespace {

using patch::ByteSpan;
using patch::PatchError;
using patch::PatchFormat;

// A view, not a copy: the array has to outlive the span and stay unchanged while it is in use. The
// callers here pass named arrays that live until the command ends.
ByteSpan Span(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Copies the bytes, so the result does not depend on the vector. The size is passed along because
// an image or a patch may hold zero bytes, at which a plain C string would end.
QByteArray ToQByteArray(const patch::Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Hex is for the offsets in refusals and leaves the width to HexText; OffsetText pads the offsets
// in an image, so that the listed ranges line up with those of diff.
QString Hex(std::uint64_t value) { return QString::fromStdString(HexText(value)); }
// An offset in an image, as diff writes it: at least four hexadecimal digits.
QString OffsetText(std::uint64_t value) { return QString::fromStdString(HexText(value, 4)); }
QString CrcText(std::uint32_t crc) { return QString::fromStdString(patch::Crc32Text(crc)); }
QString CrcOf(const QByteArray& bytes) { return CrcText(patch::Crc32(Span(bytes))); }

// The full name is needed: inside this function a plain SizeText would find the function itself
// and not the one in the outer namespace.
QString SizeText(std::uint64_t n) { return QString::fromStdString(trinket::SizeText(n)); }

// `path` is the file that is to blame, and the error brings its own offset and reason. The
// noreturn mark matters to the callers: RunPatchInfo ends with this call and no return, and
// RunPatchApply relies on it to go on only with a result.
[[noreturn]] void FailAt(const QString& path, const PatchError& error) {
  Fail(QStringLiteral("%1: offset %2: %3").arg(path, Hex(error.offset), QString::fromStdString(error.reason)));
}

// A range ends just before `end`, so the length is a plain difference: begin 112 and end 132 give
// offset 112 and length 20, which RangesText shows as 0x0070..0x0083.
QJsonArray RangesJson(const std::vector<patch::ByteRange>& ranges) {
  QJsonArray array;
  for (const patch::ByteRange& r : ranges) {
    array.append(QJsonObject{{"offset", static_cast<qint64>(r.begin)},
                             {"length", static_cast<qint64>(r.end - r.begin)}});
  }
  return array;
}

// What a patch writes in the game's terms, as diff names them: counted over
// every range, also those past the listed ones.
QString TouchesText(const ImageTouches& touches) {
  // Both lists have to be empty for "nothing": a patch may touch only levels, or only bytes
  // outside them.
  if (touches.levels.empty() && touches.regions.empty()) return QStringLiteral("touches: nothing\n");
  QString text = QStringLiteral("touches:\n");
  for (const LevelTouch& l : touches.levels) {
    QStringList parts;
    // A count of zero is left out, so a level with only its cells touched says nothing of its
    // record, and the other way round.
    if (l.cells > 0) parts << QStringLiteral("%1 cell%2").arg(l.cells).arg(l.cells == 1 ? "" : "s");
    if (l.recordBytes > 0) {
      QStringList fields;
      for (const std::string& f : l.fields) fields << QString::fromStdString(f);
      parts << QStringLiteral("%1 record byte%2 (%3)")
                   .arg(l.recordBytes)
                   .arg(l.recordBytes == 1 ? "" : "s")
                   .arg(fields.join(", "));
    }
    // Levels count from 0 inside the program and from 1 in everything the user sees, so level
    // index 0 is printed as "level 1".
    text += QStringLiteral("  level %1: %2\n").arg(l.level + 1).arg(parts.join(", "));
  }
  for (const RegionTouch& r : touches.regions) {
    // What the patch writes there, changed or not: without the image it
    // cannot say how many of them differ, which diff counts.
    text += QStringLiteral("  %1: %2 written\n").arg(QString::fromStdString(r.region), SizeText(r.bytes));
  }
  return text;
}

// Holds the same counts as TouchesText, but keeps the zeros: each level has all four keys, with an
// empty "fields" array when no record byte is touched. The level number is the user's, from 1,
// here as well.
QJsonObject TouchesJson(const ImageTouches& touches) {
  QJsonArray levels;
  for (const LevelTouch& l : touches.levels) {
    QJsonArray fields;
    for (const std::string& f : l.fields) fields.append(QString::fromStdString(f));
    levels.append(QJsonObject{{"level", l.level + 1},
                              {"cells", l.cells},
                              {"record_bytes", l.recordBytes},
                              {"fields", fields}});
  }
  QJsonArray regions;
  for (const RegionTouch& r : touches.regions) {
    regions.append(QJsonObject{{"region", QString::fromStdString(r.region)},
                               {"bytes", static_cast<qint64>(r.bytes)}});
  }
  return QJsonObject{{"levels", levels}, {"regions", regions}};
}

// The ranges as diff writes them: 0x0070..0x0083 (20 bytes), 0x8E71 (1 byte).
// `ranges` are the first of `count`: the rest are counted, not listed.
QString RangesText(const std::vector<patch::ByteRange>& ranges, std::size_t count, const ImageTouches& touches) {
  QString text = TouchesText(touches);
  // The full count is asked, not the list, which holds only as many ranges as the reader was told
  // to keep.
  if (count == 0) return text + QStringLiteral("changed ranges: none\n");
  text += QStringLiteral("changed ranges: %1\n").arg(count);
  for (const patch::ByteRange& r : ranges) {
    const std::uint64_t n = r.end - r.begin;
    // The printed end is the last byte inside the range, hence end - 1: begin 0x70 and end 0x84
    // are printed as 0x0070..0x0083. A range of one byte would show the same offset twice, so it
    // gets a form of its own.
    text += n == 1 ? QStringLiteral("  %1 (1 byte)\n").arg(OffsetText(r.begin))
                   : QStringLiteral("  %1..%2 (%3)\n").arg(OffsetText(r.begin), OffsetText(r.end - 1), SizeText(n));
  }
  // The test also protects the subtraction, which is unsigned. With 250 ranges found and 100 kept,
  // the line says that 150 more follow.
  if (count > ranges.size()) {
    text += QStringLiteral("  %1 and %2 more (--all lists them)\n").arg(QChar(0x2026)).arg(count - ranges.size());
  }
  return text;
}

// --- create ----------------------------------------------------------------

int RunPatchCreate(const QStringList& arguments) {
  // Settles the format, reads both images, checks the output and only then makes the patch. The
  // file is written last, so any refusal on the way leaves no patch behind.
  CommandParser cmd("patch create",
                    "Makes a patch that turns ORIGINAL into EDITED, to share a hack without\n"
                    "sharing the image. The format follows the extension of OUT (.ips or .bps)\n"
                    "or --format. BPS checks that it is applied to the right image; IPS reaches\n"
                    "only the first 16 MiB. The same two images always give the same patch.");
  cmd.setUsage({"ORIGINAL EDITED -o OUT.ips|OUT.bps [--format ips|bps] [--force]"});
  cmd.addPositional("ORIGINAL", "The image as it was.");
  cmd.addPositional("EDITED", "The image with your changes.");
  cmd.addOption({{"o", "output"}, "The patch file to write; - for standard output (give --format).", "OUT"});
  cmd.addOption({"format", "The patch format, ips or bps, when OUT's extension does not say.", "FORMAT"});
  cmd.addOption({"force", "Replace OUT if it exists."});
  if (!cmd.parse(arguments, 2, 2)) return kExitOk;
  if (!cmd.isSet("output")) UsageFail("patch create: give the patch to write with -o");
  const QString original = cmd.positional().at(0);
  const QString edited = cmd.positional().at(1);
  const QString output = cmd.value("output");

  // Only what follows the last dot counts, in any case: "hack.v2.IPS" gives "ips". Standard
  // output, given as "-", has no extension, which is why it needs --format.
  const QString suffix = QFileInfo(output).suffix().toLower();
  // Another extension is not an error yet: "hack.bin" says nothing about the format, and --format
  // may still do so.
  const QString byName = suffix == "ips" || suffix == "bps" ? suffix : QString();
  QString format = byName;
  if (cmd.isSet("format")) {
    format = cmd.value("format").toLower();
    if (format != "ips" && format != "bps") {
      UsageFail(QStringLiteral("patch create: unknown format '%1': give ips or bps").arg(cmd.value("format")));
    }
    // When the name and the option disagree, neither wins: a BPS patch named .ips would mislead
    // whoever receives it. An extension that names no format cannot disagree.
    if (!byName.isEmpty() && byName != format) {
      UsageFail(QStringLiteral("patch create: --format %1 does not match the extension of %2").arg(format, output));
    }
  }
  if (format.isEmpty()) {
    UsageFail(QStringLiteral("patch create: cannot tell the format from %1: name it .ips or .bps, or give --format")
                  .arg(output));
  }

  // The limit holds for each image on its own. Both arrays stay alive to the end, since the patch
  // maker, the comparison and the printed checksums all use them.
  const QByteArray before = ReadFileWhole(original, patch::kMaxImageSize, "the original image");
  const QByteArray after = ReadFileWhole(edited, patch::kMaxImageSize, "the edited image");
  const bool force = cmd.isSet("force");
  // Asked with empty contents, before the patch is made, so that an output that may not be written
  // is refused before the work and not after it.
  CheckOutputs({{output, {}, OutputKind::UserFile}}, force);
  const bool ips = format == "ips";
  const patch::Outcome<patch::Bytes> made =
      ips ? patch::CreateIps(Span(before), Span(after)) : patch::CreateBps(Span(before), Span(after));
  if (!made) FailAt(edited, made.error());
  // Two equal images are allowed: the patch is still made and written, and the user is told it
  // does nothing, since the same file named twice is an easy slip.
  if (before == after) Warn(QStringLiteral("%1 and %2 are the same: the patch changes nothing").arg(original, edited));
  const QByteArray bytes = ToQByteArray(made.value());
  WriteFileWhole(output, bytes, OutputKind::UserFile, force);
  if (IsStandardOutput(output)) return kExitOk;  // the patch is all that goes there

  // Each call of arg with three texts fills the three lowest markers left, so the calls must stay
  // in the order of the lines: 1 to 3 for the patch, 4 to 6 for the original, 7 to 9 for the
  // edited image.
  Print(QStringLiteral("%1: %2 patch, %3\n%4: %5, CRC32 %6\n%7: %8, CRC32 %9\n")
            .arg(output, ips ? "IPS" : "BPS", SizeText(static_cast<std::uint64_t>(bytes.size())))
            .arg(original, SizeText(static_cast<std::uint64_t>(before.size())), CrcOf(before))
            .arg(edited, SizeText(static_cast<std::uint64_t>(after.size())), CrcOf(after)));
  return kExitOk;
}

// --- apply -----------------------------------------------------------------

int RunPatchApply(const QStringList& arguments) {
  // Both formats end in the same variable, `result`, and share one write after it. Every refusal
  // comes before that write, which is what keeps a bad patch from leaving a partial image.
  CommandParser cmd("patch apply",
                    "Applies an IPS or BPS patch (told apart by its first bytes) to IMAGE and\n"
                    "writes the result, whole, to OUT. IMAGE is never changed. A BPS patch is\n"
                    "applied only to the image it was made for, and its result is checked.\n"
                    "A patch that is damaged or does not fit writes nothing.");
  cmd.setUsage({"IMAGE PATCH -o OUT [--force] [--ignore-checksum]"});
  cmd.addPositional("IMAGE", "The image to patch; it is only read.");
  cmd.addPositional("PATCH", "The .ips or .bps patch.");
  cmd.addOption({{"o", "output"}, "The patched image to write: a new file, never IMAGE; - for standard output.",
                 "OUT"});
  cmd.addOption({"force", "Replace OUT if it exists (OUT still may not be IMAGE or PATCH)."});
  cmd.addOption({"wait", "When another program is writing to OUT, wait until it is done instead of giving up."});
  cmd.addOption({"ignore-checksum",
                 "Apply a BPS patch even to an image other than the one it was made for, and keep "
                 "a result whose checksum is wrong. The patch's own checksum is always checked."});
  if (!cmd.parse(arguments, 2, 2)) return kExitOk;
  if (!cmd.isSet("output")) UsageFail("patch apply: give the patched image to write with -o");
  const QString imagePath = cmd.positional().at(0);
  const QString patchPath = cmd.positional().at(1);
  const QString output = cmd.value("output");
  const bool ignoreChecksum = cmd.isSet("ignore-checksum");

  const QByteArray patchBytes = ReadFileWhole(patchPath, patch::kMaxPatchSize, "the patch");
  const QByteArray image = ReadFileWhole(imagePath, patch::kMaxImageSize, "the image");
  const bool force = cmd.isSet("force");
  // Checked before the patch is applied, so a refused output costs no work. The contents are not
  // known yet and are left empty.
  CheckOutputs({{output, {}, OutputKind::UserFile}}, force);

  patch::Bytes result;
  // The patch's first bytes decide and not its name, so a BPS patch that was renamed to .ips is
  // still applied as BPS.
  const PatchFormat format = patch::DetectPatchFormat(Span(patchBytes));
  if (format == PatchFormat::Ips) {
    // A warning rather than a refusal, so a script can pass the same options for patches of either
    // format.
    if (ignoreChecksum) Warn("--ignore-checksum has no effect: an IPS patch carries no checksums");
    patch::Outcome<patch::Bytes> applied = patch::ApplyIps(Span(image), Span(patchBytes));
    if (!applied) FailAt(patchPath, applied.error());
    // Moved out of the outcome, since the result is a whole image and the outcome is not used
    // again.
    result = std::move(applied).value();
    // IPS cannot tell its own result from the image it was made for.
    if (Span(image).size() == result.size() && std::equal(result.begin(), result.end(), Span(image).begin())) {
      // The sizes are compared first because std::equal walks as many image bytes as the result
      // holds, and would run past the end of a shorter image. This stays a warning: the output is
      // still written, as a copy of the image.
      Warn(QStringLiteral("%1 already holds every byte %2 writes: it may have been applied already, and %3 "
                          "is the same image")
               .arg(imagePath, patchPath, output));
    }
  } else if (format == PatchFormat::Bps) {
    patch::BpsApplyOptions options;
    options.ignoreChecksums = ignoreChecksum;
    patch::Outcome<patch::BpsApplied> applied = patch::ApplyBps(Span(image), Span(patchBytes), options);
    if (!applied) {
      const PatchError& e = applied.error();
      // Asked before the checksum mismatch: an image that has the patch already must not get the
      // hint about --ignore-checksum, which would invite applying the patch a second time.
      if (e.alreadyApplied) FailAt(patchPath, e);
      // Only this kind of refusal gets the hint, since the option helps with nothing else; a
      // damaged patch falls through to the plain message below.
      if (e.checksumMismatch) {
        Fail(QStringLiteral("%1: offset %2: %3 (--ignore-checksum applies it anyway)")
                 .arg(patchPath, Hex(e.offset), QString::fromStdString(e.reason)));
      }
      FailAt(patchPath, e);
    }
    // Each check that failed but was passed over is named, so a result kept by --ignore-checksum
    // does not look like a verified one. The list stays empty when all checksums agree.
    for (const std::string& text : applied.value().overridden) {
      Warn(QStringLiteral("%1: %2; applied anyway (--ignore-checksum)").arg(patchPath, QString::fromStdString(text)));
    }
    result = std::move(applied.value().target);
  } else {
    // Offset 0, because the signature at the very start is what did not match. The call does not
    // return, so `result` has been set by one of the two branches above.
    FailAt(patchPath, {0, "not an IPS or BPS patch: it starts with neither \"PATCH\" nor \"BPS1\""});
  }

  const QByteArray bytes = ToQByteArray(result);
  // --wait has its effect only here: the earlier check of the output is given `force` alone.
  WriteFilesWhole({{output, bytes, OutputKind::UserFile}}, WriteOptions{force, cmd.isSet("wait")}, true);
  if (IsStandardOutput(output)) return kExitOk;  // the image is all that goes there
  // The checksum is taken from the bytes handed to the writer, so it can be compared with the
  // target CRC32 that 'patch info' shows for a BPS patch.
  Print(QStringLiteral("%1: %2, CRC32 %3\n")
            .arg(output, SizeText(static_cast<std::uint64_t>(bytes.size())), CrcOf(bytes)));
  return kExitOk;
}

// --- info ------------------------------------------------------------------

int RunPatchInfo(const QStringList& arguments) {
  CommandParser cmd("patch info",
                    "Shows what a patch holds: its format, the sizes and CRC32s of the images it\n"
                    "is made between (BPS), and the ranges of the image it changes. A damaged\n"
                    "patch is reported with the offset where it goes wrong.");
  cmd.setUsage({"PATCH [--json] [--all]"});
  cmd.addPositional("PATCH", "The .ips or .bps patch.");
  cmd.addOption({"json", "Print the same as one JSON document."});
  // The number comes from the constant that sets the limit below, so the help text cannot fall out
  // of step with it.
  cmd.addOption({"all", QStringLiteral("List every changed range, not only the first %1.").arg(kListedRanges)});
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;
  // Limits only how many ranges are kept for listing. The total count and the touched levels and
  // regions still cover the whole patch.
  const std::size_t listed = cmd.isSet("all") ? kAllRanges : kListedRanges;
  const QString path = cmd.positional().at(0);
  const QByteArray bytes = ReadFileWhole(path, patch::kMaxPatchSize);
  const bool json = cmd.isSet("json");
  const auto patchSize = static_cast<std::uint64_t>(bytes.size());

  // Each known format prints its summary and returns from within its case. Only the unknown one
  // leaves the switch, for the refusal at the end.
  switch (patch::DetectPatchFormat(Span(bytes))) {
    case PatchFormat::Ips: {
      // Collects what is touched through the callback, which is given ranges beyond the listed
      // ones too; working from the kept list would miss those. It is read only after ReadIps has
      // succeeded, as a damaged patch could leave it half filled.
      TouchCounter touched;
      const patch::Outcome<patch::IpsSummary> read =
          patch::ReadIps(Span(bytes), listed, [&](std::uint64_t b, std::uint64_t e) { touched.add(b, e); });
      if (!read) FailAt(path, read.error());
      const patch::IpsSummary& s = read.value();
      if (json) {
        // QJsonObject keeps its keys sorted, so the order written here does not show in the output
        // and may be changed freely.
        QJsonObject doc{{"format", "ips"},
                        {"size", static_cast<qint64>(patchSize)},
                        {"crc32", CrcOf(bytes)},
                        {"records", static_cast<qint64>(s.recordCount)},
                        {"rle_records", static_cast<qint64>(s.runCount)},
                        {"written_end", static_cast<qint64>(s.writtenEnd)},
                        {"ranges", RangesJson(s.writtenRanges)},
                        {"more_ranges", static_cast<qint64>(s.writtenRangeCount - s.writtenRanges.size())},
                        {"touches", TouchesJson(touched.touches())}};
        // The key is there in every document: null when the patch does not cut the image, so that
        // a reader can tell that from a cut to size 0.
        doc.insert("truncate_to", s.truncateTo ? QJsonValue(static_cast<qint64>(*s.truncateTo)) : QJsonValue());
        PrintBytes(QJsonDocument(doc).toJson(QJsonDocument::Compact) + "\n");
        return kExitOk;
      }
      QString text = QStringLiteral("%1: IPS patch, %2, CRC32 %3\n").arg(path, SizeText(patchSize), CrcOf(bytes));
      text += QStringLiteral("image: not named (IPS carries no sizes or checksums)\n");
      text += QStringLiteral("records: %1 (%2 RLE)\n").arg(s.recordCount).arg(s.runCount);
      // writtenEnd is one past the last byte written, so end 0x84 is shown as 0x0083. For a patch
      // that writes nothing it is 0, and taking one off would wrap round to a huge offset.
      if (s.writtenEnd > 0) {
        text += QStringLiteral("last byte written: %1\n").arg(OffsetText(s.writtenEnd - 1));
      }
      if (s.truncateTo) text += QStringLiteral("truncates to: %1\n").arg(SizeText(*s.truncateTo));
      text += RangesText(s.writtenRanges, s.writtenRangeCount, touched.touches());
      Print(text);
      return kExitOk;
    }
    case PatchFormat::Bps: {
      TouchCounter touched;
      const patch::Outcome<patch::BpsSummary> read = patch::ReadBps(
          Span(bytes), patch::kMaxImageSize, listed, [&](std::uint64_t b, std::uint64_t e) { touched.add(b, e); });
      // Past this line the summary is complete; a damaged patch has been reported with its offset,
      // and no half summary is printed.
      if (!read) FailAt(path, read.error());
      const patch::BpsSummary& s = read.value();
      const auto& n = s.actionCounts;
      if (json) {
        QJsonObject actions;
        // The counts are indexed by the value of the action, so the cast back gives each count its
        // name. A kind that the patch does not use still appears, with 0.
        for (std::size_t k = 0; k < patch::kBpsActionKinds; ++k) {
          actions.insert(patch::BpsActionName(static_cast<patch::BpsAction>(k)), static_cast<qint64>(n[k]));
        }
        const QJsonObject doc{{"format", "bps"},
                              {"size", static_cast<qint64>(patchSize)},
                              {"source_size", static_cast<qint64>(s.sourceSize)},
                              {"source_crc32", CrcText(s.sourceCrc)},
                              {"target_size", static_cast<qint64>(s.targetSize)},
                              {"target_crc32", CrcText(s.targetCrc)},
                              {"patch_crc32", CrcText(s.patchCrc)},
                              {"metadata", QString::fromUtf8(ToQByteArray(s.metadata))},
                              {"actions", actions},
                              {"ranges", RangesJson(s.changedRanges)},
                              {"more_ranges", static_cast<qint64>(s.changedRangeCount - s.changedRanges.size())},
                              {"touches", TouchesJson(touched.touches())}};
        PrintBytes(QJsonDocument(doc).toJson(QJsonDocument::Compact) + "\n");
        return kExitOk;
      }
      QString text = QStringLiteral("%1: BPS patch, %2\n").arg(path, SizeText(patchSize));
      text += QStringLiteral("source: %1, CRC32 %2\n").arg(SizeText(s.sourceSize), CrcText(s.sourceCrc));
      text += QStringLiteral("target: %1, CRC32 %2\n").arg(SizeText(s.targetSize), CrcText(s.targetCrc));
      // The word "correct" is not tested here: it relies on ReadBps refusing a patch whose own
      // checksum is wrong.
      text += QStringLiteral("patch CRC32: %1 (correct)\n").arg(CrcText(s.patchCrc));
      // Only the size is shown, since metadata can be long or hold line breaks that would spoil
      // the lines around it. The JSON document carries the text itself, read as UTF-8.
      text += s.metadata.empty() ? QStringLiteral("metadata: none\n")
                                 : QStringLiteral("metadata: %1\n").arg(SizeText(s.metadata.size()));
      // The four names are fixed in the text and must stay in the order of the action values 0 to
      // 3, by which the counts are indexed; the JSON branch takes its names from BpsActionName
      // instead.
      text += QStringLiteral("actions: %1 SourceRead, %2 TargetRead, %3 SourceCopy, %4 TargetCopy\n")
                  .arg(n[0])
                  .arg(n[1])
                  .arg(n[2])
                  .arg(n[3]);
      text += RangesText(s.changedRanges, s.changedRangeCount, touched.touches());
      Print(text);
      return kExitOk;
    }
    case PatchFormat::Unknown: break;
  }
  // Reached only for an unknown format. No return follows, because FailAt does not come back.
  FailAt(path, {0, "not an IPS or BPS patch: it starts with neither \"PATCH\" nor \"BPS1\""});
}

QString PatchHelp() {
  return QStringLiteral(
      "Usage: trinket-cli patch SUB-COMMAND [options] [arguments]\n"
      "\n"
      "Share a hack as a patch instead of an image.\n"
      "\n"
      "Sub-commands:\n"
      "  create ORIGINAL EDITED -o OUT.ips|OUT.bps   make a patch (format from the extension or --format)\n"
      "  apply IMAGE PATCH -o OUT [--force]          write IMAGE with PATCH applied to OUT\n"
      "  info PATCH [--json] [--all]                 show the format, sizes, checksums and what it changes\n"
      "\n"
      "Run 'trinket-cli patch SUB-COMMAND --help' for a sub-command's options.\n");
}

}  // namespace

int RunPatch(const QStringList& arguments) {
  // Comes first so that a usage error raised in this function already has the command's name for
  // the hint that main prints.
  SetCurrentCommand("patch");
  if (arguments.isEmpty()) UsageFail("patch: give a sub-command: create, apply or info");
  const QString& sub = arguments.at(0);
  if (sub == QLatin1String("-h") || sub == QLatin1String("--help") || sub == QLatin1String("help")) {
    Print(PatchHelp());
    return kExitOk;
  }
  // The sub-command's own name is dropped, so that its parser sees only what belongs to it and
  // counts the positional arguments correctly.
  const QStringList rest = arguments.mid(1);
  if (sub == QLatin1String("create")) return RunPatchCreate(rest);
  if (sub == QLatin1String("apply")) return RunPatchApply(rest);
  if (sub == QLatin1String("info")) return RunPatchInfo(rest);
  // Relies on UsageFail not returning, as no exit code is given after it.
  UsageFail(QStringLiteral("patch: unknown sub-command '%1': give create, apply or info").arg(sub));
}

}  // namespace trinket::cli
