// trinket-cli play: a level of an image in an emulator, from a private copy
// in which the game starts on that level; with --screenshot, fceux run
// headless for a number of frames and its picture saved; with --watch, the
// running game kept current with the image or a project tree as they change.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <QCommandLineOption>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <deque>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/game_commands.h"
#include "interop/play/emulator.h"
#include "interop/play/emulator_run.h"
#include "interop/play/stop_signals.h"
#include "rom/level_records.h"

namespace trinket::cli {

namespace {

// Used when --frames is not given; RunPlay prints the upper limit itself in its error, but the
// option text spells out 36000 and 60 by hand, so a change to either constant has to be made there
// too.
constexpr int kDefaultFrames = 60;
constexpr int kMaxFrames = 60 * 60 * 10;  // ten minutes of play
// The cap handed to ReadRegularFile for a picture fceux wrote: 16 MiB, so a runaway file is not
// loaded into memory.
constexpr qint64 kScreenshotLimit = 16 * 1024 * 1024;
// How often --watch looks at what it watches.
constexpr int kWatchPollMs = 100;
// A tree of more files than this is no game's tree: the rest is not watched.
constexpr int kMaxWatchedFiles = 10000;
// How long a capture may take before the command gives up on it.
constexpr int kCaptureTimeoutMs = 60'000;

// A path cut down for a message. Shortening comes first, so MessageText works on the short form.
QString Short(const QString& path) { return MessageText(interop::ShortenedName(path, 80)); }

// A line on stderr about the running game.
void Note(const QString& text) {
  // The line is built whole and written with one call, then flushed, so it shows at once while the
  // game goes on. It goes to stderr because stdout carries the picture names that PrintLine
  // writes.
  const QByteArray line = ("trinket-cli: " + text + "\n").toUtf8();
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

// Flushed line by line: a stdout that is a pipe is block buffered, and a script waiting for the
// next picture name would otherwise not see it until much later.
void PrintLine(const QString& text) {
  Print(text + "\n");
  std::fflush(stdout);
}

QString NeedDisplayText(const char* what) {
  return QStringLiteral(
             "%1 needs an X display for fceux, and DISPLAY is not set: run it on a virtual one "
             "with xvfb-run -a trinket-cli play ... (Debian package xvfb)")
      .arg(QLatin1String(what));
}

// Looks for the program before the display, so a machine lacking both is told about fceux first.
// Fail does not return here, so the caller gets a path that is not empty.
QString FindFceux(const QProcessEnvironment& environment, const char* what) {
  const QString fceux = interop::FindInstalledProgram(QStringLiteral("fceux"), environment.value("PATH"));
  if (fceux.isEmpty()) {
    Fail(QStringLiteral("%1 runs fceux, which is not installed: install the Debian package fceux")
             .arg(QLatin1String(what)));
  }
  if (environment.value("DISPLAY").isEmpty()) Fail(NeedDisplayText(what));
  return fceux;
}

// What the command plays: the level, where the Player starts, and where the
// image comes from.
struct PlaySource {
  QString imagePath;
  // Counted from 0: messages add 1 to it, so the level a user calls 1 is 0 here.
  int level = 0;
  // Column, then row. Without a value the Player stays where the level puts him.
  std::optional<std::pair<int, int>> playerAt;
  QString tree;  // a project tree to build the level from; empty: the image itself

  // The copy's bytes as they are now: the image (with the tree imported in
  // memory, exactly as import checks it) and the level in it. Fails with the
  // reasons on a refusal.
  QByteArray make() const {
    // The image is read from disk again on each call, since --watch calls make() after a change
    // and must not see old bytes.
    Result<QByteArray> read = interop::ReadRegularFile(imagePath, kMaxImageFileSize);
    if (!read) Fail(interop::FailureText(read.error()));
    QByteArray bytes = std::move(read).value();
    if (!tree.isEmpty()) {
      const interop::LoadedTree loaded = LoadTree(tree);
      ImageFile image(imagePath);
      const auto [plan, art] = PlanTree(image, loaded);
      std::vector<std::uint8_t> built(bytes.begin(), bytes.end());
      // An image shorter than kImageSize is padded with zeros, so the imported data has its full
      // range to go into; a longer one keeps its length.
      if (built.size() < static_cast<std::size_t>(kImageSize)) built.resize(kImageSize, 0);
      // The order matters: the game import goes in first and the art's writes after it, so where
      // both touch a byte the art's value stays.
      interop::ApplyGameImport(built, plan);
      for (const ByteWrite& w : art.imported.plan.writes) {
        // A write at or past the end of the image is skipped, which keeps the index within the
        // vector.
        if (w.offset < built.size()) built[w.offset] = w.value;
      }
      bytes = QByteArray(reinterpret_cast<const char*>(built.data()), static_cast<qsizetype>(built.size()));
      // Read again on the next change: the tree's files are not held.
      ReleaseInputs();
    }
    // Taken from the bytes after the import, so the level already holds the tree's edits.
    interop::PlayedLevel played = interop::LevelOfImage(bytes, level);
    if (playerAt) {
      // The move is made afresh on each call. Under --watch an edited map can therefore refuse a
      // cell that was accepted at the start, and look() then treats it like any other refusal.
      if (const Status moved = interop::MovePlayer(played, playerAt->first, playerAt->second); !moved) {
        Fail(QStringLiteral("play --at: %1").arg(interop::FailureText(moved.error())));
      }
    }
    return interop::PlayedImage(bytes, played);
  }
};

// The state of what --watch watches: every file's name, size, time of
// change and inode.
QByteArray Fingerprint(const QStringList& paths, const QString& tree) {
  // One line of text per file, such as "a.map 120 1700000000.5 42" for size, seconds.nanoseconds
  // and inode. The text is only compared with an earlier one and never parsed.
  QByteArray print;
  auto add = [&print](const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
      // A file that is gone still leaves a line, so its removal and its return both count as
      // changes.
      print += "missing " + QFile::encodeName(path) + '\n';
      return;
    }
    print += QFile::encodeName(path) + ' ' + QByteArray::number(static_cast<qlonglong>(st.st_size)) + ' ' +
             QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_sec)) + '.' +
             QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_nsec)) + ' ' +
             QByteArray::number(static_cast<qulonglong>(st.st_ino)) + '\n';
  };
  for (const QString& path : paths) add(path);
  if (!tree.isEmpty()) {
    // A tree may be named by a file in it; then the folder that holds the file is watched, with
    // its subfolders.
    const QString folder = QFileInfo(tree).isDir() ? tree : QFileInfo(tree).path();
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext() && count++ < kMaxWatchedFiles) add(it.next());
  }
  return print;
}

