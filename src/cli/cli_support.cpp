// Shared pieces of the commands: parsing, messages, images, levels, files.
#include "cli/cli_support.h"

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

namespace trinket::cli {

namespace {

void WriteTo(std::FILE* stream, const QByteArray& bytes) {
  if (!bytes.isEmpty()) std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

bool progressShown = false;
int failureExitCode = kExitFailure;

void EndProgressLine() {
  if (!progressShown) return;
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
    const int keep = (maxLength - 1) / 2;
    shown = shown.left(keep) + QChar(0x2026) + shown.right(maxLength - 1 - keep);
  }
  QString out;
  out.reserve(shown.size());
  for (const QChar c : shown) {
    const char16_t u = c.unicode();
    // C0 and C1 controls and DEL start terminal sequences; the line and
    // paragraph separators break a line where the message has none; the
    // direction marks and overrides make a name read as another.
    const bool direction = (u >= 0x200E && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) ||
                           (u >= 0x2066 && u <= 0x2069);
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029 || direction) {
      out += QStringLiteral("\\x%1").arg(unsigned(u), u > 0xFF ? 4 : 2, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

void Fail(const QString& message) { throw CommandError{failureExitCode, SafeMessage(message)}; }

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

QString& CurrentCommandName() {
  static QString name;
  return name;
}

}  // namespace

void SetCurrentCommand(const QString& command) { CurrentCommandName() = command; }

QString CurrentCommand() { return CurrentCommandName(); }

CommandParser::CommandParser(const QString& command, const QString& description)
    : command_(command) {
  SetCurrentCommand(command);
  parser_.setApplicationDescription(description);
  // Our own help option: the parser's would also offer Qt's options.
  parser_.addOption({{"h", "help"}, "Show this help."});
  parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

QString CommandParser::helpText() const {
  QString text = parser_.helpText();
  // The parser names the program alone; name the command too.
  static const QRegularExpression usage(QStringLiteral("^Usage: \\S+"));
  text.replace(usage, "Usage: trinket-cli " + command_);
  if (!usage_.isEmpty()) {
    const qsizetype end = text.indexOf('\n');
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
  all.prepend("trinket-cli " + command_);
  if (!parser_.parse(all)) UsageFail(parser_.errorText());
  if (parser_.isSet("help")) {
    Print(helpText());
    return false;
  }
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
    UsageFail(QStringLiteral("%1: unexpected argument '%2'")
                  .arg(command_, parser_.positionalArguments().at(maxPositional)));
  }
  return true;
}

QString OpenFailureText(OpenResult result, int error) {
  switch (result) {
    case OpenResult::Opened: return {};
    case OpenResult::AlreadyOpen: return QStringLiteral("an image is open already");
    case OpenResult::AccessFailure:
    case OpenResult::OtherFailure:
      if (error == EISDIR) return QStringLiteral("is a directory");
      return QString::fromLocal8Bit(std::strerror(error)).toLower();
  }
  return {};
}

namespace {

// The files this command reads, held open until it ends, so that their
// identity (device and inode of the open descriptor) stays theirs: no output
// may be one of them.
struct HeldInput {
  dev_t device;
  ino_t inode;
  QString path;
  QString role;
  int fd;  // -1 when the descriptor belongs to someone else (an ImageFile)
};

std::vector<HeldInput>& HeldInputs() {
  static std::vector<HeldInput> inputs;
  return inputs;
}

const HeldInput* InputWithId(dev_t device, ino_t inode) {
  for (const HeldInput& input : HeldInputs()) {
    if (input.device == device && input.inode == inode) return &input;
  }
  return nullptr;
}

// Records an open input; false when `fd` is the same file as one held
// already (the caller may close it then).
bool HoldInput(int fd, const QString& path, const QString& role, bool owned) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return true;
  if (InputWithId(st.st_dev, st.st_ino) != nullptr) return false;
  HeldInputs().push_back({st.st_dev, st.st_ino, path, role, owned ? fd : -1});
  return true;
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)).toLower(); }

constexpr char kInesSignature[] = {'N', 'E', 'S', '\x1A'};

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

ImageFile::ImageFile(const QString& path, OpenMode mode, WriteOptions options) : path_(path), session_(snapshot_) {
  const OpenResult result = session_.openImage(QFile::encodeName(path).toStdString(), mode);
  if (result != OpenResult::Opened) {
    Fail(QStringLiteral("%1: %2").arg(path, OpenFailureText(result, session_.rom.lastError())));
  }
  struct stat st {};
  if (::fstat(session_.rom.descriptor(), &st) != 0) {
    Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    session_.rom.CloseRomImage();
    Fail(QStringLiteral("%1: not a regular file").arg(path));
  }
  HoldInput(session_.rom.descriptor(), path, QStringLiteral("the image"), false);
  size_ = static_cast<long long>(st.st_size);
  readWhole();
  if (mode == OpenMode::ReadWrite) {
    CheckGameImage(*this, options.force);
    if (session_.rom.lockedElsewhere()) {
      const QString holder = QString::fromStdString(session_.rom.lockHolder());
      if (!options.wait) {
        Fail(QStringLiteral("%1: %2 is writing to it; nothing was written (give --wait to wait until it is done)")
                 .arg(path, holder));
      }
      Warn(QStringLiteral("%1: %2 is writing to it; waiting until it is done").arg(path, holder));
      if (!session_.rom.WaitForWriteLock()) {
        Fail(QStringLiteral("%1: waiting for %2 failed: %3").arg(path, holder, ErrnoText(session_.rom.lastError())));
      }
      // What the other writer left is what this command works on.
      readWhole();
    }
  }
  if (size_ < static_cast<long long>(kImageSize)) {
    Warn(QStringLiteral("%1 is %2 bytes, shorter than the game's %3: bytes past its end read as 0")
             .arg(path)
             .arg(size_)
             .arg(kImageSize));
  }
}

void ImageFile::readWhole() {
  if (snapshot_.load(session_.rom.descriptor(), static_cast<std::size_t>(kMaxImageFileSize)) ==
      ImageSnapshot::Load::TooLarge) {
    Fail(QStringLiteral("%1: larger than the limit of %2 MiB for an image").arg(path_).arg(kMaxImageFileSize >> 20));
  }
  // The size is the copy's: a file that grew or shrank since the open is
  // read as it was when it was copied.
  if (snapshot_.readError() == 0) size_ = static_cast<long long>(snapshot_.bytes().size());
}

const std::vector<std::uint8_t>& ImageFile::bytes() const {
  if (snapshot_.readError() != 0) {
    Fail(QStringLiteral("%1: could not be read: %2").arg(path_, ErrnoText(snapshot_.readError())));
  }
  return snapshot_.bytes();
}

void ImageFile::FailOnReadErrors() const {
  if (const Status reads = interop::ReadErrorsOf(session_.rom, path_); !reads) {
    Fail(QString::fromStdString(reads.error().message()));
  }
}

void CheckGameImage(ImageFile& image, bool force) {
  if (force) return;
  std::uint8_t head[sizeof kInesSignature] = {};
  const std::size_t n = image.rom().ReadRomBlock(0, head, sizeof head);
  image.FailOnReadErrors();
  const bool signature = n == sizeof head && std::memcmp(head, kInesSignature, sizeof head) == 0;
  if (signature && image.size() == static_cast<long long>(kImageSize)) return;
  QString found;
  if (!signature) {
    QString start;
    for (std::size_t i = 0; i < n; ++i) start += QStringLiteral("%1 ").arg(head[i], 2, 16, QLatin1Char('0')).toUpper();
    found = n == 0 ? QStringLiteral("it is empty")
                   : QStringLiteral("it starts with the bytes %1instead of the iNES header (4E 45 53 1A)").arg(start);
  } else {
    found = QStringLiteral("it is %1 bytes, not the game's %2").arg(image.size()).arg(kImageSize);
  }
  Fail(QStringLiteral("%1 does not look like an image of the game: %2; nothing was written "
                      "(give --force to write into it anyway)")
           .arg(image.path(), found));
}

const Canvases& ImageFile::graphics() {
  if (!graphicsLoaded_) {
    session_.reloadGraphics();
    graphicsLoaded_ = true;
  }
  return session_.canvases;
}

int ParseLevel(const QString& text) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok, 10);
  if (!ok || n < 1 || n > kLevelCount) {
    UsageFail(QStringLiteral("level '%1' is not a level number from 1 to %2").arg(text).arg(kLevelCount));
  }
  return n - 1;
}

bool IsLevelList(const QString& text) {
  const QString t = text.trimmed();
  return t == QLatin1String("all") || t.contains(',') || t.contains('-');
}

std::vector<int> ParseLevelList(const QString& text) {
  const QString t = text.trimmed();
  std::set<int> levels;
  if (t == QLatin1String("all")) {
    for (int i = 0; i < kLevelCount; ++i) levels.insert(i);
  } else {
    for (const QString& part : t.split(',')) {
      const qsizetype dash = part.indexOf('-');
      if (dash < 0) {
        levels.insert(ParseLevel(part));
        continue;
      }
      const int first = ParseLevel(part.left(dash));
      const int last = ParseLevel(part.mid(dash + 1));
      if (last < first) UsageFail(QStringLiteral("level range '%1' runs backwards").arg(part));
      for (int i = first; i <= last; ++i) levels.insert(i);
    }
  }
  return {levels.begin(), levels.end()};
}

namespace {

// What a file that is not a regular one is, for a refusal.
QString KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe)");
  if (S_ISCHR(mode)) return QStringLiteral("a character device");
  if (S_ISBLK(mode)) return QStringLiteral("a block device");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("not a regular file");
}

