// Shared pieces of the commands: parsing, messages, images, levels, files.
#include "cli/cli_support.h"

#include "files/file_reader.h"
#include "files/held_inputs.h"
#include "files/safe_writer.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "interop/project/game_tree.h"
#include "interop/shown_text.h"
#include "rom/ines_header.h"

namespace trinket::cli {

namespace {

// Carries out what the commands share: reporting, parsing arguments, holding an image and handing
// outputs to the file writer. Fail and UsageFail throw a CommandError instead of exiting, so
// callers need no error returns. A CommandParser records the command's name when it is
// constructed, and later messages use it. ImageFile reads the file into a snapshot that its
// session works on, and registers the file as an input. Output functions convert names and bytes
// for the files library and turn its failures back into CommandErrors. The progress flag, failure
// code and command name are state of the whole process.
void WriteTo(std::FILE* stream, const QByteArray& bytes) {
  if (!bytes.isEmpty()) std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// True while an unfinished progress line stands on the terminal; whatever prints to stderr next
// must clear it first.
bool progressShown = false;
// Read at the moment Fail throws, so a command that wants another code has to set it before
// anything can fail.
int failureExitCode = kExitFailure;

void EndProgressLine() {
  if (!progressShown) return;
  // Goes back to the first column and erases to the end of the line, so that the next message does
  // not start behind leftover progress text.
  WriteTo(stderr, "\r\033[K");
  progressShown = false;
}

}  // namespace

void SetFailureExitCode(int code) { failureExitCode = code; }

int FailureExitCode() { return failureExitCode; }

namespace {

// A whole message: control characters escaped, except the line breaks the
// message itself is made of, and no line longer than a few screens.
QString SafeMessage(const QString& message) {
  constexpr int kMaxLine = 2000;
  QStringList lines = message.split('\n');
  for (QString& line : lines) line = MessageText(line, kMaxLine);
  return lines.join('\n');
}

}  // namespace

QString MessageText(const QString& text, int maxLength) {
  QString shown = text;
  if (maxLength > 1 && shown.size() > maxLength) {
    // One character is kept for the ellipsis and the rest is split between both ends: with a limit
    // of 200, 99 characters from the start and 100 from the end. Both ends of a path stay
    // readable.
    const int keep = (maxLength - 1) / 2;
    shown = shown.left(keep) + QChar(0x2026) + shown.right(maxLength - 1 - keep);
  }
  // Escaping comes after the cut, so no escape sequence is split, but the result can be longer
  // than maxLength.
  return interop::EscapedText(shown);
}

void Fail(const QString& message) { throw CommandError{failureExitCode, SafeMessage(message)}; }

// Ignores the code set by SetFailureExitCode: a wrong call ends with 2 in every command.
void UsageFail(const QString& message) { throw CommandError{kExitUsage, SafeMessage(message), true}; }

void Warn(const QString& message) {
  EndProgressLine();
  WriteTo(stderr, ("trinket-cli: warning: " + SafeMessage(message) + "\n").toUtf8());
}

void Progress(const QString& text) {
  if (!::isatty(STDERR_FILENO)) return;
  if (text.isEmpty()) {
    EndProgressLine();
    return;
  }
  // Clears the old line first, since a shorter text would leave the tail of the longer one. There
  // is no line break, so the next call can overwrite it.
  WriteTo(stderr, ("\r\033[K" + text).toUtf8());
  progressShown = true;
  std::fflush(stderr);
}

void Summary(const QString& text) {
  if (!::isatty(STDERR_FILENO)) return;
  EndProgressLine();
  WriteTo(stderr, (text + "\n").toUtf8());
}

void Print(const QString& text) { WriteTo(stdout, text.toUtf8()); }

void PrintBytes(const QByteArray& bytes) { WriteTo(stdout, bytes); }

namespace {

// Returns a reference to a single string, so the setter and the getter below share it; it is
// created on first use.
QString& CurrentCommandName() {
  static QString name;
  return name;
}

}  // namespace

void SetCurrentCommand(const QString& command) { CurrentCommandName() = command; }

QString CurrentCommand() { return CurrentCommandName(); }

namespace {

// The parser's complaint in the words of every other usage message: lower
// case, options spelled as they are typed, no full stop. Qt's texts are
// "Unknown option 'x'.", "Unknown options: x, y." and "Missing value after
// '--x'."; any other is passed on in lower case.
QString ParserErrorText(const QCommandLineParser& parser, const QStringList& arguments) {
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) {
    QStringList spelled;
    for (const QString& name : unknown) {
      // As given: "-x" or "--name" (single-dash words are read as long options).
      const bool given = arguments.contains("-" + name) && !arguments.contains("--" + name);
      spelled << QStringLiteral("'%1%2'").arg(given ? "-" : "--", name);
    }
    return QStringLiteral("unknown option%1 %2").arg(unknown.size() > 1 ? "s" : "", spelled.join(", "));
  }
  // Example: "Missing value after '--base'." becomes "missing value after '--base'", to follow the
  // command's name and a colon.
  QString text = parser.errorText();
  if (text.endsWith('.')) text.chop(1);
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return text;
}

}  // namespace

CommandParser::CommandParser(const QString& command, const QString& description)
    : command_(command) {
  // Done before any parsing, so that even the first usage error can point at the right --help.
  SetCurrentCommand(command);
  parser_.setApplicationDescription(description);
  // Our own help option: the parser's would also offer Qt's options.
  parser_.addOption({{"h", "help"}, "Show this help."});
  // With this, -force means --force rather than the separate letters f, o, r, c and e.
  parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

QString CommandParser::helpText() const {
  QString text = parser_.helpText();
  // The parser names the program alone; name the command too.
  static const QRegularExpression usage(QStringLiteral("^Usage: \\S+"));
  text.replace(usage, "Usage: trinket-cli " + command_);
  if (!usage_.isEmpty()) {
    // Only the first line, the parser's own usage line, is replaced; the description and the
    // option list after it stay.
    const qsizetype end = text.indexOf('\n');
    // As wide as 'Usage: ', seven spaces, so that further usage lines stand under the first.
    const QString indent(QStringLiteral("Usage: ").size(), ' ');
    QString lines;
    for (qsizetype i = 0; i < usage_.size(); ++i) {
      lines += (i == 0 ? QStringLiteral("Usage: ") : indent) + "trinket-cli " + command_ + " " + usage_[i];
      if (i + 1 < usage_.size()) lines += '\n';
    }
    text.replace(0, end, lines);
  }
  return text;
}

bool CommandParser::parse(const QStringList& arguments, int minPositional, int maxPositional) {
  QStringList all = arguments;
  // Qt takes the first entry for the program's name and skips it; without this the command's first
  // real argument would be lost.
  all.prepend("trinket-cli " + command_);
  // parse() reports an error to its caller, where Qt's process() would print it and exit the
  // program itself.
  if (!parser_.parse(all)) UsageFail(command_ + ": " + ParserErrorText(parser_, all));
  // Comes before the count of arguments, so --help works without the positional ones. An unknown
  // option is still reported first.
  if (parser_.isSet("help")) {
    Print(helpText());
    return false;
  }
  // Holds every option as it was typed, repeats included. For '-o A --output B' it holds both 'o'
  // and 'output'; both are names of one option, so the count is 2 and the message says
  // '-o/--output'. Without this check, value() would quietly take the last one.
  const QStringList given = parser_.optionNames();
  for (const QCommandLineOption& option : options_) {
    const QStringList names = option.names();
    const auto times = std::count_if(given.begin(), given.end(), [&](const QString& g) { return names.contains(g); });
    if (times > 1) {
      QStringList spelled;
      for (const QString& name : names) spelled << (name.size() == 1 ? "-" : "--") + name;
      UsageFail(QStringLiteral("%1: %2 is given more than once").arg(command_, spelled.join('/')));
    }
  }
  const qsizetype n = parser_.positionalArguments().size();
  if (n < minPositional) UsageFail(QStringLiteral("%1: missing arguments").arg(command_));
  if (n > maxPositional) {
    // Counting from 0, the entry at maxPositional is the first one too many: with a maximum of 1,
    // the second argument.
    UsageFail(QStringLiteral("%1: unexpected argument '%2'")
                  .arg(command_, parser_.positionalArguments().at(maxPositional)));
  }
  return true;
}

QString OpenFailureText(const OpenFailure& failure) {
  switch (failure.kind) {
    case OpenFailure::Kind::AlreadyOpen: return QStringLiteral("an image is open already");
    case OpenFailure::Kind::AccessFailure:
    case OpenFailure::Kind::OtherFailure:
      // Worded here to keep it short; other errors get the system's text in lower case, to follow
      // a file name and a colon.
      if (failure.failure.error == EISDIR) return QStringLiteral("is a directory");
      return QString::fromLocal8Bit(std::strerror(failure.failure.error)).toLower();
  }
  return {};
}

namespace {

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)).toLower(); }

}  // namespace