// OUT.png as OUT-N.png.
QString NumberedName(const QString& output, int n) {
  // For "shots/a.png" and 2, the suffix is "png", the first 11 - 3 - 1 = 7 characters are
  // "shots/a", and the result is "shots/a-2.png". Without a suffix the number goes at the end.
  // QFileInfo looks at the file name alone, so a dot in a folder's name does no harm.
  const QFileInfo info(output);
  const QString suffix = info.suffix();
  if (suffix.isEmpty()) return QStringLiteral("%1-%2").arg(output).arg(n);
  return output.left(output.size() - suffix.size() - 1) + QStringLiteral("-%1.%2").arg(n).arg(suffix);
}

// One fceux run from start to finish: a script placed beside the copy takes the picture, an event
// loop waits for exit, a stop signal or the timeout, and the picture is checked before it reaches
// the output. Returns kExitOk, or minus the signal that asked to stop; other failures leave
// through Fail.
int RunScreenshot(const interop::PlayedCopy& copy, const QString& output, int frames, const QString& hold,
                  WriteOptions options) {
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString fceux = FindFceux(environment, "play --screenshot");
  const QString script = copy.filePath("screenshot.lua");
  const QString picture = copy.filePath("screenshot.png");
  // Script and picture are both named by the copy's filePath, so neither lands next to the user's
  // files.
  WriteFileWhole(script, interop::ScreenshotScript(frames, picture, hold, interop::kScrollFrames),
                 OutputKind::UserFile);

  const interop::ProgramCall call{fceux,
                                  {"--sound", "0", "--no-config", "1", "--loadlua", script, copy.path()}};
  QProcess process;
  // Both output streams end up in one log, which the failure messages below quote.
  process.setProcessChannelMode(QProcess::MergedChannels);
  // With no input of its own, fceux cannot take keystrokes or piped data meant for the command.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessEnvironment(interop::EmulatorEnvironment(call, environment));
  // Runs in the child before fceux is loaded. The kernel then sends fceux SIGTERM if its parent
  // dies, even from a SIGKILL that leaves no chance to clean up.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  int stopSignal = 0;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&interop::StopSignals::instance(), &interop::StopSignals::stopRequested, &loop,
                   [&](int signal) {
                     stopSignal = signal;
                     loop.quit();
                   });
  process.start(call.program, call.arguments);
  if (!process.waitForStarted()) {
    Fail(QStringLiteral("%1 cannot be started: %2").arg(fceux, process.errorString()));
  }
  // Far more than the frames take: fceux runs them as fast as it can.
  const int timeout = 60'000 + (frames + (hold.isEmpty() ? 0 : interop::kScrollFrames)) * 100;
  bool timedOut = false;
  QTimer::singleShot(timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  // A process that ended during waitForStarted has already sent its finished signal; a loop
  // entered after that would sit there until the timeout.
  if (process.state() != QProcess::NotRunning) loop.exec();
  if (stopSignal != 0 || timedOut) {
    // Killed and waited for, so fceux no longer runs when the caller removes the folder it works
    // in.
    process.kill();
    process.waitForFinished();
    // The stop signal is looked at before the timeout is reported, so a user's interrupt is not
    // turned into an error.
    if (stopSignal != 0) return -stopSignal;
    Fail(QStringLiteral("fceux did not finish within %1 seconds: %2")
             .arg(timeout / 1000)
             .arg(interop::CommandText(call)));
  }
  const QByteArray log = process.readAll();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    Fail(QStringLiteral("fceux failed (%1): %2\n%3")
             .arg(process.exitStatus() == QProcess::NormalExit
                      ? QStringLiteral("exit status %1").arg(process.exitCode())
                      : QStringLiteral("it crashed"),
                  interop::CommandText(call), interop::FirstLines(log)));
  }
  // An exit status of 0 does not prove that the script saved anything, so the picture is read and
  // its first bytes are checked before the output file is touched.
  const Result<QByteArray> png = interop::ReadRegularFile(picture, kScreenshotLimit);
  if (!png) {
    Fail(QStringLiteral("fceux saved no screenshot (%1)\n%2")
             .arg(interop::FailureText(png.error()), interop::FirstLines(log)));
  }
  if (!png.value().startsWith("\x89PNG\r\n\x1a\n")) Fail(QStringLiteral("fceux's screenshot is not a PNG file"));
  // The picture goes to its destination only now, so a failed run leaves an earlier OUT.png as it
  // was.
  WriteFilesWhole({{output, png.value(), OutputKind::Derived}}, options, true);
  return kExitOk;
}

