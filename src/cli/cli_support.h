// What every command of trinket-cli shares: its parser with --help, the exit
// codes, errors and warnings on stderr, results on stdout, opening images,
// level numbers as the editor's buttons show them, and output files written
// whole.
#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <vector>

#include "graphics/canvases.h"
#include "rom/rom_image.h"

namespace trinket::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Thrown by a command to end with a message on stderr and an exit code.
struct CommandError {
  int exitCode;
  QString message;
  bool usage = false;  // the command was called wrongly: point at --help
};

// The exit code of a failure: 1, except for commands whose 1 means
// something else (diff: the images differ), which set 2.
void SetFailureExitCode(int code);
int FailureExitCode();

// The command fails: exit with the failure code, and `message` on stderr.
[[noreturn]] void Fail(const QString& message);
// The command was called wrongly: exit 2, with `message` and a pointer to --help.
[[noreturn]] void UsageFail(const QString& message);

// A warning on stderr; the command goes on.
void Warn(const QString& message);
// A line of progress on stderr, only when stderr is a terminal; the next
// line replaces it. An empty text ends the progress line.
void Progress(const QString& text);
// A closing line on stderr ("the images are the same"), only when stderr is
// a terminal: a script reads the exit status instead.
void Summary(const QString& text);

// Results on stdout, as UTF-8.
void Print(const QString& text);
void PrintBytes(const QByteArray& bytes);

// The parser of one command. `command` is its name after trinket-cli.
class CommandParser {
 public:
  CommandParser(const QString& command, const QString& description);

  void addOption(const QCommandLineOption& option) {
    parser_.addOption(option);
    options_.push_back(option);
  }
  // The usage lines of --help, each after "trinket-cli COMMAND ", with the
  // options a call needs, e.g. "IMAGE --level N -o MAP". Without them the
  // parser's own line is shown.
  void setUsage(const QStringList& lines) { usage_ = lines; }
  void addPositional(const QString& name, const QString& description, const QString& syntax = {}) {
    parser_.addPositionalArgument(name, description, syntax);
  }

  // Parses `arguments` (the command's own, without "trinket-cli COMMAND").
  // Returns false after printing the help for --help; throws a usage error
  // for an unknown option, a missing value or a wrong number of positional
  // arguments (between `minPositional` and `maxPositional`), and for an
  // option given twice.
  bool parse(const QStringList& arguments, int minPositional, int maxPositional);

  QStringList positional() const { return parser_.positionalArguments(); }
  bool isSet(const QString& name) const { return parser_.isSet(name); }
  QString value(const QString& name) const { return parser_.value(name); }

  QString helpText() const;

 private:
  QString command_;
  QCommandLineParser parser_;
  std::vector<QCommandLineOption> options_;
  QStringList usage_;
};

// The command being run ("render", "patch apply"), set by its parser, for
// the pointer to its --help after a usage error; empty before one is known.
void SetCurrentCommand(const QString& command);
QString CurrentCommand();

// An image opened through the same single-byte reads as the editor, for
// reading only unless the command asks to write (import). A file shorter
// than the game's image is read as the editor reads it (bytes past its end
// are 0), with a warning.
class ImageFile {
 public:
  // Throws a CommandError naming the file and the reason when it cannot be
  // opened: no such file, a directory, not a regular file, unreadable.
  explicit ImageFile(const QString& path, OpenMode mode = OpenMode::ReadOnly);
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const QString& path() const { return path_; }
  RomImage& rom() { return rom_; }
  long long size() const { return size_; }

  // The tile strip, palette and sprite strip, decoded on first use as the
  // editor decodes them when the image is opened.
  const Canvases& graphics();

 private:
  QString path_;
  RomImage rom_;
  long long size_ = 0;
  std::unique_ptr<Canvases> graphics_;
};

// The reason an open failed, in words.
QString OpenFailureText(OpenResult result, int error);

// A level number as the editor's buttons show it (1..64) to its index
// (0..63); a usage error otherwise.
int ParseLevel(const QString& text);
// "all", or numbers and ranges such as 3,5-9, to indices in ascending order
// without repeats; a usage error otherwise.
std::vector<int> ParseLevelList(const QString& text);
// Whether a --level value names more than one level (a list or a range).
bool IsLevelList(const QString& text);

// Writes `bytes` to `path` whole, through a temporary file renamed into
// place: on any failure the old file (or none) stays, and the command fails
// with the reason. A path that is an image this command has opened (through
// any link) is refused: an output never replaces an input.
void WriteFileWhole(const QString& path, const QByteArray& bytes);

// The whole contents of a file that is not read as an image (a patch, a map,
// an image to patch); fails with the reason when it cannot be read or holds
// more than `limit` bytes, which is never read past.
QByteArray ReadFileWhole(const QString& path, std::size_t limit);

// Whether two paths name the same file, through any link.
bool SameFile(const QString& a, const QString& b);

}  // namespace trinket::cli
