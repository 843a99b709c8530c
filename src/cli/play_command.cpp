// trinket-cli play: a level of an image in an emulator, from a private copy
// in which the game starts on that level; or, with --screenshot, fceux run
// headless for a number of frames and its picture saved.
#include <QCommandLineOption>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstring>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "files/file_reader.h"
#include "interop/play/emulator.h"
#include "rom/level_records.h"

namespace trinket::cli {

namespace {

constexpr int kDefaultFrames = 60;
constexpr int kMaxFrames = 60 * 60 * 10;  // ten minutes of play
constexpr qint64 kScreenshotLimit = 16 * 1024 * 1024;

int RunScreenshot(const interop::PlayedCopy& copy, const QString& output, int frames, WriteOptions options) {
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString fceux = interop::FindInstalledProgram(QStringLiteral("fceux"), environment.value("PATH"));
  if (fceux.isEmpty()) {
    Fail("play --screenshot runs fceux, which is not installed: install the Debian package fceux");
  }
  if (environment.value("DISPLAY").isEmpty()) {
    Fail(
        "play --screenshot needs an X display for fceux, and DISPLAY is not set: run it on a virtual one "
        "with xvfb-run -a trinket-cli play ... (Debian package xvfb)");
  }
  const QString script = copy.filePath("screenshot.lua");
  const QString picture = copy.filePath("screenshot.png");
  const QByteArray scriptText = interop::ScreenshotScript(frames, picture);
  WriteFileWhole(script, scriptText, OutputKind::UserFile);

  const interop::ProgramCall call{fceux,
                                  {"--sound", "0", "--no-config", "1", "--loadlua", script, copy.path()}};
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  // fceux draws through Qt and crashes on a platform without a window
  // system (offscreen, as test suites set it): it is told to use X.
  QProcessEnvironment fceuxEnvironment = environment;
  fceuxEnvironment.insert("QT_QPA_PLATFORM", "xcb");
  process.setProcessEnvironment(fceuxEnvironment);
  process.start(call.program, call.arguments);
  if (!process.waitForStarted()) {
    Fail(QStringLiteral("%1 cannot be started: %2").arg(fceux, process.errorString()));
  }
  // Far more than the frames take: fceux runs them as fast as it can.
  const int timeout = 60'000 + frames * 100;
  if (!process.waitForFinished(timeout)) {
    process.kill();
    process.waitForFinished();
    Fail(QStringLiteral("fceux did not finish within %1 seconds: %2")
             .arg(timeout / 1000)
             .arg(interop::CommandText(call)));
  }
  const QByteArray log = process.readAll();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    Fail(QStringLiteral("fceux failed (%1): %2\n%3")
             .arg(process.exitStatus() == QProcess::NormalExit
                      ? QStringLiteral("exit status %1").arg(process.exitCode())
                      : QStringLiteral("it crashed"),
                  interop::CommandText(call), interop::FirstLines(log)));
  }
  const Result<std::string> read = files::ReadFile(QFile::encodeName(picture).toStdString(), kScreenshotLimit,
                                                   "the screenshot");
  if (!read) {
    Fail(QStringLiteral("fceux saved no screenshot (%1)\n%2")
             .arg(interop::FailureText(read.error()), interop::FirstLines(log)));
  }
  const QByteArray png = QByteArray::fromStdString(read.value());
  if (!png.startsWith("\x89PNG\r\n\x1a\n")) Fail(QStringLiteral("fceux's screenshot is not a PNG file"));
  WriteFilesWhole({{output, png, OutputKind::Derived}}, options, true);
  return kExitOk;
}

int RunEmulator(const interop::PlayedCopy& copy, const QString& option) {
  const std::optional<interop::EmulatorChoice> choice = interop::ChooseEmulator(
      option, interop::SavedEmulatorCommand(), QProcessEnvironment::systemEnvironment());
  if (!choice) Fail(interop::NoEmulatorText());
  const std::optional<interop::ProgramCall> call =
      interop::ExpandEmulatorCommand(choice->command, copy.path());
  if (!call) Fail(QStringLiteral("the emulator command '%1' holds no program").arg(choice->command));

  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.start(call->program, call->arguments);
  if (!process.waitForStarted()) {
    Fail(QStringLiteral("the emulator cannot be started: %1: %2")
             .arg(interop::CommandText(*call), process.errorString()));
  }
  process.waitForFinished(-1);
  if (process.exitStatus() != QProcess::NormalExit) {
    Fail(QStringLiteral("the emulator crashed: %1").arg(interop::CommandText(*call)));
  }
  return process.exitCode();
}

}  // namespace