// The emulator on the copy until it exits or the command is told to stop;
// with `watch`, every change of what is watched pushed to it.
class PlayLoop {
 public:
  PlayLoop(const PlaySource& source, QString command, bool watch, QString screenshot, int frames, QString hold,
           WriteOptions options)
      : source_(source),
        command_(std::move(command)),
        watch_(watch),
        screenshot_(std::move(screenshot)),
        frames_(frames),
        hold_(std::move(hold)),
        options_(options) {}

  // The exit status; minus the signal that asked to stop.
  int run(std::unique_ptr<interop::PlayedCopy> copy) {
    // The emulator starts before the timers exist, so a command that cannot be started fails here
    // without entering the loop.
    start(std::move(copy));
    QObject::connect(&interop::StopSignals::instance(), &interop::StopSignals::stopRequested, &loop_,
                     [this](int signal) {
                       stopSignal_ = signal;
                       loop_.quit();
                     });
    QTimer poll;
    if (watch_) {
      watched_ = {source_.imagePath};
      // Both prints begin equal, so the first look does nothing unless a file has changed since
      // this point.
      lastPrint_ = Fingerprint(watched_, source_.tree);
      seenPrint_ = lastPrint_;
      poll.setInterval(kWatchPollMs);
      QObject::connect(&poll, &QTimer::timeout, &loop_, [this] { look(); });
      poll.start();
    }
    QTimer captures;
    if (!screenshot_.isEmpty()) {
      // Milliseconds. Captures are found by polling the copy, and a short interval keeps a
      // finished picture from holding up the next request.
      captures.setInterval(5);
      QObject::connect(&captures, &QTimer::timeout, &loop_, [this] { checkCaptures(); });
      captures.start();
    }
    if (run_) loop_.exec();
    // A stop request wins over a failure or an exit status that came in at the same time.
    if (stopSignal_ != 0) {
      run_.reset();  // the emulator ends, the folder goes
      return -stopSignal_;
    }
    // Dropped before the reports below, because Fail leaves this method. The messages use
    // lastCommand_ and lastErrors_, which were saved while the run still existed.
    run_.reset();
    if (!failure_.isEmpty()) Fail(failure_);
    if (crashed_) Fail(QStringLiteral("the emulator crashed: %1%2").arg(lastCommand_, lastErrors_));
    // A status other than 0 is noted and passed on as the command's own; only a crash is a failure
    // of the command.
    if (exitCode_ != 0) {
      Note(QStringLiteral("the emulator ended with exit status %1: %2%3").arg(exitCode_).arg(lastCommand_, lastErrors_));
    }
    return exitCode_;
  }

