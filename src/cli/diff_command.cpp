// trinket-cli diff: what differs between two images, level by level and
// region by region. Exits as cmp does: 0 the same, 1 different, 2 trouble.
#include <QCommandLineOption>
#include <QJsonDocument>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/diff_format.h"

namespace trinket::cli {

// Opens both images, lets CompareImages build one ImageDiff, and prints that as text or as one
// JSON line, so both forms report the same comparison. The failure code is set to 2 before
// anything can fail, because 1 is this command's answer for images that differ.
int RunDiff(const QStringList& arguments) {
  SetFailureExitCode(kExitUsage);
  CommandParser cmd("diff",
                    "Lists what differs between two images: for each level the changed cells\n"
                    "(column x row, old -> new tile) and record bytes (orientation, tune, each\n"
                    "object's column, row, type and extra byte); outside the levels the byte\n"
                    "ranges by region (starting level, graphics, metatiles, sprite table,\n"
                    "other); and a difference in size.\n"
                    "\n"
                    "Exit status: 0 when the images are the same, 1 when they differ, 2 on error.");
  cmd.setUsage({"IMAGE_A IMAGE_B [--json] [--all]"});
  cmd.addPositional("IMAGE_A", "The first image (the old one).");
  cmd.addPositional("IMAGE_B", "The second image (the new one).");
  cmd.addOption({"json", "Print the differences as one JSON document."});
  cmd.addOption({"all", QStringLiteral("List every differing range of a region, not only the first %1.").arg(kListedRanges)});
  if (!cmd.parse(arguments, 2, 2)) return kExitOk;

  ImageFile a(cmd.positional().at(0));
  ImageFile b(cmd.positional().at(1));
  // Refused before CompareImages starts reading. Shifting the limit right by 20 turns bytes into
  // the MiB of the message: 64 << 20 gives 64.
  for (const ImageFile* image : {&a, &b}) {
    if (image->size() > kMaxImageFileSize) {
      Fail(QStringLiteral("%1: larger than the limit of %2 MiB for an image").arg(image->path()).arg(kMaxImageFileSize >> 20));
    }
  }
  const ImageDiff diff = CompareImages(a.rom(), b.rom(), cmd.isSet("all") ? kAllRanges : kListedRanges);
  // The check has to follow the comparison, which does the reading, and precede the printing:
  // bytes that failed to read count as zeros, so they could show up as false differences or hide
  // real ones.
  a.FailOnReadErrors();
  b.FailOnReadErrors();
  if (cmd.isSet("json")) {
    PrintBytes(QJsonDocument(ImageDiffJson(diff)).toJson(QJsonDocument::Compact) + "\n");
  } else {
    Print(ImageDiffText(diff));
  }
  if (diff.identical()) Summary(QStringLiteral("%1 and %2 are the same").arg(a.path(), b.path()));
  // kExitFailure stands here for its value 1, "different", and not for an error.
  return diff.identical() ? kExitOk : kExitFailure;
}

}  // namespace trinket::cli