[[noreturn]] void FailSameAsInput(const QString& path, const HeldInput& input) {
  Fail(QStringLiteral("refusing to write %1: it is the same file as %2 %3").arg(path, input.role, input.path));
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// One output on its way: its folder, open, and its name in it.
struct PlannedOutput {
  const OutputFile* file = nullptr;
  bool toStdout = false;
  QString folder;     // as given, for messages ("." when the path has none)
  QByteArray name;    // the last part of the path
  Fd dir;
  bool replaces = false;
  mode_t oldMode = 0;
  QByteArray temporary;  // the new file's name while it is written
  Fd temp;
  int pendingSlot = -1;  // where an interrupting signal finds it
};

// The folder part and the name part of a path, split as text: the folder is
// then resolved by the system alone, never folded by us.
void SplitPath(const QByteArray& path, QByteArray& folder, QByteArray& name) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? QByteArray("/") : path.left(slash);
    name = path.mid(slash + 1);
  }
}

QString FolderText(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }

// Checks what is at the output's name now. Called before anything is written
// and again just before the rename.
void CheckName(PlannedOutput& out, bool force) {
  const QString& path = out.file->path;
  struct stat st {};
  if (::fstatat(out.dir.get(), out.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      out.replaces = false;
      return;
    }
    Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
  }
  if (const HeldInput* input = InputWithId(st.st_dev, st.st_ino)) FailSameAsInput(path, *input);
  if (S_ISLNK(st.st_mode)) {
    // Where it leads is looked at for the message only: it is never followed.
    struct stat target {};
    if (::fstatat(out.dir.get(), out.name.constData(), &target, 0) == 0) {
      if (const HeldInput* input = InputWithId(target.st_dev, target.st_ino)) FailSameAsInput(path, *input);
    }
  }
  if (!S_ISREG(st.st_mode)) {
    Fail(QStringLiteral("refusing to replace %1: it is %2, and only a regular file is ever replaced")
             .arg(path, KindOf(st.st_mode)));
  }
  if (out.file->kind == OutputKind::UserFile && !force) {
    Fail(QStringLiteral("%1 exists: give --force to replace it").arg(path));
  }
  out.replaces = true;
  out.oldMode = st.st_mode & 0777;
}

