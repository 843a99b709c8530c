// Playing a level in an emulator: the command that runs it, which emulator
// is chosen, and the played copy of the image, a private file in which the
// game starts on that level.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "files/result.h"
#include "rom/level_records.h"

namespace trinket::interop {

// A program and its arguments, to be started without a shell.
struct ProgramCall {
  QString program;
  QStringList arguments;
  bool operator==(const ProgramCall&) const = default;
};

// A failure of files/ or of this file, as the programs show it.
QString FailureText(const Failure& failure);

// The call as one line for a message: the program and its arguments.
QString CommandText(const ProgramCall& call);

// How many lines of a program's error output a message shows.
inline constexpr int kErrorLines = 5;
// The first kErrorLines non-empty lines of a program's output.
QString FirstLines(const QByteArray& output);

// The command template `command` split into words as a shell would (quotes
// honoured, nothing expanded), with `path` in place of every %f; without a
// %f the path is the last argument. Empty when the template holds no word.
std::optional<ProgramCall> ExpandEmulatorCommand(const QString& command, const QString& path);

// The environment variable that names the emulator command.
inline constexpr char kEmulatorVariable[] = "TRINKET_EMULATOR";

// The emulator command the editor's "Emulator…" saved; empty when none.
QString SavedEmulatorCommand();
void SaveEmulatorCommand(const QString& command);

// Where Debian installs games, searched after PATH: /usr/games.
QStringList GameFolders();

// The first of fceux, mednafen and nestopia found in `searchPath` (a PATH
// value) or in `more`, as a full path; empty when none is installed.
QString FindInstalledEmulator(const QString& searchPath, const QStringList& more = GameFolders());
// The same for one program by name.
QString FindInstalledProgram(const QString& name, const QString& searchPath,
                             const QStringList& more = GameFolders());

// Where the command came from, for messages.
enum class EmulatorSource { Option, Environment, Setting, Installed };

struct EmulatorChoice {
  QString command;
  EmulatorSource source;
};

// The command to run: `option` (--emulator), else the environment's
// TRINKET_EMULATOR, else `setting`, else the first installed emulator.
// Empty (blank) values are passed over. None when nothing is found.
// Installed emulators are looked for on the environment's PATH and in `more`.
std::optional<EmulatorChoice> ChooseEmulator(const QString& option, const QString& setting,
                                             const QProcessEnvironment& environment,
                                             const QStringList& more = GameFolders());

// What to say when no emulator is found.
QString NoEmulatorText();

// The level that is played: its map and record as the editor holds them,
// and the orientation and tune that saving would store (none keeps the
// record's byte).
struct PlayedLevel {
  int level = 0;  // 0..63
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  std::optional<std::uint8_t> orientation;
  std::optional<std::uint8_t> tune;
};

// A copy of an image in a private folder (mode 0700, under $XDG_RUNTIME_DIR
// or the temporary folder), in which the level's slots hold the level as
// saving it would write it and the starting-level byte names it. The folder
// and everything in it go when the copy is destroyed.
class PlayedCopy {
 public:
  // Reads the image at `imagePath` whole through a descriptor of its own and
  // writes the copy. `expectedSize`, when not negative, is the size the
  // image must still have. The failure names the file and the reason.
  static Result<std::unique_ptr<PlayedCopy>> Make(const QString& imagePath, long long expectedSize,
                                                  const PlayedLevel& played);

  const QString& path() const { return path_; }
  QString folder() const { return dir_->path(); }
  // A file of the private folder: for the screenshot script and its picture.
  QString filePath(const QString& name) const { return dir_->filePath(name); }

 private:
  PlayedCopy() = default;
  std::unique_ptr<QTemporaryDir> dir_;
  QString path_;
};

// The Lua script that makes fceux advance `frames` frames, save its picture
// to `screenshotPath` and exit.
QByteArray ScreenshotScript(int frames, const QString& screenshotPath);

}  // namespace trinket::interop
