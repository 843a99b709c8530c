// The window's watch on its image: a change another program makes to the
// file, a file renamed over its path or the file deleted reach the window
// once the writing has settled, and the window looks at what changed.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "files/file_identity.h"

namespace trinket {

class Form1;

class DiskWatch : public QObject {
  Q_OBJECT

 public:
  // A writer makes many small writes: the window looks once they have
  // stopped for this long.
  static constexpr int kSettleMs = 150;

  explicit DiskWatch(Form1& form);

  // Watches the image at `path` (and its folder, where a rename over it or
  // its deletion shows); stop() watches nothing.
  void watch(const QString& path);
  void stop();

  // While a save or another question of the window is under way, what the
  // watch sees waits until it is over.
  class Pause {
   public:
    explicit Pause(DiskWatch& watch) : watch_(watch) { ++watch_.paused_; }
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    DiskWatch& watch_;
  };

 private:
  void seen();
  void settled();
  // A rename over the path leaves the watch on the file that was there:
  // the path is watched again whenever it names another file.
  void rearm();

  Form1& form_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
  QString path_;
  std::optional<files::FileIdentity> watched_;  // the file the watch is on
  int paused_ = 0;
  bool checking_ = false;
  bool pending_ = false;
};

}  // namespace trinket
