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
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_reader.h"
#include "files/safe_writer.h"
#include "interop/play/live_agent.h"
#include "interop/shown_text.h"
#include "rom/object_table.h"
#include "rom/rom_image.h"

namespace trinket::interop {

namespace {

constexpr char kSettingsOrganization[] = "trinket";
constexpr char kSettingsApplication[] = "trinket";
// Reading, saving and EmulatorSettingPlace share this key and the two names above. Changing one of
// them loses sight of the commands already saved.
constexpr char kEmulatorKey[] = "test/emulator";

// In order of preference. InstallEmulatorText also offers these names as Debian packages, so an
// entry has to be right both as a program and as a package.
const char* const kKnownEmulators[] = {"fceux", "mednafen", "nestopia"};

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A file of our own, whole or not at all, through the one writer; only the
// user may read it.
Status WriteWhole(const QString& path, const QByteArray& bytes) {
  // The view borrows `bytes`, which stays alive until the write has returned.
  const files::Output output{Native(path), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                             files::OutputKind::Derived, 0600};
  return files::WriteOutputs({output}, {});
}

// The user's runtime folder when the variable names an existing directory by an absolute path,
// otherwise the system's temporary folder.
QString PrivateFolderBase() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) return runtime;
  return QDir::tempPath();
}

}  // namespace

// The command is split before the path goes in, so a path with spaces or quotes stays within one
// word. "fceux %f" and plain "fceux" both yield the program fceux with the path as its one
// argument. A command without words yields none.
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

// A key that was never saved reads as an empty string, which ChooseEmulator passes over like a
// blank setting.
QString SavedEmulatorCommand() {
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  return settings.value(kEmulatorKey).toString();
}

void SaveEmulatorCommand(const QString& command) {
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  // A blank command removes the key instead of storing blanks, so the choice falls through to an
  // installed emulator.
  if (command.trimmed().isEmpty()) {
    settings.remove(kEmulatorKey);
  } else {
    settings.setValue(kEmulatorKey, command);
  }
}

QString EmulatorSettingPlace() {
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  return QStringLiteral("%1, key %2").arg(settings.fileName(), QString::fromLatin1(kEmulatorKey));
}

// Debian installs games here, and a PATH need not include it.
QStringList GameFolders() { return {QStringLiteral("/usr/games")}; }

QString FindInstalledProgram(const QString& name, const QString& searchPath, const QStringList& more) {
  // An empty PATH entry traditionally means the current folder, so it is dropped here, as relative
  // entries are in the loop. The extra folders come last and cannot hide a program found on PATH.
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
  // The name is the outer loop: a preferred emulator in the last folder wins over a less preferred
  // one in the first.
  for (const char* name : kKnownEmulators) {
    QString found = FindInstalledProgram(QString::fromLatin1(name), searchPath, more);
    if (!found.isEmpty()) return found;
  }
  return {};
}

// The first non-blank source wins: option, environment variable, setting, then a search of PATH
// and `more`. The first three are returned as given, without a look at whether the program exists;
// ProgramExists answers that separately.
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
    // QProcess::splitCommand reads three quotes in a row as one literal quote, so a path such as
    // /opt/a"b/fceux comes back unchanged from ExpandEmulatorCommand.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
    return EmulatorChoice{QLatin1Char('"') + quoted + QLatin1Char('"'), EmulatorSource::Installed};
  }
  return std::nullopt;
}

QString SourceText(EmulatorSource source) {
  switch (source) {
    case EmulatorSource::Option:
      return QStringLiteral("--emulator");
    case EmulatorSource::Environment:
      return QString::fromLatin1(kEmulatorVariable);
    case EmulatorSource::Setting:
      return QStringLiteral("the setting of Test > Emulator…");
    case EmulatorSource::Installed:
      break;
  }
  return QStringLiteral("found on the system");
}

bool ProgramExists(const QString& program, const QString& searchPath, const QStringList& more) {
  // A name with a slash is a path and is looked at directly, relative to the current folder if it
  // is not absolute. Only a bare name is searched for.
  if (program.contains(QLatin1Char('/'))) {
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
  }
  return !FindInstalledProgram(program, searchPath, more).isEmpty();
}

