// Starting the emulator, keeping its error output, watching the agent.
#include "interop/play/emulator_run.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace trinket::interop {

namespace {

// Output past this size is still read from the pipe but dropped, so a talkative emulator cannot
// make errors_ grow for as long as it runs.
constexpr qsizetype kKeptErrorBytes = 4096;
// How often an awaited acknowledgement is looked for.
constexpr int kAckPollMs = 5;
constexpr int kStartWaitMs = 10000;
// end() may wait this long twice, once after terminate() and once after kill().
constexpr int kEndWaitMs = 2000;

}  // namespace

bool AgentRunsIn(const ProgramCall& call) {
  // Only the file name counts, so both "fceux" and "/usr/games/fceux" match.
  return QFileInfo(call.program).fileName() == QLatin1String("fceux") &&
         !call.arguments.contains(QLatin1String("--loadlua"));
}

ProgramCall WithAgent(const ProgramCall& call, const QString& agentPath) {
  ProgramCall with = call;
  // The path is prepended before the flag so that the flag ends up first: "game.nes" becomes
  // "--loadlua", agentPath, "game.nes".
  with.arguments.prepend(agentPath);
  with.arguments.prepend(QStringLiteral("--loadlua"));
  return with;
}

QProcessEnvironment EmulatorEnvironment(const ProgramCall& call, const QProcessEnvironment& base) {
  QProcessEnvironment environment = base;
  if (QFileInfo(call.program).fileName() == QLatin1String("fceux")) {
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // Only these two platform values are replaced; an unset variable or another platform stays as
    // the caller gave it.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
  }
  return environment;
}

EmulatorRun::EmulatorRun(std::unique_ptr<PlayedCopy> copy, QObject* parent)
    : QObject(parent), copy_(std::move(copy)) {}

// The process must be gone before the members are destroyed, because copy_ takes the folder it
// plays from with it.
EmulatorRun::~EmulatorRun() { end(); }

Status EmulatorRun::start(ProgramCall given, bool live, const AgentOptions& agent,
                          const QProcessEnvironment& environment) {
  std::optional<ProgramCall> call = std::move(given);
  programName_ = QFileInfo(call->program).fileName();
  // Decided on the command as given: once WithAgent has added its own --loadlua, AgentRunsIn would
  // answer false.
  agent_ = live && AgentRunsIn(*call);
  if (agent_) {
    const Result<QString> agentPath = copy_->writeAgent(agent);
    if (!agentPath) return agentPath.error();
    call = WithAgent(*call, agentPath.value());
  }
  command_ = CommandText(*call);

  process_ = new QProcess(this);
  process_->setProcessEnvironment(EmulatorEnvironment(*call, environment));
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardInputFile(QProcess::nullDevice());
  // The emulator never outlives us, even when we are killed.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  connect(process_, &QProcess::readyReadStandardError, this, [this] {
    const QByteArray more = process_->readAllStandardError();
    if (errors_.size() < kKeptErrorBytes) errors_ += more.left(kKeptErrorBytes - errors_.size());
  });
  connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
    // Together with the assignment below, this lets ended be emitted at most once.
    if (ended_) return;
    ended_ = true;
    ackTimer_->stop();
    // Takes in what is left in the pipe before the signal goes out, so a receiver that calls
    // errorLines() sees the last output too.
    const QByteArray more = process_->readAllStandardError();
    if (errors_.size() < kKeptErrorBytes) errors_ += more.left(kKeptErrorBytes - errors_.size());
    emit ended(status == QProcess::CrashExit, exitCode);
  });
  ackTimer_ = new QTimer(this);
  ackTimer_->setInterval(kAckPollMs);
  connect(ackTimer_, &QTimer::timeout, this, [this] { checkAcknowledgement(); });

  clock_.start();
  process_->start(call->program, call->arguments);
  // Blocks the caller until the process has started or the wait runs out. On failure ended_ is set
  // first, so running() is false from then on.
  if (!process_->waitForStarted(kStartWaitMs)) {
    ended_ = true;
    return Failure::Because({}, process_->errorString().toStdString());
  }
  return {};
}

bool EmulatorRun::running() const { return process_ && !ended_ && process_->state() != QProcess::NotRunning; }

qint64 EmulatorRun::processId() const { return process_ ? process_->processId() : 0; }

QString EmulatorRun::errorLines() const { return FirstLines(errors_); }

Result<int> EmulatorRun::push(const QByteArray& image, bool restart) {
  Result<int> sequence = copy_->push(image, restart);
  // Sequence 0 means nothing was written, and without a running agent no acknowledgement would
  // come, so polling starts only when there is something to wait for.
  if (sequence && sequence.value() > 0 && agent_ && running()) ackTimer_->start();
  return sequence;
}

void EmulatorRun::checkAcknowledgement() {
  const int ack = copy_->acknowledged();
  // The agent acknowledges only the last of the updates it applied in one pass, so after pushes 3,
  // 4 and 5 a single signal carrying 5 may stand for all three. The values -1 and 0, from before
  // any update, emit nothing.
  if (ack > acknowledged_) {
    acknowledged_ = ack;
    emit acknowledged(ack);
  }
  if (acknowledged_ >= copy_->sequence()) ackTimer_->stop();
}

void EmulatorRun::end() {
  if (!process_ || process_->state() == QProcess::NotRunning) return;
  // Disconnected before the process is stopped, so the finished handler does not run and a
  // deliberate end emits no ended signal.
  process_->disconnect(this);
  ended_ = true;
  if (ackTimer_) ackTimer_->stop();
  process_->terminate();
  if (!process_->waitForFinished(kEndWaitMs)) {
    process_->kill();
    process_->waitForFinished(kEndWaitMs);
  }
}

}  // namespace trinket::interop
