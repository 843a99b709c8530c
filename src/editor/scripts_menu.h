// The "Scripts" menu: "Run Script..." runs a Lua script on the level in
// memory, and the scripts run last can be run again from the menu. The
// script changes that level through the editing session and reads the
// others from the image; everything it changed is one step of Edit > Undo,
// named after the script. What it prints, and an error with its line, show
// in the script output pane; a script that fails changes nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QAction;
class QDockWidget;
class QMenu;
class QPlainTextEdit;

namespace trinket {

class Form1;
class OpenSave;

class ScriptsMenu : public QObject {
  Q_OBJECT

 public:
  // Adds the menu to the window's menu bar, after the ones already there,
  // and the output pane, hidden until a script runs.
  explicit ScriptsMenu(Form1& form);
  ~ScriptsMenu() override;

  QMenu* mnuScripts = nullptr;
  QAction* mnuRunScript = nullptr;
  QDockWidget* outputPane = nullptr;
  QPlainTextEdit* output = nullptr;

  // The menu follows the image: enabled only while one is open.
  void setEnabled(bool enabled);

  void mnuRunScript_Click();
  // Runs the script at `path` on the level in memory; false when it failed
  // (and changed nothing).
  bool runScript(const QString& path);

  // The scripts run last, the latest first, as the menu lists them.
  QStringList recentScripts() const;
  static constexpr int kRecentScripts = 5;
  // What the pane keeps of a script's printing.
  static constexpr int kMaxOutputBytes = 1 << 20;

 private:
  void remember(const QString& path);
  void listRecent();
  void show(const QString& text);

  Form1& form_;
  // Asks for the script, through the same dialog seam as "Open Rom...".
  std::unique_ptr<OpenSave> fileDialog_;
  QList<QAction*> recent_;
};

}  // namespace trinket
