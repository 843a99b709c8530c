// Playing a level in an emulator: the command that runs it, which emulator
// is chosen, and the played copy of the image, a private file in which the
// game starts on that level, kept current while it plays through update
// files that the live agent (live_agent.h) applies in the running game.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "files/result.h"
#include "interop/play/live_agent.h"
#include "rom/level_records.h"
#include "session/played_level.h"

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
// Where that setting lives, for messages: the file and the key in it.
QString EmulatorSettingPlace();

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

// "install one of the Debian packages ...": the packages of the emulators
// looked for.
QString InstallEmulatorText();
// What the tool says when no emulator is found.
QString NoEmulatorText();

// The source in words: "the setting", "TRINKET_EMULATOR", ...
QString SourceText(EmulatorSource source);

// Whether the program of `call` can be run: a path that names an
// executable file, or a name found on `searchPath` or in `more`.
bool ProgramExists(const QString& program, const QString& searchPath, const QStringList& more = GameFolders());

// `name` for a message: escaped as every message is, and a name longer than
// `maxLength` characters keeps its start and its end, with "…" in the middle.
inline constexpr int kShortNameLength = 48;
QString ShortenedName(const QString& name, int maxLength = kShortNameLength);

// The level that is played, as the editing session gives it.
using PlayedLevel = trinket::PlayedLevel;

// Images are small; anything far larger is not one.
inline constexpr qint64 kImageReadLimit = 64 * 1024 * 1024;

// `image` with the level in its slots exactly as SaveLevel writes it (the
// orientation and tune stored into the record first) and the starting-level
// byte naming it. A shorter image grows with zeros, as writes past its end
// would make it.
QByteArray PlayedImage(QByteArray image, const PlayedLevel& played);
// Level `level` of `image` as LoadLevel reads it (bytes past the end are 0),
// with the record's own orientation and tune.
PlayedLevel LevelOfImage(const QByteArray& image, int level);

// Moves the Player to (`column`, `row`) of the level's map; fails, saying
// why, when the cell cannot hold it: outside the map of the level's
// orientation, or 0,0, which marks an absent object.
Status MovePlayer(PlayedLevel& played, int column, int row);

// A copy of an image in a private folder (mode 0700, under $XDG_RUNTIME_DIR
// or the temporary folder), in which the level's slots hold the level as
// saving it would write it and the starting-level byte names it. The folder
// and everything in it go when the copy is destroyed. The copy's name is
// short and fixed: level-N.nes.
//
// While an emulator plays it, push() keeps it current: the bytes that differ
// go into the update file update-SEQ (written whole, then renamed into
// place), the copy is rewritten, and the live agent acknowledges SEQ in the
// file "ack" once it has written them into the running game.
class PlayedCopy {
 public:
  // Reads the image at `imagePath` whole through a descriptor of its own and
  // writes the copy. `expectedSize`, when not negative, is the size the
  // image must still have. The failure names the file and the reason.
  static Result<std::unique_ptr<PlayedCopy>> Make(const QString& imagePath, long long expectedSize,
                                                  const PlayedLevel& played);
  // The same from an image already read.
  static Result<std::unique_ptr<PlayedCopy>> FromImage(const QByteArray& image, const PlayedLevel& played);

  const QString& path() const { return path_; }
  QString folder() const { return dir_->path(); }
  // A file of the private folder: for the screenshot script and its picture.
  QString filePath(const QString& name) const { return dir_->filePath(name); }
  // The copy's bytes as last written, and the level it starts on.
  const QByteArray& bytes() const { return bytes_; }
  int level() const { return level_; }

  // Writes the live agent into the folder (its folder is this one, whatever
  // `options` says); the agent's path, or why it could not be written.
  Result<QString> writeAgent(const AgentOptions& options);

  // Makes the copy `image` (a PlayedImage): the differing bytes go into the
  // next update file, with a restart of the game when any of them lies
  // outside the pattern data or `restart` asks for one. Returns the update's
  // sequence number; 0 when nothing differs and no restart was asked, so
  // nothing was written; a failure when a file could not be written (the
  // copy is then as before).
  Result<int> push(const QByteArray& image, bool restart);
  // The last sequence number pushed (0 before any).
  int sequence() const { return sequence_; }
  // The sequence number the agent acknowledged last: 0 once it runs, -1
  // before it has started.
  int acknowledged() const;
  // Asks the agent for a picture, `captureFrames` frames on (see
  // writeAgent), saved as capture-N.png; captured() is N once it is there.
  Status requestCapture(int n) const;
  int captured() const;
  QString capturePath(int n) const;

 private:
  PlayedCopy() = default;
  int readNumber(const QString& name) const;
  Status replaceFile(const QString& name, const QByteArray& bytes) const;
  std::unique_ptr<QTemporaryDir> dir_;
  QString path_;
  QByteArray bytes_;
  int level_ = 0;
  int sequence_ = 0;
};

// The whole contents of a regular file, read through a descriptor of its
// own, at most `limit` bytes. A failure when it cannot be read, is not a
// regular file, is larger than the limit or does not read back at the size
// it has.
Result<QByteArray> ReadRegularFile(const QString& path, qint64 limit);

// The Lua script that makes fceux advance `frames` frames, save its picture
// to `screenshotPath` and exit; with `holdButton` ("right", "down"), the pad
// holds that button for `holdFrames` more frames before the picture.
QByteArray ScreenshotScript(int frames, const QString& screenshotPath, const QString& holdButton = {},
                            int holdFrames = 0);

// `text` as a Lua string literal: every byte a decimal escape.
QByteArray LuaString(const QByteArray& text);

// The frames the pad holds a direction to reach a level's second screen: the
// game scrolls two pixels a frame, 256 across or 240 down; and more.
inline constexpr int kScrollFrames = 200;
// The button that scrolls to the second screen of a level of `orientation`.
QString SecondScreenButton(std::uint8_t orientation);

}  // namespace trinket::interop