void Plan(const OutputFile& file, bool force, PlannedOutput& out) {
  out.file = &file;
  const QString& path = file.path;
  if (IsStandardOutput(path)) {
    out.toStdout = true;
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) == 0) {
      if (const HeldInput* input = InputWithId(st.st_dev, st.st_ino)) FailSameAsInput(path, *input);
    }
    return;
  }
  if (path.isEmpty()) UsageFail(QStringLiteral("an output file name is empty"));
  const QByteArray encoded = QFile::encodeName(path);
  if (encoded.contains('\0')) UsageFail(QStringLiteral("%1: a file name holds no NUL character").arg(path));
  QByteArray folder;
  SplitPath(encoded, folder, out.name);
  out.folder = QFile::decodeName(folder);
  if (out.name.isEmpty() || out.name == "." || out.name == "..") {
    Fail(QStringLiteral("refusing to write %1: it names a folder, not a file").arg(path));
  }
  int fd;
  do {
    fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) Fail(QStringLiteral("%1: folder %2 does not exist").arg(path, FolderText(out.folder)));
    if (error == ENOTDIR) Fail(QStringLiteral("%1: %2 is not a folder").arg(path, out.folder));
    Fail(QStringLiteral("%1: folder %2 cannot be opened: %3").arg(path, FolderText(out.folder), ErrnoText(error)));
  }
  out.dir = Fd(fd);
  CheckName(out, force);
}