void AddImageWriteOptions(CommandParser& cmd) {
  cmd.addOption({"force", "Write into IMAGE even when it does not look like the game's image "
                          "(no iNES header, or not 73744 bytes)."});
  cmd.addOption({"wait", "When another program is writing to IMAGE, wait until it is done "
                         "instead of giving up."});
}

WriteOptions ImageWriteOptionsOf(const CommandParser& cmd) {
  return WriteOptions{cmd.isSet("force"), cmd.isSet("wait")};
}

// The order matters: open, make sure it is a regular file, register it as an input, copy it, and
// only then, for writing, check its contents and the lock. The snapshot must be constructed before
// the session that takes it, which the order of the members in the class ensures.
ImageFile::ImageFile(const QString& path, OpenMode mode, WriteOptions options) : path_(path), session_(snapshot_) {
  const OpenStatus opened = session_.openImage(QFile::encodeName(path).toStdString(), mode);
  if (!opened) Fail(QStringLiteral("%1: %2").arg(path, OpenFailureText(opened.error())));
  struct stat st {};
  // Asks about the open descriptor, not the path, so the answer concerns the file that will be
  // read even if the name has since come to mean another.
  if (::fstat(session_.rom().descriptor(), &st) != 0) {
    Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    session_.closeImage();
    Fail(QStringLiteral("%1: not a regular file").arg(path));
  }
  // Registered before the first read, so that no later output of the command can replace this
  // file.
  files::HoldInput(session_.rom().descriptor(), QFile::encodeName(path).toStdString(), "the image", false);
  size_ = static_cast<long long>(st.st_size);
  readWhole();
  if (mode == OpenMode::ReadWrite) {
    // Done before the lock is looked at, so a file that is plainly not the game's is refused at
    // once rather than after a wait.
    CheckGameImage(*this, options.force);
    if (session_.rom().lockedElsewhere()) {
      const QString holder = QString::fromStdString(session_.rom().lockHolder());
      if (!options.wait) {
        Fail(QStringLiteral("%1: %2 is writing to it; nothing was written (give --wait to wait until it is done)")
                 .arg(path, holder));
      }
      Warn(QStringLiteral("%1: %2 is writing to it; waiting until it is done").arg(path, holder));
      // Returns once the lock is held; the copy made before the wait may be stale by then, so the
      // file is read again.
      if (const Status locked = session_.waitForWriteLock(); !locked) {
        Fail(QStringLiteral("%1: waiting for %2 failed: %3").arg(path, holder, ErrnoText(locked.error().error)));
      }
      // What the other writer left is what this command works on.
      readWhole();
    }
  }
  // Judged by the copy's size, after any second read. For writing, a short file gets this far only
  // with --force.
  if (size_ < static_cast<long long>(kImageSize)) {
    Warn(QStringLiteral("%1 is %2 bytes, shorter than the game's %3: bytes past its end read as 0")
             .arg(path)
             .arg(size_)
             .arg(kImageSize));
  }
}

