// What every command of trinket-cli shares: its parser with --help, the exit
// codes, errors and warnings on stderr, results on stdout, opening images,
// level numbers as the editor's buttons show them, and output files written
// whole, never through a link and never over an input.
#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <vector>

#include "graphics/canvases.h"
#include "rom/image_snapshot.h"
#include "rom/rom_image.h"
#include "session/editing_session.h"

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

// `text` fit for a message on a terminal: escaped as every message is
// (control characters, the invisible and direction-changing ones, see
// EscapedForTerminal), and cut to `maxLength` characters with "…" in the
// middle. For names taken from files and from the command line.
QString MessageText(const QString& text, int maxLength = 200);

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

// How a command that writes into an image was asked to: --force writes into
// a file that does not look like the game's image, --wait waits for another
// writer instead of giving up.
struct WriteOptions {
  bool force = false;
  bool wait = false;
};
// Adds --force and --wait, worded for an image written in place.
void AddImageWriteOptions(CommandParser& cmd);
WriteOptions ImageWriteOptionsOf(const CommandParser& cmd);

// An image read whole, once, as it is when the command opens it (a regular
// file of at most kMaxImageFileSize bytes), and run through the editor's own
// routines over that copy; for reading only unless the command asks to write
// (import), whose bytes still go to the file one at a time. A file shorter
// than the game's image is read as the editor reads it (bytes past its end
// are 0), with a warning. The file is held open until the command ends, and
// no output of the command may replace it.
//
// Opened for writing, the image must look like the game's (see
// CheckGameImage) unless `options.force`, and the command holds the file's
// writer lock: when another program holds it, the command fails at once
// naming the holder, or with `options.wait` waits for it.
class ImageFile {
 public:
  // Throws a CommandError naming the file and the reason when it cannot be
  // opened: no such file, a directory, not a regular file, unreadable.
  explicit ImageFile(const QString& path, OpenMode mode = OpenMode::ReadOnly, WriteOptions options = {});
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const QString& path() const { return path_; }
  const RomImage& rom() const { return session_.rom(); }
  long long size() const { return size_; }
  // The whole file as it was read, with what the command wrote since.
  const std::string& bytes() const { return snapshot_.bytes(); }

  // The tile strip, palette and sprite strip, decoded on first use as the
  // editor decodes them when the image is opened.
  const Canvases& graphics();

  // The editing session the image is open in, for commands that draw or
  // edit as the editor does (graphics() decodes its strips).
  EditingSession& session() { return session_; }

  // Fails naming the file when any read of it so far gave an error (a file
  // whose reads fail reads as zeros, which are not what it holds).
  void FailOnReadErrors() const;

 private:
  void readWhole();

  QString path_;
  ImageSnapshot snapshot_;  // before the session, whose image reads through it
  EditingSession session_;
  long long size_ = 0;
  bool graphicsLoaded_ = false;
};

// The reason an open failed, in words.
QString OpenFailureText(const OpenFailure& failure);

// A level number as the editor's buttons show it (1..64) to its index
// (0..63); a usage error otherwise.
int ParseLevel(const QString& text);
// "all", or numbers and ranges such as 3,5-9, to indices in ascending order
// without repeats; a usage error otherwise.
std::vector<int> ParseLevelList(const QString& text);
// The value of option `option` as a number from 0 to `max`, in decimal or,
// with 0x, in hexadecimal (a tile, a pattern); a usage error otherwise.
int ParseIndexOption(const QString& option, const QString& text, int max);
// Whether a --level value names more than one level (a list or a range).
bool IsLevelList(const QString& text);

// The largest image any command reads whole or compares: far above the
// game's size, and still cheap to go through.
inline constexpr long long kMaxImageFileSize = 64LL << 20;

// How many ranges, entries or lines a listing shows before "… and N more";
// an option of the command (--all) lists every one.
inline constexpr std::size_t kListedRanges = 100;
inline constexpr std::size_t kAllRanges = static_cast<std::size_t>(-1);

// Fails, saying what the file holds instead, when `image` does not start with
// the iNES signature or is not the game's size (kImageSize): a command that writes into it
// would put level bytes into a file that is no image of the game (a text
// file, a map given in the wrong order). `force` lets it through.
void CheckGameImage(ImageFile& image, bool force);

// --- outputs ---------------------------------------------------------------
//
// Every file a command writes goes through WriteFilesWhole. Each output is a
// new file made with O_CREAT | O_EXCL | O_NOFOLLOW in the output's folder
// (opened once, all else relative to it), written, synced, and renamed over
// the name; on any failure the old file (or none) stays. A name that exists
// is replaced only when it is a regular file; a link (even one to a regular
// file), a FIFO, a device, a socket or a folder is refused, saying what it
// is. No output is ever a file the command reads, by device and inode. "-"
// and /dev/stdout are standard output.

// Who may have edited an existing output, which decides whether it is
// replaced without --force.
enum class OutputKind {
  Derived,   // made from the inputs each time (a rendered PNG, a tileset picture): replaced
  UserFile,  // a file a user may have edited (a map, an image, a patch): only with --force
};

struct OutputFile {
  QString path;
  QByteArray bytes;
  OutputKind kind = OutputKind::Derived;
  // The folder of the project tree the file is written into, if it is one
  // of a tree's: a link to a folder inside the tree is refused too.
  QString tree = {};
};

// Whether `path` names standard output: "-" or /dev/stdout.
bool IsStandardOutput(const QString& path);

// Checks every output before the first is written (a refusal writes
// nothing), then writes them all into new files and renames them into place
// one after the other.
void WriteFilesWhole(const std::vector<OutputFile>& outputs, bool force = false);
// The same, taking the writer's lock on each file it replaces: another
// program holding one makes it fail at once, or wait with `options.wait`.
// `waitOffered` says the command has --wait, for the refusal's advice.
void WriteFilesWhole(const std::vector<OutputFile>& outputs, WriteOptions options, bool waitOffered);
// One output.
void WriteFileWhole(const QString& path, const QByteArray& bytes, OutputKind kind = OutputKind::Derived,
                    bool force = false);
// The same checks alone, for a command that wants to refuse before a long
// piece of work; WriteFilesWhole makes them again.
void CheckOutputs(const std::vector<OutputFile>& outputs, bool force = false);

// Makes the folder `path` when it is missing: with `parents` the folders
// above it too, and it must be a folder then; without, a name there that is
// not a folder is left for the writer to refuse.
void MakeFolder(const QString& path, bool parents);

// The whole contents of a file that is not read as an image (a patch, a map,
// an image to patch); fails with the reason when it cannot be read or holds
// more than `limit` bytes, which is never read past. The file is held open
// as an input of the command: `role` names it in a refusal ("the patch").
QByteArray ReadFileWhole(const QString& path, std::size_t limit, const QString& role = QStringLiteral("the file"));

// Closes and forgets every input held so far. For a program that runs one
// command after another in one process (the writer's fuzz target); a
// command's inputs are held until it ends.
void ReleaseInputs();

// Whether two paths name the same file, through any link.
bool SameFile(const QString& a, const QString& b);

}  // namespace trinket::cli