QString ShortenedName(const QString& name, int maxLength) {
  if (name.size() <= maxLength || maxLength < 3) return EscapedText(name);
  // One character is kept back for the ellipsis and the head gets the odd one. With maxLength 10,
  // "abcdefghijkl" keeps 9, 5 in front and 4 behind: "abcde…ijkl". Lengths are measured before
  // escaping, and a limit below 3 leaves the name whole.
  const int kept = maxLength - 1;
  const int head = (kept + 1) / 2;
  return EscapedText(name.left(head) + QChar(0x2026) + name.right(kept - head));
}

QString InstallEmulatorText() {
  QString packages;
  for (std::size_t i = 0; i < std::size(kKnownEmulators); ++i) {
    // Commas between the names and "or" before the last: "fceux, mednafen or nestopia".
    if (i > 0) packages += i + 1 == std::size(kKnownEmulators) ? QStringLiteral(" or ") : QStringLiteral(", ");
    packages += QLatin1String(kKnownEmulators[i]);
  }
  return QStringLiteral("install one of the Debian packages %1").arg(packages);
}

QString NoEmulatorText() {
  return QStringLiteral("no emulator found: %1, or name one with --emulator or the environment variable "
                        "TRINKET_EMULATOR")
      .arg(InstallEmulatorText());
}

// `limit` must not be negative: it is converted to an unsigned size, where -1 would become the
// largest one.
Result<QByteArray> ReadRegularFile(const QString& path, qint64 limit) {
  // Read to look at only: the file is no input of what the caller writes.
  files::ReadOptions once;
  once.hold = false;
  const Result<std::string> read =
      files::ReadFile(Native(path), static_cast<std::size_t>(limit), "the file", once);
  if (!read) return read.error();
  return QByteArray::fromStdString(read.value());
}

// Failures raised here carry paths in the file system's encoding, as Native makes them, so the
// message is decoded the same way.
QString FailureText(const Failure& failure) {
  return QFile::decodeName(QByteArray::fromStdString(failure.message()));
}

// Works on its own copy of the image, so the caller's bytes stay as they were. `played.level` must
// be a valid index, since the offsets follow from it; PlayedCopy::FromImage checks that
// beforehand.
QByteArray PlayedImage(QByteArray image, const PlayedLevel& played) {
  // The furthest end of the three places written below: tile map, object record and start level
  // byte. A shorter image is padded with zeros up to it, so that the copies stay inside the array.
  const qsizetype needed =
      std::max<qsizetype>({static_cast<qsizetype>(TileMapOffset(played.level)) + kLevelTileCount,
                           static_cast<qsizetype>(ObjectRecordOffset(played.level)) + kLevelObjectBytes,
                           static_cast<qsizetype>(kStartLevelOffset) + 1});
  if (image.size() < needed) image.resize(needed, '\0');
  LevelObjectBuffer objects = played.objects;
  // Tune and orientation replace the record's bytes only when given, and only in this local copy
  // of the record.
  if (played.tune) objects[kTuneByte] = *played.tune;
  if (played.orientation) objects[kOrientationByte] = *played.orientation;
  std::copy(played.tiles.begin(), played.tiles.end(), image.begin() + TileMapOffset(played.level));
  std::copy(objects.begin(), objects.end(), image.begin() + ObjectRecordOffset(played.level));
  // The start level byte holds the index counted from 0, unlike the level numbers in names and
  // messages.
  image[kStartLevelOffset] = static_cast<char>(played.level);
  return image;
}

// Bytes beyond the end of a short image read as 0, the value PlayedImage pads with. Tune and
// orientation stay unset, so the record's own bytes apply.
PlayedLevel LevelOfImage(const QByteArray& image, int level) {
  PlayedLevel played;
  played.level = level;
  auto byteAt = [&image](qsizetype at) {
    return at < image.size() ? static_cast<std::uint8_t>(image[at]) : std::uint8_t{0};
  };
  for (int i = 0; i < kLevelTileCount; ++i) played.tiles[i] = byteAt(TileMapOffset(level) + i);
  for (int i = 0; i < kLevelObjectBytes; ++i) played.objects[i] = byteAt(ObjectRecordOffset(level) + i);
  return played;
}

