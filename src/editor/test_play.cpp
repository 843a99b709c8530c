// Test-play from the editor: the level in memory, in the emulator, from a
// private copy of the image on disk, kept current while it runs.
#include "editor/test_play.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

#include "editor/form1.h"
#include "interop/play/emulator.h"
#include "interop/play/emulator_run.h"
#include "interop/play/stop_signals.h"
#include "platform/picture_box.h"
#include "platform/prompts.h"

namespace trinket {

namespace {

// The agent in the editor's emulator: a capture asked for is taken half a
// second on, when a restarted level has long been drawn.
constexpr int kCaptureFrames = 30;

}  // namespace

// Wires the menu, the map's pointer tracking and the two lists to this object, which the form owns
// as its QObject parent. No emulator is looked for or started here; that waits for play().
TestPlay::TestPlay(Form1& form, Prompts& prompts)
    : QObject(&form), gameFolders(interop::GameFolders()), form_(form), prompts_(prompts) {
  mnuTest = form.menuBar()->addMenu("Test");
  mnuTestLevel = mnuTest->addAction("Test Level");
  mnuTestLevel->setShortcut(Qt::Key_F5);
  mnuTestFromHere = mnuTest->addAction("Test From Here");
  mnuTestFromHere->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
  mnuLiveUpdates = mnuTest->addAction("Live Updates");
  mnuLiveUpdates->setCheckable(true);
  // Checked before the toggled handler below is connected, so setting the default does not call
  // levelChanged().
  mnuLiveUpdates->setChecked(true);
  mnuEmulator = mnuTest->addAction("Emulator…");
  connect(mnuTestLevel, &QAction::triggered, this, [this] { mnuTestLevel_Click(); });
  connect(mnuTestFromHere, &QAction::triggered, this, [this] { mnuTestFromHere_Click(); });
  connect(mnuEmulator, &QAction::triggered, this, [this] { mnuEmulator_Click(); });
  // Turned on again, the running game gets everything held back meanwhile.
  connect(mnuLiveUpdates, &QAction::toggled, this, [this](bool on) {
    if (on) levelChanged();
  });

  mapMenu = new QMenu(&form);
  QAction* fromHere = mapMenu->addAction("Test From Here");
  connect(fromHere, &QAction::triggered, this, [this] { mnuTestFromHere_Click(); });

  // The pointer's cell for Test From Here.
  connect(form.PicEditing, &PictureBox::mouseMove, this,
          [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPointF at) {
            // floor, not a plain cast: just left of the map, x = -1 must give column -1, which the
            // range check refuses. A cast would truncate it to column 0.
            const int column = static_cast<int>(std::floor(at.x() / kTileSize));
            const int row = static_cast<int>(std::floor(at.y() / kTileSize));
            const int width = form_.session.level().RowWidth;
            if (width > 0 && column >= 0 && column < width && row >= 0 && row < MapRowsFor(width)) {
              pointerCell_ = std::make_pair(column, row);
            } else {
              // Off the level's grid the cell is forgotten, so Test From Here asks for one instead
              // of using the last cell passed over.
              pointerCell_.reset();
            }
          });
  // Leave and ContextMenu events do not come through the mouseMove signal, so eventFilter()
  // catches them.
  form.PicEditing->installEventFilter(this);
  // The lists' orientation and tune are part of the played level.
  for (QComboBox* list : {form.Combo1, form.Combo2}) {
    // Fires also when code sets the index, as a level load does; levelChanged() folds such a burst
    // into one push.
    connect(list, &QComboBox::currentIndexChanged, this, [this] { levelChanged(); });
  }
}

// Defined here, where EmulatorRun is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
TestPlay::~TestPlay() = default;

// Counts the run held, not the process: it stays 1 until finished(), play() or a stop signal lets
// run_ go.
int TestPlay::running() const { return run_ ? 1 : 0; }

void TestPlay::setEnabled(bool enabled) { mnuTest->menuAction()->setEnabled(enabled); }

bool TestPlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_.PicEditing) {
    // No further mouseMove comes from outside the map, so the cell must be dropped here. The event
    // still goes on to the map.
    if (event->type() == QEvent::Leave) pointerCell_.reset();
    if (event->type() == QEvent::ContextMenu) {
      auto* menuEvent = static_cast<QContextMenuEvent*>(event);
      // A plain right press is the editor's pick and read-out: the menu
      // comes with Shift, or from the keyboard.
      if (menuEvent->reason() == QContextMenuEvent::Keyboard || (menuEvent->modifiers() & Qt::ShiftModifier)) {
        mapMenu->popup(menuEvent->globalPos());
        // Consumed, so the map does not handle the same event as well.
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void TestPlay::fail(const QString& text) {
  prompts_.MsgBox(text, "Test Level", MsgIcon::Critical, MsgButtons::Ok);
}

// A setting of blanks counts as none. A saved command is returned without a check that its program
// exists; a wrong one shows when run->start() fails. With no setting, the environment and
// gameFolders are searched, and nullopt means nothing was found.
std::optional<interop::EmulatorChoice> TestPlay::chooseEmulator() const {
  // The editor's own setting first: it is what the user chose here.
  const QString setting = interop::SavedEmulatorCommand();
  if (!setting.trimmed().isEmpty()) return interop::EmulatorChoice{setting, interop::EmulatorSource::Setting};
  return interop::ChooseEmulator(QString(), QString(), QProcessEnvironment::systemEnvironment(), gameFolders);
}

// Reads the scroll bar and the lists at the moment of the call, so every push carries their
// present values.
Result<PlayedLevel, NotPlayable> TestPlay::levelToPlay() const {
  return form_.session.playedLevel(form_.HScroll1->value(), SelectedByte(form_.Combo2), SelectedByte(form_.Combo1));
}

// For commands the user gave: a refusal is shown in a box. pushEdits() asks levelToPlay() directly
// instead, so that background updates stay silent.
bool TestPlay::checkPlayable() {
  const Result<PlayedLevel, NotPlayable> level = levelToPlay();
  if (level) return true;
  switch (level.error()) {
    case NotPlayable::NoImage:
      fail("No ROM image is open: open one to test a level.");
      break;
    case NotPlayable::NothingLoaded:
      fail("No level has been loaded yet: load a level to test it.");
      break;
    case NotPlayable::ReadWithErrors:
      fail(
          "The level in memory was read with errors, so it is not played: load a level that "
          "reads without errors.");
      break;
  }
  return false;
}

// Builds the image anew on each call, for a start and for every push: the level from memory, the
// Player's move if there is one, then the file's bytes with that level put in. An empty result is
// the only sign of failure, and each such return sets `error` first.
QByteArray TestPlay::playedImage(QString* error) const {
  const Result<PlayedLevel, NotPlayable> level = levelToPlay();
  if (!level) {
    *error = QStringLiteral("the level in memory cannot be played");
    return {};
  }
  PlayedLevel played = level.value();
  // Applied to every image of the run, so an edit pushed after Test From Here keeps the Player on
  // the chosen cell.
  if (playerAt_) {
    if (const Status moved = interop::MovePlayer(played, playerAt_->first, playerAt_->second); !moved) {
      *error = interop::FailureText(moved.error());
      return {};
    }
  }
  const QString path = QString::fromStdString(form_.session.rom().path());
  const Result<QByteArray> image = interop::ReadRegularFile(path, interop::kImageReadLimit);
  if (!image) {
    *error = interop::FailureText(image.error());
    return {};
  }
  // A negative size means there is none to compare with, and the check is skipped. Otherwise a
  // file opened at 1000 bytes and now 900 long is refused, before the level is put into bytes of
  // another layout.
  const long long expected = form_.session.rom().fileSize();
  if (expected >= 0 && image.value().size() != expected) {
    *error = QStringLiteral(
                 "%1: the image changed size on the disk (%2 bytes when it was opened, %3 now); "
                 "nothing was played")
                 .arg(interop::ShortenedName(QFileInfo(path).fileName()))
                 .arg(expected)
                 .arg(image.value().size());
    return {};
  }
  return interop::PlayedImage(image.value(), played);
}

// The nullopt also clears the cell of an earlier Test From Here, so the Player is back at the
// level's own start.
void TestPlay::mnuTestLevel_Click() { play(std::nullopt); }

void TestPlay::mnuTestFromHere_Click() {
  // Asked before the pointer is looked at, so without a level the user hears of that first and is
  // not told to point at a map cell.
  if (!checkPlayable()) return;
  if (!pointerCell_) {
    return fail("Point at a cell of the map, then choose Test From Here (Shift+F5): the Player starts there.");
  }
  play(pointerCell_);
}

void TestPlay::play(std::optional<std::pair<int, int>> playerAt) {
  if (!checkPlayable()) return;
  // Set only once the level is known to be playable: a refused command leaves the running game's
  // cell as it was.
  playerAt_ = playerAt;
  if (run_ && run_->agentRuns() && run_->running()) {
    // One game per editor: the running one restarts on the level as it is.
    push(true);
    return;
  }
  // An emulator the agent does not run in starts again on a new copy.
  run_.reset();
  start();
}

// Finds the emulator, builds the image, makes the copy, then starts the program on it. Expects
// run_ to be empty, as play() leaves it. Until the program has started, local variables own
// everything, so each early return drops the copy and leaves no run behind.
void TestPlay::start() {
  // Connected once for the life of this object; otherwise every start would add another handler.
  if (!signalsWatched_) {
    signalsWatched_ = true;
    // Told to stop, the editor ends its emulator and removes the copy first.
    // Listened for before the copy is made: a signal that comes while this
    // routine runs waits in the event loop until the run holds the copy.
    connect(&interop::StopSignals::instance(), &interop::StopSignals::stopRequested, this, [this](int signal) {
      run_.reset();
      interop::StopSignals::EndAsSignalled(signal);
    });
  }
  const std::optional<interop::EmulatorChoice> choice = chooseEmulator();
  if (!choice) {
    const QString none = QStringLiteral("No emulator was found");
    form_.Label1->setText(none);
    return fail(QStringLiteral("%1: %2, or choose one with Test > Emulator….").arg(none, interop::InstallEmulatorText()));
  }
  QString error;
  const QByteArray image = playedImage(&error);
  std::unique_ptr<interop::PlayedCopy> copy;
  // When the image is empty, playedImage() has already set `error`, and the missing copy leads to
  // the message below.
  if (!image.isEmpty()) {
    Result<std::unique_ptr<interop::PlayedCopy>> made =
        interop::PlayedCopy::FromImage(image, interop::LevelOfImage(image, form_.HScroll1->value()));
    if (made) {
      copy = std::move(made).value();
    } else {
      error = interop::FailureText(made.error());
    }
  }
  if (!copy) {
    // The scroll bar counts levels from 0 and the user from 1: value 0 is shown as "Level 1".
    form_.Label1->setText(QStringLiteral("Level %1 cannot be played").arg(form_.HScroll1->value() + 1));
    return fail(QStringLiteral("The level cannot be played: %1").arg(error));
  }

  // Needs the copy's path, so the copy has to exist before the command can be expanded.
  const std::optional<interop::ProgramCall> call = interop::ExpandEmulatorCommand(choice->command, copy->path());
  if (!call) {
    form_.Label1->setText("The emulator command holds no program");
    return fail(QStringLiteral("The emulator command \"%1\" holds no program.")
                    .arg(interop::ShortenedName(choice->command, 200)));
  }
  // The run owns the copy from here on; if the start fails, both go with this local variable.
  auto run = std::make_unique<interop::EmulatorRun>(std::move(copy));
  interop::AgentOptions agent;
  agent.captureFrames = kCaptureFrames;
  if (const Status started = run->start(*call, mnuLiveUpdates->isChecked(), agent, QProcessEnvironment::systemEnvironment());
      !started) {
    const QString why = interop::FailureText(started.error());
    const QString program = interop::ShortenedName(run->programName());
    form_.Label1->setText(QStringLiteral("%1 could not be started: %2").arg(program, why));
    return fail(QStringLiteral("The emulator could not be started:\n%1\n\n%2").arg(run->command(), why));
  }
  // Kept only after a successful start, so a run_ that is set has had its program started.
  run_ = std::move(run);
  interop::EmulatorRun* r = run_.get();
  // The run is the sender, so these connections end when it is deleted and need no disconnecting.
  connect(r, &interop::EmulatorRun::ended, this, [this](bool crashed, int exitCode) { finished(crashed, exitCode); });
  connect(r, &interop::EmulatorRun::acknowledged, this, [this](int sequence) { acknowledged(sequence); });
  form_.Label1->setText(QStringLiteral("Playing level %1 in %2")
                            .arg(r->copy().level() + 1)
                            .arg(interop::ShortenedName(r->programName())));
}

// Only schedules: further calls before the event loop turns find pushPending_ set and return. A
// load that changes the level and both lists calls this three times and gives one push.
void TestPlay::levelChanged() {
  if (!run_ || !run_->running() || !mnuLiveUpdates->isChecked() || pushPending_) return;
  // Once the routine that made the change is over: a load sets the lists
  // after the level, and the game restarts once, on both.
  pushPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the push, so a change made during it can schedule the next one.
    pushPending_ = false;
    pushEdits();
  });
}

void TestPlay::pushEdits() {
  // Checked again, since the game may have ended or Live Updates been turned off while the timer
  // waited.
  if (!run_ || !run_->running() || !mnuLiveUpdates->isChecked()) return;
  // A level that cannot be played is no error here: the running game keeps the last one it was
  // given.
  if (!levelToPlay()) return;
  if (!run_->agentRuns()) {
    form_.Label1->setText(QStringLiteral("%1 cannot be updated while it runs: F5 starts it again with the edits")
                              .arg(interop::ShortenedName(run_->programName())));
    return;
  }
  push(false);
}

// Needs run_ to be set, which both callers check. A failure goes to the status line without a box,
// and the run goes on with the copy it has.
void TestPlay::push(bool restart) {
  QString error;
  const QByteArray image = playedImage(&error);
  // An image that could not be made becomes a failed Result, so it shares the message below with a
  // failed push.
  const Result<int> sequence =
      image.isEmpty() ? Result<int>(Failure::Because({}, error.toStdString())) : run_->push(image, restart);
  if (!sequence) {
    form_.Label1->setText(QStringLiteral("%1 was not updated: %2")
                              .arg(interop::ShortenedName(run_->programName()), interop::FailureText(sequence.error())));
    return;
  }
  // Remembered so that acknowledged() can tell a restart from a plain update.
  if (restart) restartSequence_ = sequence.value();
}

void TestPlay::acknowledged(int sequence) {
  // With update 5 already in the copy, the answer to 4 is passed over and the one to 5 is shown. A
  // restart overtaken by an edit therefore reads "updated".
  if (!run_ || sequence < run_->copy().sequence()) return;  // more is on its way
  // Through an unsigned byte: where char is signed, a byte of 200 would otherwise show as level
  // -55 and not 201.
  const int level = static_cast<std::uint8_t>(run_->copy().bytes().at(kStartLevelOffset)) + 1;
  form_.Label1->setText(QStringLiteral("level %1 %2 in %3")
                            .arg(level)
                            .arg(sequence == restartSequence_ ? QStringLiteral("restarted")
                                                              : QStringLiteral("updated"))
                            .arg(interop::ShortenedName(run_->programName())));
}

void TestPlay::finished(bool crashed, int exitCode) {
  // The run may have been let go before its signal arrived.
  if (!run_) return;
  const bool early = run_->elapsed() < kEarlyExitMs;
  // These texts are taken while the run is still held; the release below empties run_.
  const QString command = run_->command();
  const QString program = interop::ShortenedName(run_->programName());
  const QString errors = run_->errorLines();
  // The copy and its folder go now (not from inside the run's own signal).
  run_.release()->deleteLater();
  // Exit status 1 after 2 seconds is reported in a box; after 6 seconds, or with status 0, only
  // the status line says that the program has exited.
  if (early && (crashed || exitCode != 0)) {
    const QString what =
        crashed ? QStringLiteral("crashed") : QStringLiteral("ended with exit status %1").arg(exitCode);
    form_.Label1->setText(QStringLiteral("%1 %2").arg(program, what));
    fail(QStringLiteral("The emulator %1:\n%2%3")
             .arg(what, command, errors.isEmpty() ? QString() : QStringLiteral("\n\n") + errors));
    return;
  }
  form_.Label1->setText(QStringLiteral("%1 has exited").arg(program));
}

void TestPlay::mnuEmulator_Click() {
  const QString saved = interop::SavedEmulatorCommand();
  const std::optional<interop::EmulatorChoice> choice = chooseEmulator();
  QString inUse = QStringLiteral("No emulator is set or installed.");
  if (choice) {
    inUse = QStringLiteral("In use now: %1 (%2).")
                .arg(interop::ShortenedName(choice->command, 120), interop::SourceText(choice->source));
  }
  // With nothing saved, the box starts with the command found by the search, so accepting it
  // unchanged makes that command the setting.
  const QString answer = prompts_.InputBox(
      QStringLiteral("The command that runs the emulator; %f stands for the game image (added at the end "
                     "when left out). An empty answer clears the setting.\n\n%1")
          .arg(inUse),
      "Emulator", saved.isEmpty() && choice ? choice->command : saved);
  // Cancel keeps the setting as it is.
  if (answer.isNull()) return;
  // Blanks count as empty. With the setting cleared, chooseEmulator() searches again at the next
  // start.
  if (answer.trimmed().isEmpty()) {
    interop::SaveEmulatorCommand(QString());
    form_.Label1->setText("The emulator setting is cleared");
    return;
  }
  // "game.nes" only fills the image's place so that the command can be split; of the result, only
  // the program is used.
  const std::optional<interop::ProgramCall> call = interop::ExpandEmulatorCommand(answer.trimmed(), "game.nes");
  const QString searchPath = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
  // Checked before anything is saved, so a mistyped command leaves the earlier setting in force.
  if (!call || !interop::ProgramExists(call->program, searchPath, gameFolders)) {
    return fail(QStringLiteral("The program %1 is not installed or cannot be run: the emulator setting was not "
                               "changed.")
                    .arg(call ? interop::ShortenedName(call->program, 120) : QStringLiteral("of the command")));
  }
  // Used from the next start on; an emulator already running is left alone.
  interop::SaveEmulatorCommand(answer.trimmed());
}

}  // namespace trinket
