// The signals that ask a program to stop (SIGINT, SIGTERM, SIGHUP), seen in
// the event loop: what play started is ended and its folder removed first,
// and then the program ends as the signal would have ended it.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace trinket::interop {

class StopSignals : public QObject {
  Q_OBJECT

 public:
  // The handlers are installed on the first call; the object lives as long
  // as the program.
  static StopSignals& instance();

  // Ends the program as `signal` would have: its default action, raised again.
  [[noreturn]] static void EndAsSignalled(int signal);

 signals:
  void stopRequested(int signal);

 private:
  StopSignals();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace trinket::interop
