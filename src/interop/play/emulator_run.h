// One emulator started on a played copy, for the editor and the tool: its
// process (whose output is kept only for the message of a failed start and
// never reaches ours), whether the live agent runs in it, and the
// acknowledgements of the updates pushed to it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

#include "interop/play/emulator.h"
#include "interop/play/live_agent.h"

class QProcess;
class QTimer;

namespace trinket::interop {

// Whether the agent can run in the emulator `call` starts: fceux, when the
// command loads no Lua script of the user's own.
bool AgentRunsIn(const ProgramCall& call);
// `call` with the agent at `agentPath` loaded first.
ProgramCall WithAgent(const ProgramCall& call, const QString& agentPath);
// The environment for the emulator of `call`: `base`, except that fceux,
// which crashes on a platform without a window system, is told to use X.
QProcessEnvironment EmulatorEnvironment(const ProgramCall& call, const QProcessEnvironment& base);

class EmulatorRun : public QObject {
  Q_OBJECT

 public:
  explicit EmulatorRun(std::unique_ptr<PlayedCopy> copy, QObject* parent = nullptr);
  // Ends the emulator if it still runs; the copy's folder goes with it.
  ~EmulatorRun() override;

  // Starts `call` (the emulator command expanded for the copy's path), with
  // the agent when it can run there and `live` asks for it. A failure saying
  // why when it did not start.
  Status start(ProgramCall call, bool live, const AgentOptions& agent, const QProcessEnvironment& environment);

  PlayedCopy& copy() { return *copy_; }
  const PlayedCopy& copy() const { return *copy_; }
  bool agentRuns() const { return agent_; }
  bool running() const;
  // The call as one line, and the program's file name ("fceux").
  const QString& command() const { return command_; }
  const QString& programName() const { return programName_; }
  qint64 processId() const;
  // Milliseconds since the start.
  qint64 elapsed() const { return clock_.elapsed(); }
  // The first lines of its error output.
  QString errorLines() const;

  // PlayedCopy::push, and the acknowledgement watched for.
  Result<int> push(const QByteArray& image, bool restart);

  // Ends the emulator and waits a little for it.
  void end();

 signals:
  void acknowledged(int sequence);
  // Once, when the process has ended.
  void ended(bool crashed, int exitCode);

 private:
  void checkAcknowledgement();

  std::unique_ptr<PlayedCopy> copy_;
  QProcess* process_ = nullptr;
  QTimer* ackTimer_ = nullptr;
  QString command_;
  QString programName_;
  QByteArray errors_;
  QElapsedTimer clock_;
  bool agent_ = false;
  bool ended_ = false;
  int acknowledged_ = 0;
};

}  // namespace trinket::interop