int RunPlay(const QStringList& arguments) {
  CommandParser cmd("play",
                    "Plays a level of IMAGE in an emulator. The emulator runs on a private copy\n"
                    "of IMAGE in which the game starts on that level; IMAGE is only read, and\n"
                    "the copy is removed when the emulator exits. The exit status is the\n"
                    "emulator's (1 when it cannot be run).\n"
                    "\n"
                    "  play IMAGE --level N [--emulator CMD] [--keep COPY.nes [--force]]\n"
                    "  play IMAGE --level N --screenshot OUT.png [--frames K]\n"
                    "\n"
                    "The emulator is --emulator, else the environment variable TRINKET_EMULATOR,\n"
                    "else the one set in the editor (Test > Emulator...), else the first of\n"
                    "fceux, mednafen and nestopia installed. In the command, %f stands for the\n"
                    "copy's path (appended when there is no %f); it is split into words at\n"
                    "spaces, double quotes grouping them, and never run through a shell.\n"
                    "\n"
                    "--screenshot runs fceux headless for K frames (60 if not given) and writes\n"
                    "its picture (256 x 224) to OUT.png. fceux needs an X display: on a machine\n"
                    "without one, run it under xvfb-run -a.");
  cmd.setUsage({"IMAGE --level N [--emulator CMD] [--keep COPY.nes [--force]]",
                "IMAGE --level N --screenshot OUT.png [--frames K]"});
  cmd.addPositional("IMAGE", "The game image.");
  cmd.addOption({"level", "The level to play, 1 to 64.", "N"});
  cmd.addOption({"emulator", "The emulator command; %f is the copy's path.", "CMD"});
  cmd.addOption({"keep", "Also write the played copy to COPY.nes (never over IMAGE).", "COPY.nes"});
  cmd.addOption({"force", "Replace COPY.nes if it exists (OUT.png always is)."});
  cmd.addOption({"wait", "When another program is writing to COPY.nes or OUT.png, wait until it is done "
                         "instead of giving up."});
  cmd.addOption({"screenshot", "Run fceux headless and write its picture to OUT.png.", "OUT.png"});
  cmd.addOption({"frames", "The frames fceux runs before the screenshot (1 to 36000; 60).", "K"});
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;

  if (!cmd.isSet("level")) UsageFail("play: give the level with --level N");
  if (IsLevelList(cmd.value("level"))) UsageFail("play: give one level, 1 to 64");
  const int level = ParseLevel(cmd.value("level"));
  const bool screenshot = cmd.isSet("screenshot");
  if (screenshot && cmd.isSet("emulator"))
    UsageFail("play: --screenshot runs fceux itself; leave out --emulator");
  if (!screenshot && cmd.isSet("frames")) UsageFail("play: --frames goes with --screenshot");
  int frames = kDefaultFrames;
  if (cmd.isSet("frames")) {
    bool ok = false;
    frames = cmd.value("frames").toInt(&ok);
    if (!ok || frames < 1 || frames > kMaxFrames) {
      UsageFail(QStringLiteral("play: --frames takes a number from 1 to %1, not '%2'")
                    .arg(kMaxFrames)
                    .arg(cmd.value("frames")));
    }
  }

  const QString imagePath = cmd.positional().at(0);
  ImageFile image(imagePath);
  // Refused before anything is played: the kept copy is an image, replaced
  // only with --force; a screenshot is made afresh each time.
  std::vector<OutputFile> outputs;
  if (cmd.isSet("keep")) outputs.push_back({cmd.value("keep"), {}, OutputKind::UserFile});
  if (screenshot) outputs.push_back({cmd.value("screenshot"), {}, OutputKind::Derived});
  CheckOutputs(outputs, cmd.isSet("force"));

  interop::PlayedLevel played;
  played.level = level;
  if (!LoadLevel(image.rom(), level, played.tiles, played.objects)) Fail("play: no such level");
  if (image.rom().readErrors() != 0) {
    Fail(QStringLiteral("%1: reading level %2 failed: %3")
             .arg(imagePath)
             .arg(level + 1)
             .arg(QString::fromLocal8Bit(std::strerror(image.rom().lastReadError()))));
  }
  Result<std::unique_ptr<interop::PlayedCopy>> made =
      interop::PlayedCopy::Make(imagePath, image.rom().fileSize(), played);
  if (!made) Fail(interop::FailureText(made.error()));
  const std::unique_ptr<interop::PlayedCopy> copy = std::move(made).value();

  const WriteOptions options{cmd.isSet("force"), cmd.isSet("wait")};
  if (cmd.isSet("keep")) {
    const Result<std::string> bytes =
        files::ReadFile(QFile::encodeName(copy->path()).toStdString(),
                        static_cast<std::size_t>(image.rom().fileSize()) + kImageSize, "the played copy");
    if (!bytes) Fail(interop::FailureText(bytes.error()));
    WriteFilesWhole({{cmd.value("keep"), QByteArray::fromStdString(bytes.value()), OutputKind::UserFile}}, options,
                    true);
  }
  if (screenshot) return RunScreenshot(*copy, cmd.value("screenshot"), frames, options);
  return RunEmulator(*copy, cmd.value("emulator"));
}

}  // namespace trinket::cli
