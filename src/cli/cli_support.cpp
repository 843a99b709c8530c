// Shared pieces of the commands: parsing, messages, images, levels, files.
#include "cli/cli_support.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/graphics_strips.h"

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

void Fail(const QString& message) { throw CommandError{failureExitCode, message}; }

void UsageFail(const QString& message) { throw CommandError{kExitUsage, message, true}; }

void Warn(const QString& message) {
  EndProgressLine();
  WriteTo(stderr, ("trinket-cli: warning: " + message + "\n").toUtf8());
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

// The images this command has opened, which no output may replace.
QStringList& OpenedImages() {
  static QStringList images;
  return images;
}

}  // namespace

ImageFile::ImageFile(const QString& path, OpenMode mode) : path_(path) {
  const OpenResult result = rom_.OpenRomImage(path.toStdString(), mode);
  if (result != OpenResult::Opened) {
    Fail(QStringLiteral("%1: %2").arg(path, OpenFailureText(result, rom_.lastError())));
  }
  struct stat st {};
  if (::stat(path.toLocal8Bit().constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    rom_.CloseRomImage();
    Fail(QStringLiteral("%1: not a regular file").arg(path));
  }
  OpenedImages().append(path);
  size_ = rom_.fileSize();
  if (size_ < 0) Fail(QStringLiteral("%1: its size cannot be read").arg(path));
  if (size_ < static_cast<long long>(kImageSize)) {
    Warn(QStringLiteral("%1 is %2 bytes, shorter than the game's %3: bytes past its end read as 0")
             .arg(path)
             .arg(size_)
             .arg(kImageSize));
  }
}

const Canvases& ImageFile::graphics() {
  if (!graphics_) {
    graphics_ = std::make_unique<Canvases>();
    LoadGameGraphics(rom_, *graphics_);
  }
  return *graphics_;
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

void WriteFileWhole(const QString& path, const QByteArray& bytes) {
  for (const QString& image : OpenedImages()) {
    if (SameFile(path, image)) {
      Fail(QStringLiteral("refusing to write %1: it is the same file as the image %2").arg(path, image));
    }
  }
  QSaveFile file(path);
  // Unbuffered, so that a write that fails (a full disk, a size limit) fails
  // here: a buffered write's failure shows only when the buffer is flushed,
  // and the save file's commit does not look at that.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
  }
  qint64 written = 0;
  while (written < bytes.size()) {
    // A short write is retried: the next attempt reports why it was short.
    const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
    if (n <= 0) break;
    written += n;
  }
  if (written != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
    const QString reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                                : QStringLiteral("the write failed");
    file.cancelWriting();
    Fail(QStringLiteral("%1: %2").arg(path, reason));
  }
  if (!file.commit()) Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

QByteArray ReadFileWhole(const QString& path, std::size_t limit) {
  const QFileInfo info(path);
  if (!info.exists()) Fail(QStringLiteral("%1: no such file or directory").arg(path));
  if (info.isDir()) Fail(QStringLiteral("%1: is a directory").arg(path));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
  const auto max = static_cast<qint64>(limit);
  auto tooLarge = [&] {
    Fail(QStringLiteral("%1: larger than the limit of %2 MiB").arg(path).arg(limit >> 20));
  };
  if (!file.isSequential() && file.size() > max) tooLarge();
  QByteArray bytes;
  constexpr qint64 kChunk = qint64{1} << 20;
  while (bytes.size() <= max) {
    const QByteArray chunk = file.read(std::min(kChunk, max + 1 - bytes.size()));
    if (chunk.isEmpty()) break;
    bytes += chunk;
  }
  if (file.error() != QFileDevice::NoError) Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
  if (bytes.size() > max) tooLarge();
  return bytes;
}

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace trinket::cli