Status MovePlayer(PlayedLevel& played, int column, int row) {
  // A replaced orientation counts before the record's own, because PlayedImage will write it and
  // the map then has that shape. The limits below depend on it.
  const std::uint8_t orientation = played.orientation.value_or(played.objects[kOrientationByte]);
  const int width = RowWidthFor(orientation);
  const int rows = MapRowsFor(width);
  if (column < 0 || column >= width || row < 0 || row >= rows) {
    return Failure::Because({}, QStringLiteral("%1,%2 lies outside the map of a %3 level (columns 0 to %4, rows 0 to %5)")
                                    .arg(column)
                                    .arg(row)
                                    .arg(QString::fromLatin1(OrientationName(orientation)).toLower())
                                    .arg(width - 1)
                                    .arg(rows - 1)
                                    .toStdString());
  }
  if (column == 0 && row == 0) {
    return Failure::Because({}, "0,0 marks an absent object: the Player would not be there");
  }
  // The first entry of the table is the Player; its column byte is followed by its row byte. Both
  // checks come before this, so a refused move leaves `played` untouched.
  const int offset = kObjectTable[0].offset;
  played.objects[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(column);
  played.objects[static_cast<std::size_t>(offset + 1)] = static_cast<std::uint8_t>(row);
  return {};
}

Result<std::unique_ptr<PlayedCopy>> PlayedCopy::Make(const QString& imagePath, long long expectedSize,
                                                     const PlayedLevel& played) {
  if (!IsLevelIndex(played.level)) {
    return Failure::Because({}, QStringLiteral("there is no level %1").arg(played.level + 1).toStdString());
  }
  const Result<QByteArray> image = ReadRegularFile(imagePath, kImageReadLimit);
  if (!image) return image.error();
  // A negative expectedSize means that the caller has no size to compare, and the check is
  // skipped.
  if (expectedSize >= 0 && image.value().size() != expectedSize) {
    return Failure::Because(Native(ShortenedName(imagePath, 200)),
                            QStringLiteral("the image changed size on the disk (%1 bytes when it was opened, %2 now); "
                                           "nothing was played")
                                .arg(expectedSize)
                                .arg(image.value().size())
                                .toStdString());
  }
  return FromImage(image.value(), played);
}

Result<std::unique_ptr<PlayedCopy>> PlayedCopy::FromImage(const QByteArray& image, const PlayedLevel& played) {
  const auto failed = [](const QString& subject, const QString& reason) {
    return Failure::Because(Native(subject), reason.toStdString());
  };
  // Checked here as well as in Make, because a caller may come with an image already in memory.
  if (!IsLevelIndex(played.level)) return failed({}, QStringLiteral("there is no level %1").arg(played.level + 1));
  std::unique_ptr<PlayedCopy> copy(new PlayedCopy);
  // QTemporaryDir fills in the X's with a unique name and by default deletes the folder with its
  // contents when destroyed. The played files therefore last no longer than the object that owns
  // it.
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
  copy->level_ = played.level;
  // A short fixed name: an image of any name plays.
  copy->path_ = copy->dir_->filePath(QStringLiteral("level-%1.nes").arg(played.level + 1));
  // Kept as the state of the running copy: push compares new images with it and sends only the
  // differences.
  copy->bytes_ = PlayedImage(image, played);
  if (const Status written = WriteWhole(copy->path_, copy->bytes_); !written) return written.error();
  return copy;
}

Status PlayedCopy::replaceFile(const QString& name, const QByteArray& bytes) const {
  // Whole, then renamed over the name: the agent never reads half a file.
  return WriteWhole(dir_->filePath(name), bytes);
}

Result<QString> PlayedCopy::writeAgent(const AgentOptions& options) {
  AgentOptions own = options;
  // Whatever folder the caller's options name is replaced: the script has to work in the folder
  // where this copy exchanges its files.
  own.folder = folder();
  if (Status written = replaceFile(QString::fromLatin1(kAgentFile), LiveAgentScript(own)); !written) {
    return written.error();
  }
  return filePath(QString::fromLatin1(kAgentFile));
}

// Sends what changed since the last push and returns the update's number, or 0 when there is
// nothing to send. The numbered update is written first, then the image file; bytes_ and sequence_
// move on only after both succeed. After a failure the next push therefore compares with the old
// state and uses the same number again.
Result<int> PlayedCopy::push(const QByteArray& image, bool restart) {
  // Runs are positions in two images of equal length; a changed size would leave bytes without a
  // counterpart.
  if (image.size() != bytes_.size()) {
    return Failure::Because(
        {}, QStringLiteral("the image is %1 bytes now, the running copy %2").arg(image.size()).arg(bytes_.size()).toStdString());
  }
  // The header is the emulator's own once the game runs.
  std::vector<ByteRun> runs = DifferingRuns(bytes_, image);
  // Runs wholly inside the header are dropped, and one that reaches past it loses its front. With
  // a 16-byte header, 20 bytes at offset 10 become 14 bytes at offset 16.
  std::erase_if(runs, [](ByteRun& run) {
    if (run.offset >= kHeaderSize) return false;
    const qint64 skip = kHeaderSize - run.offset;
    if (skip >= run.bytes.size()) return true;
    run.bytes.remove(0, skip);
    run.offset = kHeaderSize;
    return false;
  });
  for (const ByteRun& run : runs) {
    // Only the pattern data is drawn from as it is; the rest is read when the
    // game starts.
    if (run.offset < static_cast<qint64>(kSpritePatternBase)) restart = true;
  }
  // A restart asked for by the caller goes out even without any changed bytes.
  if (runs.empty() && !restart) return 0;
  const int next = sequence_ + 1;
  if (Status written = replaceFile(QStringLiteral("update-%1").arg(next), UpdateText(next, restart, runs)); !written) {
    return written.error();
  }
  // Built from the old bytes plus the runs, not taken from `image`, so the header of the running
  // copy stays. A header difference thus turns up at each push and is dropped each time.
  QByteArray updated = bytes_;
  for (const ByteRun& run : runs) updated.replace(run.offset, run.bytes.size(), run.bytes);
  const QString name = QFileInfo(path_).fileName();
  if (Status written = replaceFile(name, updated); !written) return written.error();
  bytes_ = updated;
  sequence_ = next;
  return next;
}

// The number in an exchange file, or -1 when the file cannot be opened or holds no number. At most
// 32 bytes are read, and the line end is trimmed before conversion.
int PlayedCopy::readNumber(const QString& name) const {
  QFile file(dir_->filePath(name));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const int n = file.read(32).trimmed().toInt(&ok);
  return ok ? n : -1;
}

int PlayedCopy::acknowledged() const { return readNumber(QString::fromLatin1(kAckFile)); }

Status PlayedCopy::requestCapture(int n) const {
  // An earlier picture of the same number goes first, so that a file found under this name
  // afterwards belongs to the new request.
  QFile::remove(capturePath(n));
  return replaceFile(QString::fromLatin1(kCaptureRequestFile), QByteArray::number(n) + '\n');
}

int PlayedCopy::captured() const { return readNumber(QString::fromLatin1(kCapturedFile)); }

QString PlayedCopy::capturePath(int n) const { return dir_->filePath(QStringLiteral("capture-%1.png").arg(n)); }

QByteArray LuaString(const QByteArray& text) {
  // Every byte as a decimal escape: no text can end the string.
  QByteArray quoted = "\"";
  // "A1" becomes \65\49. The next byte brings its own backslash, so a digit in the text cannot run
  // into the escape before it. The unsigned cast keeps bytes above 127 from turning negative.
  for (const char c : text) quoted += '\\' + QByteArray::number(static_cast<unsigned char>(c));
  return quoted + '"';
}

QString SecondScreenButton(std::uint8_t orientation) {
  return IsVertical(orientation) ? QStringLiteral("down") : QStringLiteral("right");
}

// The script lets `frames` frames pass, holds the button if one is named, saves the picture and
// ends the emulator. The picture therefore shows the game after the hold.
QByteArray ScreenshotScript(int frames, const QString& screenshotPath, const QString& holdButton,
                            int holdFrames) {
  QByteArray script = "-- Written by trinket-cli play --screenshot.\n"
                      "for i = 1, " +
                      QByteArray::number(frames) + " do emu.frameadvance() end\n";
  if (!holdButton.isEmpty()) {
    // The button is set anew before each frame advance, so it stays down for all holdFrames
    // frames.
    script += "for i = 1, " + QByteArray::number(holdFrames) + " do joypad.set(1, {[" +
              LuaString(holdButton.toLatin1()) + "] = true}) emu.frameadvance() end\n";
  }
  script += "gui.savescreenshotas(" + LuaString(QFile::encodeName(screenshotPath)) +
            ")\n"
            "emu.exit()\n";
  return script;
}

// For showing only: the words are joined without quotes, so splitting the text again would break a
// path with a space in two.
QString CommandText(const ProgramCall& call) {
  QStringList words{call.program};
  words += call.arguments;
  return words.join(QLatin1Char(' '));
}

QString FirstLines(const QByteArray& output) {
  // Empty lines are dropped before counting, so they do not use up any of the kErrorLines lines
  // shown.
  const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return lines.mid(0, kErrorLines).join(QLatin1Char('\n'));
}

}  // namespace trinket::interop