void ImageFile::readWhole() {
  // From the start, through the one descriptor the image is open on: no
  // other file can take its place between the open and the read.
  const int fd = session_.rom().descriptor();
  // Needed for the second read after a wait, when the descriptor stands where the first one ended.
  if (::lseek(fd, 0, SEEK_SET) != 0) Fail(QStringLiteral("%1: could not be read: %2").arg(path_, ErrnoText(errno)));
  Result<std::string> read =
      files::ReadDescriptor(fd, QFile::encodeName(path_).toStdString(), static_cast<std::size_t>(kMaxImageFileSize));
  if (!read) {
    // EFBIG stands for passing the limit given to ReadDescriptor. The shift by 20 turns bytes into
    // MiB: 64 << 20 shows as 64.
    if (read.error().error == EFBIG) {
      Fail(QStringLiteral("%1: larger than the limit of %2 MiB for an image").arg(path_).arg(kMaxImageFileSize >> 20));
    }
    Fail(QStringLiteral("%1: could not be read: %2").arg(path_, QString::fromStdString(read.error().reason)));
  }
  // The size is the copy's: a file that grew or shrank since the open is
  // read as it was when it was copied.
  size_ = static_cast<long long>(read.value().size());
  // Moves the bytes out of the result, so their size has to be taken before this.
  snapshot_.hold(std::move(read.value()));
}

void ImageFile::FailOnReadErrors() const {
  if (const Status reads = interop::ReadErrorsOf(session_.rom(), path_); !reads) {
    Fail(QString::fromStdString(reads.error().message()));
  }
}

