// The emulator command, the choice of emulator and the played copy.
#include "interop/play/emulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <cerrno>
#include <cstring>

#include "files/descriptor.h"
#include "files/file_reader.h"
#include "files/safe_writer.h"
#include "rom/rom_image.h"

namespace trinket::interop {

namespace {

constexpr char kSettingsOrganization[] = "trinket";
constexpr char kSettingsApplication[] = "trinket";
constexpr char kEmulatorKey[] = "test/emulator";

// Images are small; anything far larger is not one.
constexpr qint64 kImageReadLimit = 64 * 1024 * 1024;

const char* const kKnownEmulators[] = {"fceux", "mednafen", "nestopia"};

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString PrivateFolderBase() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) return runtime;
  return QDir::tempPath();
}

}  // namespace

std::optional<ProgramCall> ExpandEmulatorCommand(const QString& command, const QString& path) {
  QStringList words = QProcess::splitCommand(command);
  if (words.isEmpty()) return std::nullopt;
  bool placed = false;
  for (QString& word : words) {
    if (word.contains(QLatin1String("%f"))) {
      word.replace(QLatin1String("%f"), path);
      placed = true;
    }
  }
  if (!placed) words.append(path);
  ProgramCall call;
  call.program = words.takeFirst();
  call.arguments = words;
  return call;
}

QString SavedEmulatorCommand() {
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  return settings.value(kEmulatorKey).toString();
}

void SaveEmulatorCommand(const QString& command) {
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  if (command.trimmed().isEmpty()) {
    settings.remove(kEmulatorKey);
  } else {
    settings.setValue(kEmulatorKey, command);
  }
}

QStringList GameFolders() { return {QStringLiteral("/usr/games")}; }

QString FindInstalledProgram(const QString& name, const QString& searchPath, const QStringList& more) {
  QStringList folders = searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  folders.append(more);
  for (const QString& folder : folders) {
    if (!QDir::isAbsolutePath(folder)) continue;  // never the current folder
    const QFileInfo candidate(QDir(folder).filePath(name));
    if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
  }
  return {};
}

QString FindInstalledEmulator(const QString& searchPath, const QStringList& more) {
  for (const char* name : kKnownEmulators) {
    QString found = FindInstalledProgram(QString::fromLatin1(name), searchPath, more);
    if (!found.isEmpty()) return found;
  }
  return {};
}

std::optional<EmulatorChoice> ChooseEmulator(const QString& option, const QString& setting,
                                             const QProcessEnvironment& environment,
                                             const QStringList& more) {
  if (!option.trimmed().isEmpty()) return EmulatorChoice{option, EmulatorSource::Option};
  const QString variable = environment.value(QString::fromLatin1(kEmulatorVariable));
  if (!variable.trimmed().isEmpty()) return EmulatorChoice{variable, EmulatorSource::Environment};
  if (!setting.trimmed().isEmpty()) return EmulatorChoice{setting, EmulatorSource::Setting};
  const QString installed = FindInstalledEmulator(environment.value(QStringLiteral("PATH")), more);
  if (!installed.isEmpty()) {
    // Quoted, so that a folder with a space stays one word.
    QString quoted = installed;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
    return EmulatorChoice{QLatin1Char('"') + quoted + QLatin1Char('"'), EmulatorSource::Installed};
  }
  return std::nullopt;
}

QString NoEmulatorText() {
  return QStringLiteral(
      "no emulator found: install one of the Debian packages fceux, mednafen or nestopia, "
      "or name one with --emulator or the environment variable TRINKET_EMULATOR");
}

Result<std::unique_ptr<PlayedCopy>> PlayedCopy::Make(const QString& imagePath, long long expectedSize,
                                                     const PlayedLevel& played) {
  const auto failed = [](const QString& subject, const QString& reason) {
    return Failure::Because(Native(subject), reason.toStdString());
  };
  if (!IsLevelIndex(played.level)) return failed({}, QStringLiteral("there is no level %1").arg(played.level + 1));
  // Read for the copy only: the image is no input of what the caller writes.
  files::ReadOptions once;
  once.hold = false;
  const Result<std::string> image = files::ReadFile(Native(imagePath), kImageReadLimit, "the image", once);
  if (!image) return image.error();
  const auto size = static_cast<long long>(image.value().size());
  if (expectedSize >= 0 && size != expectedSize) {
    return failed(imagePath, QStringLiteral("the image changed size on the disk (%1 bytes when it was opened, %2 now); "
                                            "nothing was played")
                                 .arg(expectedSize)
                                 .arg(size));
  }

  std::unique_ptr<PlayedCopy> copy(new PlayedCopy);
  copy->dir_ = std::make_unique<QTemporaryDir>(
      QDir(PrivateFolderBase()).filePath(QStringLiteral("trinket-play-XXXXXX")));
  if (!copy->dir_->isValid()) {
    return failed({}, QStringLiteral("the private folder for the played copy cannot be made: %1")
                          .arg(copy->dir_->errorString()));
  }
  if (!QFile::setPermissions(copy->dir_->path(),
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    return failed(copy->dir_->path(), QStringLiteral("its permissions cannot be set"));
  }
  QString base = QFileInfo(imagePath).completeBaseName();
  if (base.isEmpty()) base = QStringLiteral("image");
  copy->path_ = copy->dir_->filePath(QStringLiteral("%1-level-%2.nes").arg(base).arg(played.level + 1));
  // A new file only the user can read, through the one writer.
  files::Output output{Native(copy->path_), image.value(), files::OutputKind::UserFile, 0600};
  if (const Status written = files::WriteOutputs({output}, {}); !written) return written.error();

  // The level goes in exactly as saving it would write it.
  RomImage rom;
  if (rom.OpenRomImage(Native(copy->path_)) != OpenResult::Opened) {
    return failed(copy->path_, QString::fromStdString(rom.lastErrorText()));
  }
  LevelObjectBuffer objects = played.objects;
  const SaveResult saved =
      SaveLevel(rom, played.level, played.orientation, played.tune, played.tiles, objects);
  if (!saved) {
    return failed(copy->path_, QString::fromStdString(SaveFailureText(played.level, saved, files::ErrorText(saved.error))));
  }
  if (!rom.WriteRomByte(kStartLevelOffset, static_cast<std::uint8_t>(played.level)) || !rom.SyncRomImage()) {
    return failed(copy->path_,
                  QStringLiteral("the starting level cannot be written: %1").arg(QString::fromStdString(rom.lastErrorText())));
  }
  if (!rom.CloseRomImage()) return failed(copy->path_, QString::fromStdString(rom.lastErrorText()));
  return copy;
}

QByteArray ScreenshotScript(int frames, const QString& screenshotPath) {
  // Every byte of the path as a decimal escape: no path can end the string.
  QByteArray quoted;
  for (const char c : QFile::encodeName(screenshotPath)) {
    quoted += '\\' + QByteArray::number(static_cast<unsigned char>(c));
  }
  return "-- Written by trinket-cli play --screenshot.\n"
         "for i = 1, " +
         QByteArray::number(frames) +
         " do emu.frameadvance() end\n"
         "gui.savescreenshotas(\"" +
         quoted +
         "\")\n"
         "emu.exit()\n";
}

QString FailureText(const Failure& failure) {
  return QFile::decodeName(QByteArray::fromStdString(failure.message()));
}

QString CommandText(const ProgramCall& call) {
  QStringList words{call.program};
  words += call.arguments;
  return words.join(QLatin1Char(' '));
}

QString FirstLines(const QByteArray& output) {
  const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return lines.mid(0, kErrorLines).join(QLatin1Char('\n'));
}

}  // namespace trinket::interop
