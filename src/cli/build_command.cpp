// trinket-cli build: an image made from a clean original and a project tree,
// and the patch between them, as a hack's Makefile or CI job makes it.
#include <QCommandLineOption>
#include <QFileInfo>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/game_commands.h"
#include "patch/bps.h"
#include "patch/crc32.h"
#include "patch/ips.h"

namespace trinket::cli {

namespace {

// Builds the new image in memory and writes it, with an optional patch, at the very end. RunBuild
// parses the options, loads the tree and the base image, and has PlanTree work out the changes,
// which it applies to a second copy of the base's bytes; the patch comes from comparing the two
// copies. Errors leave through Fail and UsageFail, which throw, so a step that fails before
// WriteFilesWhole leaves the disk as it was.
patch::ByteSpan Span(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

// Copies the bytes, so the result does not depend on the vector afterwards.
QByteArray ToQByteArray(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

}  // namespace

int RunBuild(const QStringList& arguments) {
  CommandParser cmd("build",
                    "Makes OUT from ORIGINAL with the Tiled project tree DIR imported (as\n"
                    "'trinket-cli export IMAGE --level all -o DIR' writes it, with its graphics/),\n"
                    "every map and graphics file checked first, and writes it whole; ORIGINAL and the tree are only read. With\n"
                    "--patch, also the patch from ORIGINAL to OUT (.bps or .ips). The same tree\n"
                    "and original always give the same bytes.");
  cmd.setUsage({"DIR --base ORIGINAL.nes -o OUT.nes [--patch OUT.bps|OUT.ips] [--force]"});
  cmd.addPositional("DIR", "The project tree: its folder, its .tiled-project or its .world.");
  cmd.addOption({"base", "The clean image to start from; it is only read.", "ORIGINAL"});
  cmd.addOption({{"o", "output"}, "The image to write: a new file, never ORIGINAL or a file of the tree.", "OUT"});
  cmd.addOption({"patch", "Also write the patch from ORIGINAL to OUT: PATCH.bps or PATCH.ips.", "PATCH"});
  cmd.addOption({"force", "Replace OUT and PATCH if they exist."});
  cmd.addOption({"wait", "When another program is writing to OUT or PATCH, wait until it is done instead of "
                         "giving up."});
  // False means that --help was printed, which counts as success; wrong arguments throw instead.
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;
  // The parser knows no required options, so the two that a build cannot do without are checked by
  // hand.
  if (!cmd.isSet("base")) UsageFail("build: give the original image with --base");
  if (!cmd.isSet("output")) UsageFail("build: give the image to write with -o");
  const QString basePath = cmd.value("base");
  const QString output = cmd.value("output");
  const QString patchPath = cmd.value("patch");
  QString patchFormat;
  if (cmd.isSet("patch")) {
    // Only the part after the last dot counts, in any case: 'hack.v2.BPS' gives 'bps'. A name
    // without a suffix, or an empty one, is refused here, before any file is opened.
    patchFormat = QFileInfo(patchPath).suffix().toLower();
    if (patchFormat != QLatin1String("bps") && patchFormat != QLatin1String("ips")) {
      UsageFail(QStringLiteral("build: the patch '%1' must end in .bps or .ips").arg(patchPath));
    }
  }
  const bool force = cmd.isSet("force");

  const interop::LoadedTree tree = LoadTree(cmd.positional().at(0));
  ImageFile base(basePath);
  // ImageFile only warns about a short file and reads the missing bytes as 0; a build must not
  // start from such made-up bytes, so it stops. A longer file is let through.
  if (base.size() < static_cast<long long>(kImageSize)) {
    Fail(QStringLiteral("%1 is %2 bytes, shorter than the game's %3: not an image to build from")
             .arg(basePath)
             .arg(base.size())
             .arg(kImageSize));
  }
  // The bytes the plan was made from are the ones the image is built from.
  const std::vector<std::uint8_t> original(base.bytes().begin(), base.bytes().end());
  const auto [plan, art] = PlanTree(base, tree);

  // A second copy, because the patch below still needs the untouched original to compare with.
  std::vector<std::uint8_t> built = original;
  interop::ApplyGameImport(built, plan);
  // Every graphics byte lies inside the file: the plan refuses one past its end.
  for (const ByteWrite& w : art.imported.plan.writes) built.at(w.offset) = w.value;

  // Marked as UserFile, so an existing file is replaced only with --force.
  std::vector<OutputFile> outputs{{output, ToQByteArray(built), OutputKind::UserFile}};
  // Non-empty only when --patch was given, since an empty value has already failed the suffix
  // check.
  if (!patchPath.isEmpty()) {
    const patch::Outcome<patch::Bytes> made = patchFormat == QLatin1String("ips")
                                                  ? patch::CreateIps(Span(original), Span(built))
                                                  : patch::CreateBps(Span(original), Span(built));
    // The patch is made before anything is written, so a failure here leaves no image without its
    // patch.
    if (!made) Fail(QStringLiteral("%1: %2").arg(patchPath, QString::fromStdString(made.error().reason)));
    // Both files go into the one list, so that WriteFilesWhole checks the pair before it writes
    // the first.
    outputs.push_back({patchPath, ToQByteArray(made.value()), OutputKind::UserFile});
  }
  // The tree's files that this command did not read are no outputs either.
  for (const OutputFile& out : outputs) {
    for (const QString& own : tree.ownFiles) {
      if (SameFile(out.path, own)) Fail(QStringLiteral("refusing to write %1: it is %2, a file of the tree").arg(out.path, own));
    }
  }
  // The last argument says that this command offers --wait, so a refusal over a lock can suggest
  // it.
  WriteFilesWhole(outputs, WriteOptions{force, cmd.isSet("wait")}, true);

  // The first call fills %1 to %3 and each later one the lowest number left, so their order must
  // follow the text. One changed level gives '1 level changed', three give '3 levels changed'; the
  // parts on the starting level and the graphics vanish when there is nothing to tell.
  Print(QStringLiteral("%1: built from %2 and %3: %4 level%5 changed%6%7, CRC32 %8\n")
            .arg(output, basePath, tree.folder)
            .arg(plan.changed.size())
            .arg(plan.changed.size() == 1 ? "" : "s")
            .arg(plan.startingLevel ? QStringLiteral(", starting level %1 -> %2")
                                          .arg(plan.startingLevel->first)
                                          .arg(plan.startingLevel->second)
                                    : QString())
            .arg(art.any() ? QStringLiteral(", %1 graphics byte%2").arg(art.imported.plan.writes.size())
                                 .arg(art.imported.plan.writes.size() == 1 ? "" : "s")
                           : QString())
            .arg(QString::fromStdString(patch::Crc32Text(patch::Crc32(Span(built))))));
  if (!patchPath.isEmpty()) {
    Print(QStringLiteral("%1: %2 patch from %3 to %4\n").arg(patchPath, patchFormat.toUpper(), basePath, output));
  }
  return kExitOk;
}

}  // namespace trinket::cli
