// The "Test" menu: "Test Level" (F5) plays the level in memory, unsaved
// edits included, in the user's emulator from a private copy of the image;
// "Emulator…" sets the command that runs it. The image is never written and
// nothing of the window changes but the status line.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <list>
#include <memory>

class QAction;
class QMenu;
class QProcess;

namespace trinket {

class Form1;
class Prompts;
namespace interop {
class PlayedCopy;
}

class TestPlay : public QObject {
  Q_OBJECT

 public:
  // Adds the menu to the window's menu bar, after the ones already there.
  TestPlay(Form1& form, Prompts& prompts);
  // Ends the emulators still running; their copies go with them.
  ~TestPlay() override;

  QMenu* mnuTest = nullptr;
  QAction* mnuTestLevel = nullptr;
  QAction* mnuEmulator = nullptr;

  // The menu follows the image: enabled only while one is open.
  void setEnabled(bool enabled);

  void mnuTestLevel_Click();
  void mnuEmulator_Click();

  // Where installed emulators are looked for besides PATH.
  QStringList gameFolders;

  // Emulators started and not yet ended.
  int running() const { return static_cast<int>(runs_.size()); }

  // An emulator that ends with an error within this time failed to run the
  // game, and is reported; later it is the user's closing of it.
  static constexpr qint64 kEarlyExitMs = 5000;

 private:
  struct Run;
  void fail(const QString& text);
  void finished(Run* run, bool crashed, int exitCode);

  Form1& form_;
  Prompts& prompts_;
  std::list<std::unique_ptr<Run>> runs_;
};

}  // namespace trinket