void CheckGameImage(ImageFile& image, bool force) {
  // Skips both the signature and the size check, and does not read the file at all.
  if (force) return;
  std::uint8_t head[kInesMagicSize] = {};
  const std::size_t n = image.rom().ReadRomBlock(0, head, sizeof head);
  // Failed reads yield zeros; without this call a disk error would be reported as a file with the
  // wrong header.
  image.FailOnReadErrors();
  const bool signature = StartsWithInesSignature(head, n);
  if (signature && image.size() == static_cast<long long>(kImageSize)) return;
  QString found;
  if (!signature) {
    QString start;
    // Two digits for each byte, so 10 shows as '0A '. The trailing space is kept because 'instead'
    // follows directly in the message; the expected bytes are trimmed, as a bracket follows them.
    for (std::size_t i = 0; i < n; ++i) start += QStringLiteral("%1 ").arg(head[i], 2, 16, QLatin1Char('0')).toUpper();
    QString expected;
    for (const char b : kInesMagic) expected += QStringLiteral("%1 ").arg(std::uint8_t(b), 2, 16, QLatin1Char('0')).toUpper();
    found = n == 0 ? QStringLiteral("it is empty")
                   : QStringLiteral("it starts with the bytes %1instead of the iNES header (%2)")
                         .arg(start, expected.trimmed());
  } else {
    found = QStringLiteral("it is %1 bytes, not the game's %2").arg(image.size()).arg(kImageSize);
  }
  Fail(QStringLiteral("%1 does not look like an image of the game: %2; nothing was written "
                      "(give --force to write into it anyway)")
           .arg(image.path(), found));
}

// Decodes once; later calls return the session's canvases as they are then. The reference is valid
// only while this ImageFile exists.
const Canvases& ImageFile::graphics() {
  if (!graphicsLoaded_) {
    session_.reloadGraphics();
    graphicsLoaded_ = true;
  }
  return session_.canvases();
}

int ParseLevel(const QString& text) {
  bool ok = false;
  // Spaces around the number are allowed, so '3, 5' works in a list. Text that is no number, or
  // too large for an int, clears ok and is refused like 0 or 65.
  const int n = text.trimmed().toInt(&ok, 10);
  if (!ok || n < 1 || n > kLevelCount) {
    UsageFail(QStringLiteral("level '%1' is not a level number from 1 to %2").arg(text).arg(kLevelCount));
  }
  // Users count from 1 and the code from 0: '1' gives 0 and '64' gives 63.
  return n - 1;
}

bool IsLevelList(const QString& text) {
  const QString t = text.trimmed();
  // Looks at the form only: '5-5' counts as a list though it names one level, and a malformed '5-'
  // is left for ParseLevelList to refuse.
  return t == QLatin1String("all") || t.contains(',') || t.contains('-');
}

int ParseIndexOption(const QString& option, const QString& text, int max) {
  const QString t = text.trimmed();
  bool ok = false;
  // The base is always explicit: '0x1F' is 31, '010' is ten and not octal, and '1F' without the
  // prefix is refused.
  const int n = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok, 10);
  if (!ok || n < 0 || n > max) {
    UsageFail(QStringLiteral("%1: --%2 '%3' is not a number from 0 to %4 (decimal, or hexadecimal with 0x)")
                  .arg(CurrentCommand(), option, MessageText(text))
                  .arg(max));
  }
  return n;
}

std::vector<int> ParseLevelList(const QString& text) {
  const QString t = text.trimmed();
  // The set sorts and drops repeats: '9,3,3-4' gives the indices 2, 3 and 8.
  std::set<int> levels;
  if (t == QLatin1String("all")) {
    for (int i = 0; i < kLevelCount; ++i) levels.insert(i);
  } else {
    // Empty parts are kept, so '3,,5' or a trailing comma reaches ParseLevel as empty text and is
    // refused.
    for (const QString& part : t.split(',')) {
      // Splits at the first dash. In '1-2-3' the end of the range would be '2-3', and in '-5' the
      // start would be empty; ParseLevel refuses both.
      const qsizetype dash = part.indexOf('-');
      if (dash < 0) {
        levels.insert(ParseLevel(part));
        continue;
      }
      const int first = ParseLevel(part.left(dash));
      const int last = ParseLevel(part.mid(dash + 1));
      if (last < first) UsageFail(QStringLiteral("level range '%1' runs backwards").arg(part));
      // Both ends belong to the range: '5-9' adds the indices 4 to 8.
      for (int i = first; i <= last; ++i) levels.insert(i);
    }
  }
  return {levels.begin(), levels.end()};
}