 private:
  // Serves the first start and each restart from look(). It takes over the copy, and on failure it
  // leaves run_ empty and throws.
  void start(std::unique_ptr<interop::PlayedCopy> copy) {
    const std::optional<interop::ProgramCall> call = interop::ExpandEmulatorCommand(command_, copy->path());
    if (!call) Fail(QStringLiteral("the emulator command '%1' holds no program").arg(MessageText(command_)));
    run_ = std::make_unique<interop::EmulatorRun>(std::move(copy));
    interop::AgentOptions agent;
    agent.captureFrames = frames_;
    agent.holdButton = hold_;
    // Frames are given to a button only when there is one; with no button named the agent holds
    // nothing.
    agent.holdFrames = hold_.isEmpty() ? 0 : interop::kScrollFrames;
    // The agent is asked for only when something needs it: pushing updates or taking pictures.
    // Plain play runs the emulator without it.
    if (const Status started = run_->start(*call, watch_ || !screenshot_.isEmpty(), agent,
                                           QProcessEnvironment::systemEnvironment());
        !started) {
      // The command text is fetched before reset() destroys the object that holds it.
      const QString command = run_->command();
      run_.reset();
      Fail(QStringLiteral("the emulator cannot be started: %1: %2").arg(command, interop::FailureText(started.error())));
    }
    // The results are copied into members because run() destroys the EmulatorRun before it reports
    // them. The loop is the connection's context object, which lets look() cut both connections
    // with one disconnect.
    QObject::connect(run_.get(), &interop::EmulatorRun::ended, &loop_, [this](bool crashed, int exitCode) {
      crashed_ = crashed;
      exitCode_ = exitCode;
      lastCommand_ = run_->command();
      const QString lines = run_->errorLines();
      lastErrors_ = lines.isEmpty() ? QString() : "\n" + lines;
      loop_.quit();
    });
    QObject::connect(run_.get(), &interop::EmulatorRun::acknowledged, &loop_, [this](int sequence) {
      // An answer to a version that has since been replaced is ignored. If 1 and 2 were pushed and
      // the answer to 1 arrives while sequence() is 2, there is no note and no OUT-1.png; the
      // answer to 2 brings both for 2.
      if (sequence < run_->copy().sequence()) return;
      // Sequence 0 is the copy the game started with, so it is not announced as an update.
      if (sequence > 0) Note(QStringLiteral("level %1 updated in %2").arg(source_.level + 1).arg(run_->programName()));
      if (!screenshot_.isEmpty()) wantedCaptures_.push_back(sequence);
    });
    if (!screenshot_.isEmpty()) {
      // The level as it started: OUT-0.png, once the agent runs.
      startCaptureWanted_ = true;
    }
  }