std::vector<PlannedOutput> PlanAll(const std::vector<OutputFile>& outputs, bool force) {
  std::vector<PlannedOutput> planned(outputs.size());
  int toStdout = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Plan(outputs[i], force, planned[i]);
    toStdout += planned[i].toStdout;
    for (std::size_t j = 0; j < i; ++j) {
      struct stat a {}, b {};
      if (planned[i].toStdout || planned[j].toStdout) continue;
      if (planned[i].name == planned[j].name && ::fstat(planned[i].dir.get(), &a) == 0 &&
          ::fstat(planned[j].dir.get(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        Fail(QStringLiteral("%1 and %2 are the same file: a command writes each file once")
                 .arg(outputs[j].path, outputs[i].path));
      }
    }
  }
  if (toStdout > 1 || (toStdout == 1 && outputs.size() > 1)) {
    UsageFail(QStringLiteral("only a single output can go to standard output"));
  }
  return planned;
}

bool WriteAll(int fd, const QByteArray& bytes, int& error) {
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A short write is retried: the next attempt reports why it was short.
      error = n < 0 ? errno : EIO;
      return false;
    }
    written += n;
  }
  return true;
}

// The new files being written, so that a command interrupted (Ctrl-C, a
// kill, a closed terminal) removes them before it ends: a signal handler may
// only read plain memory set up beforehand.
struct PendingTemporary {
  volatile std::sig_atomic_t used = 0;
  int dir = -1;
  char name[256] = {};
};
PendingTemporary pending[128];

extern "C" void RemovePendingAndDie(int signal) {
  for (PendingTemporary& p : pending) {
    if (p.used) ::unlinkat(p.dir, p.name, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs the handler, once, and holds the interrupting signals back for
// as long as it lives: a new file and its entry in `pending` come into being
// together, as far as a signal can tell.
class InterruptionsHeld {
 public:
  InterruptionsHeld() {
    static bool installed = false;
    if (!installed) {
      installed = true;
      for (int signal : kInterruptions) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;  // nohup
        action = {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
      }
    }
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kInterruptions) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~InterruptionsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

 private:
  sigset_t before_;
};

int Remember(int dir, const QByteArray& name) {
  if (name.size() >= static_cast<qsizetype>(sizeof pending[0].name)) return -1;
  for (int i = 0; i < static_cast<int>(std::size(pending)); ++i) {
    if (pending[i].used) continue;
    pending[i].dir = dir;
    std::memcpy(pending[i].name, name.constData(), static_cast<std::size_t>(name.size()) + 1);
    pending[i].used = 1;
    return i;
  }
  return -1;
}

void Forget(int& slot) {
  if (slot >= 0) pending[slot].used = 0;
  slot = -1;
}

void RemoveTemporary(PlannedOutput& out) {
  if (out.temporary.isEmpty()) return;
  out.temp = Fd();
  ::unlinkat(out.dir.get(), out.temporary.constData(), 0);
  Forget(out.pendingSlot);
  out.temporary.clear();
}

// Makes, fills and syncs the new file beside the name. Fails with the reason,
// the new file removed.
void WriteTemporary(PlannedOutput& out) {
  const QString& path = out.file->path;
  std::random_device random;
  int fd = -1;
  int openError = 0;
  {
    InterruptionsHeld held;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      out.temporary = "." + out.name.left(100) + ".trinket-" + QByteArray::number(random(), 36);
      fd = ::openat(out.dir.get(), out.temporary.constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd >= 0) {
      out.temp = Fd(fd);
      out.pendingSlot = Remember(out.dir.get(), out.temporary);
    } else {
      openError = errno;
    }
  }
  if (fd < 0) {
    const int error = openError;
    out.temporary.clear();
    if (error == EACCES || error == EPERM || error == EROFS) {
      Fail(QStringLiteral("%1: %2: folder %3 cannot be written").arg(path, ErrnoText(error), FolderText(out.folder)));
    }
    Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(error)));
  }
  // A replaced file keeps its permissions.
  if (out.replaces) ::fchmod(fd, out.oldMode);
  int error = 0;
  bool ok = WriteAll(fd, out.file->bytes, error);
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
    error = errno;
    ok = false;
  }
  struct stat st {};
  if (ok && ::fstat(fd, &st) == 0 && InputWithId(st.st_dev, st.st_ino) != nullptr) {
    error = EEXIST;  // a new file is never an input; the system would have to be lying
    ok = false;
  }
  if (!ok) {
    RemoveTemporary(out);
    Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(error)));
  }
}

