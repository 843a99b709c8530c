// trinket-cli script: a Lua script over a copy of the image, in the
// sandbox; what it changed is then written as import writes a project tree.
#include <QCommandLineOption>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/diff_format.h"
#include "files/file_reader.h"
#include "interop/project/game_import.h"
#include "interop/script/script_host.h"
#include "interop/script/session_worlds.h"
#include "level/level_check.h"
#include "rom/rom_layout.h"

namespace trinket::cli {

namespace {

constexpr long long kMaxMemoryMiB = 4096;
constexpr double kMaxTimeoutSeconds = 24 * 60 * 60;

// Takes whole MiB and returns bytes: 64 becomes 64 << 20, or 67108864. The range is checked before
// the shift, and text that is empty, not decimal or too large for the type is refused through ok.
std::size_t ParseMemory(const QString& text) {
  bool ok = false;
  const long long n = text.trimmed().toLongLong(&ok, 10);
  if (!ok || n < 1 || n > kMaxMemoryMiB) {
    UsageFail(QStringLiteral("script: --memory '%1' is not a number of MiB from 1 to %2").arg(text).arg(kMaxMemoryMiB));
  }
  return static_cast<std::size_t>(n) << 20;
}

double ParseTimeout(const QString& text) {
  bool ok = false;
  const double s = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(s) || s <= 0 || s > kMaxTimeoutSeconds) {
    UsageFail(QStringLiteral("script: --timeout '%1' is not a number of seconds above 0 and up to %2")
                  .arg(text)
                  .arg(kMaxTimeoutSeconds));
  }
  return s;
}

// Any signed 64-bit decimal number will do, negative ones included. Text beyond that range clears
// ok and is refused like any other bad number.
std::int64_t ParseSeed(const QString& text) {
  bool ok = false;
  const qlonglong n = text.trimmed().toLongLong(&ok, 10);
  if (!ok) UsageFail(QStringLiteral("script: --seed '%1' is not a whole number").arg(text));
  return n;
}

// Written by length, so a NUL inside the script's text does not cut it short. Flushing each time
// means that what was printed before the script is stopped has already gone out.
void WriteOut(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The script's file: a regular file (a FIFO is refused without waiting for
// it), read whole once and held.
QByteArray ReadScript(const QString& path) {
  Result<std::string> script =
      files::ReadFile(QFile::encodeName(path).toStdString(), script::kMaxScriptBytes, "the script");
  if (!script) Fail(QString::fromLocal8Bit(script.error().message().c_str()));
  return QByteArray::fromStdString(script.value());
}

}  // namespace

// The script works on a copy in memory and the image file stays as it was until the script has
// ended well. What differs in the copy is then gathered into an import plan, which is either
// printed as a diff or written through the editing session.
int RunScript(const QStringList& arguments) {
  CommandParser cmd("script",
                    "Runs the Lua script SCRIPT over the image: the script sees the image as the\n"
                    "global 'image', reads and changes any level and the starting level through\n"
                    "the editor's own editing calls, and gets ARGS as 'arg' (see docs/scripting.md).\n"
                    "It runs in a sandbox: no files, no programs, no modules; its memory and its\n"
                    "time are capped. Only when it ends without an error are its changes written,\n"
                    "as 'import' writes a project tree: each level that differs is saved, one byte\n"
                    "at a time, then the starting-level byte; levels it did not change are not\n"
                    "touched. A script that fails or is stopped changes nothing.");
  cmd.setUsage({"SCRIPT.lua IMAGE [-- ARGS...] [--seed N] [--dry-run [--json]] [--force] [--wait] [--memory N] "
                "[--timeout S]"});
  cmd.addPositional("SCRIPT", "The Lua script to run (a text file).");
  cmd.addPositional("IMAGE", "The game image it works on.");
  cmd.addOption({"seed", "Seed math.random with N, so that a run can be repeated exactly (default: the time).", "N"});
  cmd.addOption({"dry-run", "Print what the script would change, as 'trinket-cli diff' does, and write nothing."});
  cmd.addOption({"json", "With --dry-run: print the changes as one JSON document (the script's print goes to stderr)."});
  cmd.addOption({"memory", "The most memory the script may use, in MiB (default 64).", "N"});
  cmd.addOption({"timeout", "The longest the script may run, in seconds (default 10).", "S"});
  AddImageWriteOptions(cmd);

  // Everything after "--" is the script's.
  QStringList own = arguments;
  QStringList scriptArguments;
  // Split at the first "--" before parsing, so that the script's arguments are never taken for
  // this command's options. With "--seed 7 -- --seed 9 x" the seed is 7 and the script gets
  // "--seed", "9" and "x". A second "--" is passed on to the script.
  if (const qsizetype dash = arguments.indexOf(QStringLiteral("--")); dash >= 0) {
    own = arguments.mid(0, dash);
    scriptArguments = arguments.mid(dash + 1);
  }
  if (!cmd.parse(own, 2, 2)) return kExitOk;

  const bool dryRun = cmd.isSet("dry-run");
  const bool json = cmd.isSet("json");
  if (json && !dryRun) UsageFail("script: --json goes with --dry-run");
  script::ScriptOptions options;
  // Limits and seed are set only when given; otherwise the defaults in ScriptOptions stand.
  if (cmd.isSet("memory")) options.memoryLimit = ParseMemory(cmd.value("memory"));
  if (cmd.isSet("timeout")) options.timeLimitSeconds = ParseTimeout(cmd.value("timeout"));
  if (cmd.isSet("seed")) options.seed = ParseSeed(cmd.value("seed"));
  for (const QString& a : scriptArguments) options.arguments.push_back(a.toStdString());
  // With --json standard output holds the document alone.
  std::FILE* printTo = json ? stderr : stdout;
  options.print = [printTo](std::string_view text) { WriteOut(printTo, text); };

  const QString scriptPath = cmd.positional().at(0);
  const QString imagePath = cmd.positional().at(1);
  // Read before the image is opened, so a script that cannot be read ends the command without
  // touching the image.
  const QByteArray source = ReadScript(scriptPath);
  ImageFile image(imagePath, dryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite, ImageWriteOptionsOf(cmd));

  // The clamp keeps the buffer between empty and kImageSize, whatever size is reported; bytes of a
  // longer file past that point are not copied.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::clamp<long long>(image.size(), 0, kImageSize)));
  // Shrinks the buffer to the bytes actually read, so a short read leaves no zero-filled tail that
  // could pass for image data. Read errors are then checked before the script sees any of it.
  bytes.resize(image.rom().ReadRomBlock(0, bytes.data(), bytes.size()));
  image.FailOnReadErrors();

  script::ImageCopyWorld world(std::move(bytes));
  if (!world.ok()) Fail(QStringLiteral("%1: the image could not be copied for the script").arg(imagePath));
  // Pushes out anything still buffered, so that it comes before the script's own output.
  std::fflush(stdout);
  const script::ScriptResult result =
      script::RunScript(std::string_view(source.constData(), static_cast<std::size_t>(source.size())),
                        scriptPath.toStdString(), world, options);
  if (!result.ok()) {
    Fail(QStringLiteral("%1; nothing was written").arg(QString::fromStdString(result.message)));
  }

  script::ImageCopyWorld::Changes changes = world.changes();
  interop::GameImportPlan plan;
  for (script::ImageCopyWorld::ChangedLevel& l : changes.levels) {
    // The game's rules, as import warns of them: what the script breaks
    // that the level did not break already.
    LevelTileBuffer oldTiles{};
    LevelObjectBuffer oldObjects{};
    // Read from the image, which still holds the level as it was before the script ran. Only the
    // objects are used below; the tiles are loaded because LoadLevel fills both.
    LoadLevel(image.rom(), l.level, oldTiles, oldObjects);
    const std::vector<LevelFinding> already = CheckLevel(l.level, oldObjects);
    // Only findings absent from the old level are reported: if it had A and B and now has B and C,
    // the warning is for C alone. Warnings do not hold back the write.
    for (const LevelFinding& f : CheckLevel(l.level, l.objects)) {
      if (std::find(already.begin(), already.end(), f) != already.end()) continue;
      Warn(QStringLiteral("%1: %2").arg(scriptPath, QString::fromStdString(FindingText(f))));
    }
    // The change list is moved out of the level here, so l.changes must not be read after this
    // line.
    plan.changed.push_back({l.level, l.tiles, l.objects, std::move(l.changes)});
  }
  // With 64 levels and 3 of them changed, this is 61.
  plan.unchanged = kLevelCount - static_cast<int>(plan.changed.size());
  plan.startingLevel = changes.startingLevel;

  if (dryRun) {
    const ImageDiff diff = interop::PlanAsDiff(plan, image.size());
    if (json) {
      PrintBytes(QJsonDocument(ImageDiffJson(diff)).toJson(QJsonDocument::Compact) + "\n");
    } else {
      Print(ImageDiffText(diff));
    }
    return kExitOk;
  }
  // Comes after the dry run, so a dry run prints its diff even when the plan is empty.
  if (plan.empty()) {
    Print(QStringLiteral("%1: the script changed nothing: nothing was written\n").arg(scriptPath));
    return kExitOk;
  }
  // Asked only once there is something to write, so a script that merely reads or prints still
  // succeeds on an image without write permission.
  if (image.rom().isReadOnly()) {
    Fail(QStringLiteral("%1: the image can only be read here (no permission to write it); nothing was written")
             .arg(imagePath));
  }
  const interop::GameWriteResult written = interop::WriteGameImport(image.session(), plan);
  if (!written.ok) Fail(QStringLiteral("%1: %2").arg(imagePath, written.message));
  // The callback ignores the level number, since every saved level has the same source: the
  // script.
  Print(interop::SavedLevelsText(plan, [&](int) { return scriptPath; }) + interop::SavedTotalText(imagePath, plan));
  return kExitOk;
}

}  // namespace trinket::cli