  // With A as both prints, a save giving B is only remembered at the first look; if the next look
  // finds B again, the level is made. At 100 ms a look, that is up to about 200 ms after the save.
  // A change undone in between equals lastPrint_ and does nothing.
  void look() {
    const QByteArray print = Fingerprint(watched_, source_.tree);
    // A change is taken once it has held still for one look: a save in
    // progress is not read half-way.
    if (print != seenPrint_) {
      seenPrint_ = print;
      return;
    }
    if (print == lastPrint_) return;
    // Recorded before the level is made, so a refused state prints its reasons once and is tried
    // again only after another change, not at each poll.
    lastPrint_ = print;
    QByteArray image;
    try {
      // Refusals inside make() arrive as CommandError. They must be caught here: at the start they
      // end the command, but during play the game has to go on.
      image = source_.make();
    } catch (const CommandError& e) {
      Note(e.message);
      Note(QStringLiteral("play --watch: level %1 is refused; the game keeps the last good level")
               .arg(source_.level + 1));
      return;
    }
    if (!run_->agentRuns()) {
      // No agent: the emulator starts again on a new copy.
      Result<std::unique_ptr<interop::PlayedCopy>> made =
          interop::PlayedCopy::FromImage(image, interop::LevelOfImage(image, source_.level));
      if (!made) {
        Note(interop::FailureText(made.error()));
        return;
      }
      std::unique_ptr<interop::PlayedCopy> copy = std::move(made).value();
      // The old run is cut off first. Its end would otherwise call the handler that quits the
      // loop, and the restart would look like the user closing the emulator.
      run_->disconnect(&loop_);
      run_.reset();
      try {
        start(std::move(copy));
      } catch (const CommandError& e) {
        // An exception must not travel through Qt's event loop, so the message is kept and run()
        // fails with it once the loop has ended.
        failure_ = e.message;
        loop_.quit();
      }
      return;
    }
    // The push only hands the new image over; the note that the level is updated and the wish for
    // a picture come later, from the acknowledged handler.
    if (const Result<int> pushed = run_->push(image, false); !pushed) {
      Note(QStringLiteral("the game was not updated: %1").arg(interop::FailureText(pushed.error())));
    }
  }

  // Works through the wanted pictures one at a time: request one, wait until the copy reports that
  // number as captured, save it, then take the next at a later tick.
  void checkCaptures() {
    // A restart that failed leaves run_ empty until the loop has ended.
    if (!run_) return;
    interop::PlayedCopy& copy = run_->copy();
    if (startCaptureWanted_ && copy.acknowledged() >= 0) {
      startCaptureWanted_ = false;
      // Put at the front, so the picture of the start comes before those of updates already
      // waiting.
      wantedCaptures_.push_front(0);
    }
    if (capturing_ >= 0) {
      // Only the number that was asked for counts, so an earlier capture still reported by the
      // copy is not saved again.
      if (copy.captured() == capturing_) {
        saveCapture(capturing_);
        capturing_ = -1;
      } else if (captureClock_.elapsed() > kCaptureTimeoutMs) {
        failure_ = QStringLiteral("fceux took no screenshot within %1 seconds").arg(kCaptureTimeoutMs / 1000);
        loop_.quit();
      }
      return;
    }
    if (wantedCaptures_.empty()) return;
    const int n = wantedCaptures_.front();
    wantedCaptures_.pop_front();
    // The number has already left the queue, so a refused request is noted and dropped, and the
    // next tick goes on with the one after it.
    if (const Status requested = copy.requestCapture(n); !requested) {
      Note(interop::FailureText(requested.error()));
      return;
    }
    capturing_ = n;
    captureClock_.start();
  }

  // Problems here are notes and not failures: one lost picture does not end the game or the
  // watching.
  void saveCapture(int n) {
    const Result<QByteArray> png = interop::ReadRegularFile(run_->copy().capturePath(n), kScreenshotLimit);
    if (!png || !png.value().startsWith("\x89PNG\r\n\x1a\n")) {
      const QString error = png ? QString() : interop::FailureText(png.error());
      Note(QStringLiteral("fceux saved no screenshot %1 (%2)").arg(n).arg(error));
      return;
    }
    const QString name = NumberedName(screenshot_, n);
    // RunPlay checks only OUT-0.png beforehand. A later number can meet the image: with an image
    // called OUT-3.png, the third update would overwrite it.
    if (SameFile(name, source_.imagePath)) {
      Note(QStringLiteral("refusing to write %1: it is the image").arg(Short(name)));
      return;
    }
    try {
      WriteFilesWhole({{name, png.value(), OutputKind::Derived}}, options_, true);
    } catch (const CommandError& e) {
      Note(e.message);
      return;
    }
    // Printed after the file has been written, so a reader of stdout can open the picture as soon
    // as it sees the name.
    PrintLine(name);
  }