namespace {

// Converts to the bytes the file system uses for names; FailWith makes the opposite conversion for
// the paths inside the library's messages.
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

[[noreturn]] void FailWith(const Failure& failure) { Fail(QFile::decodeName(QByteArray::fromStdString(failure.message()))); }

// What the tool treats as a wrong call rather than a failure: names no file
// can have, and more than one output on standard output.
void CheckOutputNames(const std::vector<OutputFile>& outputs) {
  int toStdout = 0;
  for (const OutputFile& out : outputs) {
    if (IsStandardOutput(out.path)) {
      ++toStdout;
      continue;
    }
    if (out.path.isEmpty()) UsageFail(QStringLiteral("an output file name is empty"));
    // System calls end a name at the first NUL, so such a path would quietly mean a different,
    // shorter one.
    if (QFile::encodeName(out.path).contains('\0')) {
      UsageFail(QStringLiteral("%1: a file name holds no NUL character").arg(out.path));
    }
  }
  // Standard output must be the only output: '-o -' together with a patch file is refused, since
  // the count of outputs is then 2.
  if (toStdout > 1 || (toStdout == 1 && outputs.size() > 1)) {
    UsageFail(QStringLiteral("only a single output can go to standard output"));
  }
}

std::vector<files::Output> Outputs(const std::vector<OutputFile>& outputs) {
  CheckOutputNames(outputs);
  std::vector<files::Output> converted;
  converted.reserve(outputs.size());
  for (const OutputFile& out : outputs) {
    // The bytes are only viewed, not copied. The caller's list must therefore stay alive and
    // unchanged until the library has finished with the result.
    files::Output o{Native(out.path), std::string_view(out.bytes.constData(), static_cast<std::size_t>(out.bytes.size())),
                    out.kind == OutputKind::UserFile ? files::OutputKind::UserFile : files::OutputKind::Derived};
    if (!out.tree.isEmpty()) o.tree = Native(out.tree);
    converted.push_back(std::move(o));
  }
  return converted;
}

}  // namespace

bool IsStandardOutput(const QString& path) {
  return path == QLatin1String("-") || path == QLatin1String("/dev/stdout");
}

void CheckOutputs(const std::vector<OutputFile>& outputs, bool force) {
  if (const Status checked = files::CheckOutputs(Outputs(outputs), force); !checked) FailWith(checked.error());
}

void WriteFilesWhole(const std::vector<OutputFile>& outputs, bool force) {
  // Never waits, and says that the command has no --wait, so a refusal does not suggest an option
  // that is missing.
  WriteFilesWhole(outputs, WriteOptions{force, false}, false);
}

void WriteFilesWhole(const std::vector<OutputFile>& outputs, WriteOptions options, bool waitOffered) {
  files::WriteOptions write;
  write.force = options.force;
  write.wait = options.wait;
  write.waitOffered = waitOffered;
  // Called by the writer when it has to wait for a lock, so the user learns why the command stands
  // still and who holds the file.
  write.onWait = [](const std::string& path, const std::string& holder) {
    Warn(QStringLiteral("%1: %2 is writing to it; waiting until it is done")
             .arg(QFile::decodeName(QByteArray::fromStdString(path)), QString::fromStdString(holder)));
  };
  if (const Status written = files::WriteOutputs(Outputs(outputs), write); !written) FailWith(written.error());
}

void WriteFileWhole(const QString& path, const QByteArray& bytes, OutputKind kind, bool force) {
  WriteFilesWhole({OutputFile{path, bytes, kind}}, force);
}

void MakeFolder(const QString& path, bool parents) {
  if (const Status made = files::MakeFolder(Native(path), parents); !made) FailWith(made.error());
}

QByteArray ReadFileWhole(const QString& path, std::size_t limit, const QString& role) {
  files::ReadOptions options;
  options.streams = true;  // a patch may come through a pipe
  const Result<std::string> bytes = files::ReadFile(Native(path), limit, role.toStdString(), options);
  if (!bytes) FailWith(bytes.error());
  // Copies by length, so binary contents with zero bytes arrive complete.
  return QByteArray::fromStdString(bytes.value());
}

void ReleaseInputs() { files::ReleaseInputs(); }

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {};
  struct stat sb {};
  // stat follows links, so a link and its target compare as equal. A path that cannot be examined,
  // such as an output not yet made, is the same as no other file.
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  // Both numbers are needed, because an inode number is unique only within its device.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace trinket::cli
