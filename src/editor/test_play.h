// The "Test" menu: "Test Level" (F5) plays the level in memory, unsaved
// edits included, in the user's emulator from a private copy of the image;
// "Test From Here" (Shift+F5) plays it with the Player on the cell under the
// pointer; "Live Updates" keeps the running game current with every edit
// (fceux, through the live agent); "Emulator…" sets the command that runs
// it. The image is never written and nothing of the window changes but the
// status line. One emulator at a time: F5 while it runs restarts the level.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

#include "session/editing_session.h"

class QAction;
class QMenu;

namespace trinket {

class Form1;
class Prompts;
namespace interop {
class EmulatorRun;
struct EmulatorChoice;
}

class TestPlay : public QObject {
  Q_OBJECT

 public:
  // Adds the menu to the window's menu bar, after the ones already there.
  TestPlay(Form1& form, Prompts& prompts);
  // Ends the emulator still running; its copy goes with it.
  ~TestPlay() override;

  QMenu* mnuTest = nullptr;
  QAction* mnuTestLevel = nullptr;
  QAction* mnuTestFromHere = nullptr;
  QAction* mnuLiveUpdates = nullptr;
  QAction* mnuEmulator = nullptr;
  // The map's context menu (Shift+right click, or the Menu key over it).
  QMenu* mapMenu = nullptr;

  // The menu follows the image: enabled only while one is open.
  void setEnabled(bool enabled);

  void mnuTestLevel_Click();
  void mnuTestFromHere_Click();
  void mnuEmulator_Click();

  // The level in memory, the image or the lists changed: with live updates
  // on, the running game gets the bytes that now differ.
  void levelChanged();

  // Where installed emulators are looked for besides PATH.
  QStringList gameFolders;

  // Emulators started and not yet ended: 0 or 1.
  int running() const;
  // The emulator running now, or null.
  const interop::EmulatorRun* run() const { return run_.get(); }

  // An emulator that ends with an error within this time failed to run the
  // game, and is reported; later it is the user's closing of it.
  static constexpr qint64 kEarlyExitMs = 5000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Plays the level in memory, with the Player at `playerAt` when given.
  void play(std::optional<std::pair<int, int>> playerAt);
  void start();
  // The image on disk with the level in memory as played; empty with the
  // reason in `error` when it cannot be made.
  QByteArray playedImage(QString* error) const;
  // The level as played can be made, or the refusal was shown.
  // The level in memory as it would be played, or why it cannot be.
  Result<PlayedLevel, NotPlayable> levelToPlay() const;
  bool checkPlayable();
  void push(bool restart);
  void pushEdits();
  void fail(const QString& text);
  void finished(bool crashed, int exitCode);
  void acknowledged(int sequence);
  std::optional<interop::EmulatorChoice> chooseEmulator() const;

  Form1& form_;
  Prompts& prompts_;
  std::unique_ptr<interop::EmulatorRun> run_;
  // The Player's cell of Test From Here, kept for the updates of that run.
  std::optional<std::pair<int, int>> playerAt_;
  // The map cell under the pointer, while it is over the map.
  std::optional<std::pair<int, int>> pointerCell_;
  // Sequence numbers of restarts asked with F5, for the status line.
  int restartSequence_ = 0;
  bool signalsWatched_ = false;
  bool pushPending_ = false;
};

}  // namespace trinket