  // A reference, so the source must outlive the loop; RunPlay keeps both in the same function.
  const PlaySource& source_;
  QString command_;
  bool watch_;
  QString screenshot_;
  int frames_;
  QString hold_;
  WriteOptions options_;

  // Declared before run_ and so destroyed after it, which keeps the context object of the run's
  // connections in place while the emulator is taken down.
  QEventLoop loop_;
  std::unique_ptr<interop::EmulatorRun> run_;
  QStringList watched_;
  // The state last acted on, whether it was played or refused.
  QByteArray lastPrint_;
  // The state at the previous look, used to tell whether a change has settled.
  QByteArray seenPrint_;
  std::deque<int> wantedCaptures_;
  bool startCaptureWanted_ = false;
  // The number of the capture in progress, or -1 for none; 0 is a real number, the picture of the
  // start.
  int capturing_ = -1;
  QElapsedTimer captureClock_;
  int stopSignal_ = 0;
  bool crashed_ = false;
  int exitCode_ = 0;
  QString lastCommand_;
  QString lastErrors_;
  QString failure_;
};

// The emulator command: --emulator, TRINKET_EMULATOR, the setting, the
// system's; a setting that names a missing program says where it lives.
QString ChooseCommand(const QString& option) {
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const std::optional<interop::EmulatorChoice> choice =
      interop::ChooseEmulator(option, interop::SavedEmulatorCommand(), environment);
  if (!choice) Fail(interop::NoEmulatorText());
  if (choice->source == interop::EmulatorSource::Setting) {
    // Only the program's name is wanted here, so any word will do for the copy's path.
    const std::optional<interop::ProgramCall> call = interop::ExpandEmulatorCommand(choice->command, "x");
    if (call && !interop::ProgramExists(call->program, environment.value("PATH"))) {
      Fail(QStringLiteral("the emulator command set in the editor, '%1', names %2, which is not installed; the "
                          "setting lives in %3: clear it with Test > Emulator... in the editor (an empty answer), "
                          "or give --emulator or TRINKET_EMULATOR")
               .arg(MessageText(choice->command), Short(call->program), interop::EmulatorSettingPlace()));
    }
  }
  return choice->command;
}

// "3,10" gives column 3 and row 10, and spaces around either number are dropped. "3" and "3,4,5"
// do not split into two parts, so both flags stay false and the text is refused. Whether the cell
// lies on the map is left to MovePlayer.
std::pair<int, int> ParseCell(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  bool okColumn = false;
  bool okRow = false;
  const int column = parts.size() == 2 ? parts[0].trimmed().toInt(&okColumn) : 0;
  const int row = parts.size() == 2 ? parts[1].trimmed().toInt(&okRow) : 0;
  if (!okColumn || !okRow) {
    UsageFail(QStringLiteral("play: --at takes a cell as COLUMN,ROW (for instance 3,10), not '%1'")
                  .arg(MessageText(text)));
  }
  return {column, row};
}

}  // namespace

