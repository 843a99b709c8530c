// The emulator command, the choice of emulator and the played copy.
#include "interop/play/emulator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <cerrno>
#include <cstring>

#include "rom/rom_image.h"

namespace trinket::interop {

namespace {

constexpr char kSettingsOrganization[] = "trinket";
constexpr char kSettingsApplication[] = "trinket";
constexpr char kEmulatorKey[] = "test/emulator";

// Images are small; anything far larger is not one.
constexpr qint64 kImageReadLimit = 64 * 1024 * 1024;

const char* const kKnownEmulators[] = {"fceux", "mednafen", "nestopia"};

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Writes `bytes` to a new file at `path` (which must not exist).
bool WriteNewFile(const QString& path, const QByteArray& bytes, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
    return false;
  }
  qint64 written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        ::write(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error =
          QStringLiteral("%1: %2").arg(path, n < 0 ? ErrnoText(errno) : QStringLiteral("the write failed"));
      ::close(fd);
      return false;
    }
    written += n;
  }
  if (::close(fd) != 0) {
    *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
    return false;
  }
  return true;
}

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

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 limit, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  // Non-blocking, so that a FIFO cannot hold the open; it is refused below.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
    ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    *error = QStringLiteral("%1: not a regular file").arg(path);
    ::close(fd);
    return std::nullopt;
  }
  if (status.st_size > limit) {
    *error = QStringLiteral("%1: %2 bytes, more than the %3 an image can have")
                 .arg(path)
                 .arg(status.st_size)
                 .arg(limit);
    ::close(fd);
    return std::nullopt;
  }
  const qint64 size = status.st_size;
  QByteArray bytes(size + 1, '\0');  // one more, to see a file that grew
  qint64 got = 0;
  while (got < size + 1) {
    const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<std::size_t>(size + 1 - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = QStringLiteral("%1: reading failed at byte %2: %3").arg(path).arg(got).arg(ErrnoText(errno));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  ::close(fd);
  if (got != size) {
    *error = QStringLiteral("%1: the file changed size while it was read (%2 bytes, then %3)")
                 .arg(path)
                 .arg(size)
                 .arg(got);
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

std::unique_ptr<PlayedCopy> PlayedCopy::Make(const QString& imagePath, long long expectedSize,
                                             const PlayedLevel& played, QString* error) {
  if (!IsLevelIndex(played.level)) {
    *error = QStringLiteral("there is no level %1").arg(played.level + 1);
    return nullptr;
  }
  std::optional<QByteArray> image = ReadRegularFile(imagePath, kImageReadLimit, error);
  if (!image) return nullptr;
  if (expectedSize >= 0 && image->size() != expectedSize) {
    *error = QStringLiteral(
                 "%1: the image changed size on the disk (%2 bytes when it was opened, %3 now); "
                 "nothing was played")
                 .arg(imagePath)
                 .arg(expectedSize)
                 .arg(image->size());
    return nullptr;
  }

  std::unique_ptr<PlayedCopy> copy(new PlayedCopy);
  copy->dir_ = std::make_unique<QTemporaryDir>(
      QDir(PrivateFolderBase()).filePath(QStringLiteral("trinket-play-XXXXXX")));
  if (!copy->dir_->isValid()) {
    *error = QStringLiteral("the private folder for the played copy cannot be made: %1")
                 .arg(copy->dir_->errorString());
    return nullptr;
  }
  if (!QFile::setPermissions(copy->dir_->path(),
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    *error = QStringLiteral("%1: its permissions cannot be set").arg(copy->dir_->path());
    return nullptr;
  }
  QString base = QFileInfo(imagePath).completeBaseName();
  if (base.isEmpty()) base = QStringLiteral("image");
  copy->path_ = copy->dir_->filePath(QStringLiteral("%1-level-%2.nes").arg(base).arg(played.level + 1));
  if (!WriteNewFile(copy->path_, *image, error)) return nullptr;

  // The level goes in exactly as saving it would write it.
  RomImage rom;
  if (rom.OpenRomImage(QFile::encodeName(copy->path_).toStdString()) != OpenResult::Opened) {
    *error = QStringLiteral("%1: %2").arg(copy->path_, QString::fromStdString(rom.lastErrorText()));
    return nullptr;
  }
  LevelObjectBuffer objects = played.objects;
  const SaveResult saved =
      SaveLevel(rom, played.level, played.orientation, played.tune, played.tiles, objects);
  if (!saved) {
    *error = QStringLiteral("%1: %2").arg(
        copy->path_,
        QString::fromStdString(SaveFailureText(played.level, saved, ErrnoText(saved.error).toStdString())));
    return nullptr;
  }
  if (!rom.WriteRomByte(kStartLevelOffset, static_cast<std::uint8_t>(played.level)) || !rom.SyncRomImage()) {
    *error = QStringLiteral("%1: the starting level cannot be written: %2")
                 .arg(copy->path_, QString::fromStdString(rom.lastErrorText()));
    return nullptr;
  }
  if (!rom.CloseRomImage()) {
    *error = QStringLiteral("%1: %2").arg(copy->path_, QString::fromStdString(rom.lastErrorText()));
    return nullptr;
  }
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
