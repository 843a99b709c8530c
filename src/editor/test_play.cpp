// Test-play from the editor: the level in memory, in the emulator, from a
// private copy of the image on disk.
#include "editor/test_play.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollBar>

#include "editor/form1.h"
#include "interop/play/emulator.h"
#include "platform/prompts.h"

namespace trinket {

namespace {

constexpr qsizetype kKeptErrorBytes = 4096;

std::optional<std::uint8_t> SelectedByte(const QComboBox* list) {
  const int index = list->currentIndex();
  if (index < 0) return std::nullopt;
  return static_cast<std::uint8_t>(index);
}

}  // namespace

struct TestPlay::Run {
  std::unique_ptr<interop::PlayedCopy> copy;
  QProcess* process = nullptr;  // a child of the TestPlay
  QString command;
  QByteArray errors;  // the first of its error output
  QElapsedTimer clock;
  bool done = false;
};

TestPlay::TestPlay(Form1& form, Prompts& prompts)
    : QObject(&form), gameFolders(interop::GameFolders()), form_(form), prompts_(prompts) {
  mnuTest = form.menuBar()->addMenu("Test");
  mnuTestLevel = mnuTest->addAction("Test Level");
  mnuTestLevel->setShortcut(Qt::Key_F5);
  mnuEmulator = mnuTest->addAction("Emulator…");
  connect(mnuTestLevel, &QAction::triggered, this, [this] { mnuTestLevel_Click(); });
  connect(mnuEmulator, &QAction::triggered, this, [this] { mnuEmulator_Click(); });
}

TestPlay::~TestPlay() {
  for (const std::unique_ptr<Run>& run : runs_) {
    run->process->disconnect(this);
    run->process->kill();
    run->process->waitForFinished(1000);
  }
}

void TestPlay::setEnabled(bool enabled) { mnuTest->menuAction()->setEnabled(enabled); }

void TestPlay::fail(const QString& text) {
  prompts_.MsgBox(text, "Test Level", MsgIcon::Critical, MsgButtons::Ok);
}

void TestPlay::mnuTestLevel_Click() {
  if (!form_.rom.isOpen()) return fail("No ROM image is open: open one to test a level.");
  if (!form_.level.loaded()) return fail("No level has been loaded yet: load a level to test it.");
  if (!form_.level.savable()) {
    return fail(
        "The level in memory was read with errors, so it is not played: load a level that "
        "reads without errors.");
  }
  const std::optional<interop::EmulatorChoice> choice = interop::ChooseEmulator(
      QString(), interop::SavedEmulatorCommand(), QProcessEnvironment::systemEnvironment(), gameFolders);
  if (!choice) {
    return fail(
        "No emulator was found: install one of the Debian packages fceux, mednafen or "
        "nestopia, or choose one with Test > Emulator….");
  }

  interop::PlayedLevel played;
  played.level = form_.HScroll1->value();
  played.tiles = form_.level.LevelTiles;
  played.objects = form_.level.LevelObjects;
  played.orientation = SelectedByte(form_.Combo2);
  played.tune = SelectedByte(form_.Combo1);
  auto run = std::make_unique<Run>();
  Result<std::unique_ptr<interop::PlayedCopy>> copy =
      interop::PlayedCopy::Make(QString::fromStdString(form_.rom.path()), form_.rom.fileSize(), played);
  if (!copy) return fail(QStringLiteral("The level cannot be played: %1").arg(interop::FailureText(copy.error())));
  run->copy = std::move(copy).value();
  const std::optional<interop::ProgramCall> call =
      interop::ExpandEmulatorCommand(choice->command, run->copy->path());
  if (!call)
    return fail(QStringLiteral("The emulator command \"%1\" holds no program.").arg(choice->command));

  run->command = interop::CommandText(*call);
  run->process = new QProcess(this);
  run->process->setStandardOutputFile(QProcess::nullDevice());
  Run* r = run.get();
  connect(r->process, &QProcess::readyReadStandardError, this, [r] {
    const QByteArray more = r->process->readAllStandardError();
    if (r->errors.size() < kKeptErrorBytes) r->errors += more.left(kKeptErrorBytes - r->errors.size());
  });
  connect(r->process, &QProcess::finished, this, [this, r](int exitCode, QProcess::ExitStatus status) {
    finished(r, status == QProcess::CrashExit, exitCode);
  });
  connect(r->process, &QProcess::errorOccurred, this, [this, r](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;
    const QString text = QStringLiteral("The emulator could not be started:\n%1\n\n%2")
                             .arg(r->command, r->process->errorString());
    finished(r, false, 0);  // r is gone after this
    fail(text);
  });
  runs_.push_back(std::move(run));
  r->clock.start();
  form_.Label1->setText(QStringLiteral("Playing level %1 in %2")
                            .arg(played.level + 1)
                            .arg(QFileInfo(call->program).fileName()));
  r->process->start(call->program, call->arguments);
}

void TestPlay::finished(Run* run, bool crashed, int exitCode) {
  if (run->done) return;
  run->done = true;
  run->errors += run->process->readAllStandardError().left(kKeptErrorBytes);
  const bool early = run->clock.elapsed() < kEarlyExitMs;
  const QString command = run->command;
  const QString errors = interop::FirstLines(run->errors);
  run->process->deleteLater();
  // The copy and its folder go now.
  runs_.remove_if([run](const std::unique_ptr<Run>& r) { return r.get() == run; });
  if (early && (crashed || exitCode != 0)) {
    fail(QStringLiteral("The emulator %1:\n%2%3")
             .arg(crashed ? QStringLiteral("crashed")
                          : QStringLiteral("ended with exit status %1").arg(exitCode),
                  command, errors.isEmpty() ? QString() : QStringLiteral("\n\n") + errors));
  }
}

void TestPlay::mnuEmulator_Click() {
  QString current = interop::SavedEmulatorCommand();
  if (current.isEmpty()) {
    const std::optional<interop::EmulatorChoice> choice =
        interop::ChooseEmulator(QString(), QString(), QProcessEnvironment::systemEnvironment(), gameFolders);
    if (choice) current = choice->command;
  }
  const QString answer = prompts_.InputBox(
      "The command that runs the emulator; %f stands for the game image (added at the end when "
      "left out):",
      "Emulator", current);
  // Cancel gives an empty answer, which changes nothing.
  if (answer.trimmed().isEmpty()) return;
  interop::SaveEmulatorCommand(answer.trimmed());
}

}  // namespace trinket