int RunPlay(const QStringList& arguments) {
  CommandParser cmd("play",
                    "Plays a level of IMAGE in an emulator. The emulator runs on a private copy\n"
                    "of IMAGE in which the game starts on that level; IMAGE is only read, and\n"
                    "the copy is removed when the emulator exits or the command is interrupted.\n"
                    "The exit status is the emulator's (1 when it cannot be run).\n"
                    "\n"
                    "The emulator is --emulator, else the environment variable TRINKET_EMULATOR,\n"
                    "else the one set in the editor (Test > Emulator...), else the first of\n"
                    "fceux, mednafen and nestopia installed. In the command, %f stands for the\n"
                    "copy's path (appended when there is no %f); it is split into words at\n"
                    "spaces, double quotes grouping them, and never run through a shell.\n"
                    "\n"
                    "--screenshot runs fceux headless for K frames (60 if not given) and writes\n"
                    "its picture (256 x 224) to OUT.png. fceux needs an X display: on a machine\n"
                    "without one, run it under xvfb-run -a.\n"
                    "\n"
                    "--watch PATH (IMAGE itself, or a project tree as 'export --level all'\n"
                    "writes it) makes the level again on every change of PATH and shows it in\n"
                    "the running game (fceux; other emulators are started again). A map that is\n"
                    "refused prints its reasons and the game keeps the last good level. With\n"
                    "--screenshot, OUT-0.png shows the start and OUT-1.png, OUT-2.png... each\n"
                    "update; each name is printed.");
  cmd.setUsage({"IMAGE --level N [--at C,R] [--emulator CMD] [--keep COPY.nes [--force]]",
                "IMAGE --level N [--at C,R] --screenshot OUT.png [--frames K] [--screen 2]",
                "IMAGE --level N --watch PATH [--emulator CMD | --screenshot OUT.png [--frames K] [--screen 2]]"});
  cmd.addPositional("IMAGE", "The game image.");
  cmd.addOption({"level", "The level to play, 1 to 64.", "N"});
  cmd.addOption({"at", "Start the Player on the map cell COLUMN,ROW.", "C,R"});
  cmd.addOption({"emulator", "The emulator command; %f is the copy's path.", "CMD"});
  cmd.addOption({"keep", "Also write the played copy to COPY.nes (never over IMAGE).", "COPY.nes"});
  cmd.addOption({"force", "Replace COPY.nes if it exists (OUT.png always is)."});
  cmd.addOption({"wait", "When another program is writing to COPY.nes or OUT.png, wait until it is done "
                         "instead of giving up."});
  cmd.addOption({"screenshot", "Run fceux headless and write its picture to OUT.png.", "OUT.png"});
  cmd.addOption({"frames", "The frames fceux runs before the screenshot (1 to 36000; 60).", "K"});
  cmd.addOption({"screen", "The level's screen the screenshot shows, 1 or 2 (1).", "S"});
  cmd.addOption({"watch", "Keep the game current with PATH: IMAGE or a project tree.", "PATH"});
  // When the parser leaves nothing to run, the command ends here with success.
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;

  if (!cmd.isSet("level")) UsageFail("play: give the level with --level N");
  if (IsLevelList(cmd.value("level"))) UsageFail("play: give one level, 1 to 64");
  const int level = ParseLevel(cmd.value("level"));
  const bool screenshot = cmd.isSet("screenshot");
  const bool watch = cmd.isSet("watch");
  if (screenshot && cmd.isSet("emulator"))
    UsageFail("play: --screenshot runs fceux itself; leave out --emulator");
  if (!screenshot && cmd.isSet("frames")) UsageFail("play: --frames goes with --screenshot");
  if (!screenshot && cmd.isSet("screen")) UsageFail("play: --screen goes with --screenshot");
  // Checked before any work is done, because the emulator shares the command's standard output.
  if (cmd.isSet("keep") && IsStandardOutput(cmd.value("keep"))) {
    UsageFail("play: --keep needs a file: on standard output the copy would be mixed with the emulator's output");
  }
  int frames = kDefaultFrames;
  if (cmd.isSet("frames")) {
    bool ok = false;
    frames = cmd.value("frames").toInt(&ok);
    if (!ok || frames < 1 || frames > kMaxFrames) {
      UsageFail(QStringLiteral("play: --frames takes a number from 1 to %1, not '%2'")
                    .arg(kMaxFrames)
                    .arg(MessageText(cmd.value("frames"))));
    }
  }
  int screen = 1;
  if (cmd.isSet("screen")) {
    const QString value = cmd.value("screen").trimmed();
    if (value != QLatin1String("1") && value != QLatin1String("2")) {
      UsageFail(QStringLiteral("play: --screen takes 1 or 2, not '%1'").arg(MessageText(cmd.value("screen"))));
    }
    screen = value.toInt();
  }

  PlaySource source;
  source.imagePath = cmd.positional().at(0);
  source.level = level;
  if (cmd.isSet("at")) source.playerAt = ParseCell(cmd.value("at"));
  // Opened before the outputs are checked or anything is made, so an image that cannot be read is
  // reported first.
  ImageFile image(source.imagePath);
  image.FailOnReadErrors();
  if (watch) {
    const QString path = cmd.value("watch");
    if (IsGameTreePath(path)) {
      // Only a project tree is stored. When PATH is the image, tree stays empty, and make() and
      // Fingerprint() cover the image anyway.
      source.tree = path;
    } else if (!SameFile(path, source.imagePath)) {
      UsageFail(QStringLiteral("play: --watch takes IMAGE itself or a project tree, not '%1'").arg(Short(path)));
    }
  }
  // Refused before anything is played: the kept copy is an image, replaced
  // only with --force; a screenshot is made afresh each time.
  std::vector<OutputFile> outputs;
  if (cmd.isSet("keep")) outputs.push_back({cmd.value("keep"), {}, OutputKind::UserFile});
  if (screenshot) {
    // Under --watch the plain OUT.png is never written, so the check is made on OUT-0.png, the
    // first name that will be.
    outputs.push_back({watch ? NumberedName(cmd.value("screenshot"), 0) : cmd.value("screenshot"), {},
                       OutputKind::Derived});
  }
  CheckOutputs(outputs, cmd.isSet("force"));

  // A level that is refused ends the command here, before there is a folder or an emulator to
  // clean up.
  const QByteArray bytes = source.make();
  // Before the play folder exists: from here on a stop signal waits for the
  // event loop, which ends what play started and removes the folder first.
  interop::StopSignals::instance();
  Result<std::unique_ptr<interop::PlayedCopy>> made =
      interop::PlayedCopy::FromImage(bytes, interop::LevelOfImage(bytes, level));
  if (!made) Fail(interop::FailureText(made.error()));
  std::unique_ptr<interop::PlayedCopy> copy = std::move(made).value();
  // Read from the level's object record in the bytes about to be played, so it follows an
  // orientation changed by the tree.
  const std::uint8_t orientation = static_cast<std::uint8_t>(bytes.at(ObjectRecordOffset(level) + kOrientationByte));
  // The second screen is reached by holding a button that depends on the level's orientation; an
  // empty string stands for the first screen and holds nothing.
  const QString hold = screen == 2 ? interop::SecondScreenButton(orientation) : QString();

  const WriteOptions options{cmd.isSet("force"), cmd.isSet("wait")};
  // Written before the emulator starts, so the kept file holds the copy as made and not something
  // changed during play.
  if (cmd.isSet("keep")) WriteFilesWhole({{cmd.value("keep"), copy->bytes(), OutputKind::UserFile}}, options, true);
  int status = 0;
  if (screenshot && !watch) {
    status = RunScreenshot(*copy, cmd.value("screenshot"), frames, hold, options);
  } else {
    QString command;
    if (screenshot) {
      const QString fceux = FindFceux(QProcessEnvironment::systemEnvironment(), "play --watch --screenshot");
      QString quoted = fceux;
      // In QProcess's rules for splitting a command, three quotes in a row stand for one literal
      // quote. A path /opt/a"b thus becomes "/opt/a"""b" inside the outer quotes and stays one
      // word.
      quoted.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
      // arg() fills in %1 alone and leaves %f, which ExpandEmulatorCommand later replaces with the
      // path of the copy.
      command = QStringLiteral("\"%1\" --sound 0 --no-config 1 %f").arg(quoted);
    } else {
      command = ChooseCommand(cmd.value("emulator"));
    }
    PlayLoop loop(source, command, watch, screenshot ? cmd.value("screenshot") : QString(), frames, hold, options);
    // The copy now belongs to the loop, and a restart may replace it; nothing after this may use
    // it except to reset the empty pointer.
    status = loop.run(std::move(copy));
  }
  if (status < 0) {
    // Told to stop: the emulator has ended and the copy is gone.
    copy.reset();
    // Death by a signal does not flush stdio, so picture names still in the buffer would be lost.
    std::fflush(stdout);
    // The sign is turned back: -2 becomes 2, SIGINT, so a calling shell sees an interrupted
    // command and not an ordinary exit status.
    interop::StopSignals::EndAsSignalled(-status);
  }
  return status;
}

}  // namespace trinket::cli