void RenameIntoPlace(PlannedOutput& out, bool force) {
  const QString& path = out.file->path;
  CheckName(out, force);
  int result;
  if (!out.replaces) {
    // Nothing may have appeared at the name since: a link put there now is
    // not replaced either.
    result = ::renameat2(out.dir.get(), out.temporary.constData(), out.dir.get(), out.name.constData(),
                         RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      result = ::renameat(out.dir.get(), out.temporary.constData(), out.dir.get(), out.name.constData());
    }
  } else {
    result = ::renameat(out.dir.get(), out.temporary.constData(), out.dir.get(), out.name.constData());
  }
  if (result != 0) {
    const int error = errno;
    RemoveTemporary(out);
    if (error == EEXIST) Fail(QStringLiteral("refusing to write %1: a file appeared there meanwhile").arg(path));
    Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(error)));
  }
  Forget(out.pendingSlot);
  out.temporary.clear();
  const int fd = out.temp.release();
  const bool closed = ::close(fd) == 0;
  // The rename itself on the disk.
  ::fsync(out.dir.get());
  if (!closed) Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
}

}  // namespace

bool IsStandardOutput(const QString& path) {
  return path == QLatin1String("-") || path == QLatin1String("/dev/stdout");
}

void CheckOutputs(const std::vector<OutputFile>& outputs, bool force) { PlanAll(outputs, force); }

void WriteFilesWhole(const std::vector<OutputFile>& outputs, bool force) {
  std::vector<PlannedOutput> planned = PlanAll(outputs, force);
  try {
    for (PlannedOutput& out : planned) {
      if (!out.toStdout) WriteTemporary(out);
    }
    for (PlannedOutput& out : planned) {
      if (out.toStdout) {
        std::fflush(stdout);
        int error = 0;
        if (!WriteAll(STDOUT_FILENO, out.file->bytes, error)) {
          Fail(QStringLiteral("writing to standard output failed: %1").arg(ErrnoText(error)));
        }
        continue;
      }
      RenameIntoPlace(out, force);
    }
  } catch (...) {
    for (PlannedOutput& out : planned) RemoveTemporary(out);
    throw;
  }
}

void WriteFileWhole(const QString& path, const QByteArray& bytes, OutputKind kind, bool force) {
  WriteFilesWhole({OutputFile{path, bytes, kind}}, force);
}

QByteArray ReadFileWhole(const QString& path, std::size_t limit, const QString& role) {
  int fd;
  do {
    fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) Fail(QStringLiteral("%1: no such file or directory").arg(path));
    Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
  }
  Fd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
  if (S_ISDIR(st.st_mode)) Fail(QStringLiteral("%1: is a directory").arg(path));
  const auto max = static_cast<qint64>(limit);
  auto tooLarge = [&] {
    Fail(QStringLiteral("%1: larger than the limit of %2 MiB").arg(path).arg(limit >> 20));
  };
  if (S_ISREG(st.st_mode) && st.st_size > max) tooLarge();
  QByteArray bytes;
  // Read into place: growing by chunks would copy a large file over and over.
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<qsizetype>(st.st_size) + 1);
  constexpr qint64 kChunk = qint64{1} << 20;
  while (bytes.size() <= max) {
    const qsizetype had = bytes.size();
    qint64 want = std::min(kChunk, max + 1 - had);
    if (bytes.capacity() > had) want = std::min<qint64>(want, bytes.capacity() - had);
    bytes.resize(had + want);
    const ssize_t n = ::read(fd, bytes.data() + had, static_cast<std::size_t>(want));
    if (n < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    if (n < 0) Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
    bytes.resize(had + n);
    if (n == 0) break;
  }
  if (bytes.size() > max) tooLarge();
  if (HoldInput(fd, path, role, true)) file.release();
  return bytes;
}

void ReleaseInputs() {
  for (const HeldInput& input : HeldInputs()) {
    if (input.fd >= 0) ::close(input.fd);
  }
  HeldInputs().clear();
}

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace trinket::cli
