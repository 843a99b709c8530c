// The Scripts menu and the script output pane.
#include "editor/scripts_menu.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>

#include "dialogs/open_save.h"
#include "editor/form1.h"
#include "files/file_reader.h"
#include "interop/script/script_host.h"
#include "interop/script/session_worlds.h"
#include "platform/mouse_up_check_box.h"

namespace trinket {

namespace {

// Runs Lua scripts on the level in memory and shows what they print in a pane at the bottom of the
// window. The file dialog and the recent entries both lead to runScript, which checks that a level
// is loaded, reads the file, remembers it, runs it as one step of the session and reports the
// result. The recent list lives in the settings and is read again whenever it is needed; recent_
// holds just the menu actions built from it.
constexpr char kSettingsOrganization[] = "trinket";
constexpr char kSettingsApplication[] = "trinket";
constexpr char kRecentKey[] = "scripts/recent";

}  // namespace

ScriptsMenu::ScriptsMenu(Form1& form)
    : QObject(&form), form_(form), fileDialog_(std::make_unique<OpenSave>()) {
  mnuScripts = form.menuBar()->addMenu("Scripts");
  mnuRunScript = mnuScripts->addAction("Run Script...");
  connect(mnuRunScript, &QAction::triggered, this, [this] { mnuRunScript_Click(); });
  // Actions are appended to a menu, so the entries listRecent adds later land below this line.
  mnuScripts->addSeparator();
  // The list is read from the settings when the menu opens, not when the
  // window is made: a window alone touches no settings.
  connect(mnuScripts, &QMenu::aboutToShow, this, [this] { listRecent(); });

  outputPane = new QDockWidget("Script Output", &form);
  outputPane->setObjectName("ScriptOutput");
  outputPane->setAllowedAreas(Qt::BottomDockWidgetArea);
  output = new QPlainTextEdit(outputPane);
  output->setReadOnly(true);
  output->setAccessibleName("Script output");
  output->setMaximumBlockCount(10000);
  outputPane->setWidget(output);
  form.addDockWidget(Qt::BottomDockWidgetArea, outputPane);
  outputPane->hide();
}

// Defaulted here, where OpenSave is a complete type, as destroying fileDialog_ requires.
ScriptsMenu::~ScriptsMenu() = default;

// Acts on the menu's own action, which greys its title in the menu bar and leaves the entries' own
// states alone.
void ScriptsMenu::setEnabled(bool enabled) { mnuScripts->menuAction()->setEnabled(enabled); }

QStringList ScriptsMenu::recentScripts() const {
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  QStringList list = settings.value(kRecentKey).toStringList();
  list.removeAll(QString());
  while (list.size() > kRecentScripts) list.removeLast();
  return list;
}

// The absolute path makes one script count once however it was named, and keeps the entry valid
// from another working directory. Removing before prepending moves a known script to the front:
// running C with A, B, C stored gives C, A, B.
void ScriptsMenu::remember(const QString& path) {
  const QString full = QFileInfo(path).absoluteFilePath();
  QStringList list = recentScripts();
  list.removeAll(full);
  list.prepend(full);
  while (list.size() > kRecentScripts) list.removeLast();
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  settings.setValue(kRecentKey, list);
}

void ScriptsMenu::listRecent() {
  for (QAction* a : recent_) {
    mnuScripts->removeAction(a);
    // Removing an action from the menu does not destroy it, so without this the old entries would
    // pile up at each opening.
    a->deleteLater();
  }
  recent_.clear();
  const QStringList list = recentScripts();
  for (int i = 0; i < list.size(); ++i) {
    const QString path = list[i];
    QString label = QFileInfo(path).fileName();
    // A single ampersand would mark a shortcut letter: "a&b.lua" has to be doubled to show its
    // ampersand.
    label.replace('&', "&&");
    QAction* a = mnuScripts->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(label));
    a->setToolTip(path);
    a->setStatusTip(path);
    // The path is captured by value because the list it comes from is gone when the entry is
    // chosen.
    connect(a, &QAction::triggered, this, [this, path] { runScript(path); });
    recent_.append(a);
  }
}

void ScriptsMenu::mnuRunScript_Click() {
  fileDialog_->DialogTitle("Run Script...");
  fileDialog_->Filter("Lua Scripts (*.lua)|*.lua|All Files (*.*)|*.*");
  // An empty name is taken below to mean that nothing was chosen, so the name from an earlier run
  // must not linger.
  fileDialog_->FileName("");
  fileDialog_->ShowOpen();
  const std::string chosen = fileDialog_->FileName();
  if (chosen.empty()) return;
  runScript(QString::fromLocal8Bit(chosen.c_str()));
}

void ScriptsMenu::show(const QString& text) {
  output->setPlainText(text);
  output->verticalScrollBar()->setValue(output->verticalScrollBar()->maximum());
  outputPane->show();
}

// Returns true only when the script ran to its end without an error; each refusal or failure is
// explained in the status line.
bool ScriptsMenu::runScript(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (!form_.session.rom().isOpen() || !form_.session.level().loaded()) {
    form_.Label1->setText(QStringLiteral("%1: load a level first: a script works on the level in memory").arg(name));
    return false;
  }
  files::ReadOptions read;
  read.hold = false;
  const Result<std::string> source =
      files::ReadFile(QFile::encodeName(path).toStdString(), script::kMaxScriptBytes, "the script", read);
  if (!source) {
    const QString why = QString::fromLocal8Bit(source.error().message().c_str());
    show(why + "\n");
    form_.Label1->setText(why);
    return false;
  }
  // Remembered once it could be read but before it runs, so a script that fails is still at hand
  // for another try.
  remember(path);

  QString printed;
  bool cut = false;
  script::ScriptOptions options;
  options.arguments = {};
  options.print = [&](std::string_view text) {
    if (cut) return;
    // The piece that would pass the limit is dropped whole. With a limit of 100 and 90 held, a
    // piece of 20 brings the notice, and a later piece of 5 is ignored too.
    if (printed.size() + static_cast<qsizetype>(text.size()) > kMaxOutputBytes) {
      printed += QStringLiteral("… (the rest of the output is left out)\n");
      cut = true;
      return;
    }
    printed += QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  };
  const bool showSprites = form_.Check1->isChecked();
  script::LevelInMemoryWorld world(form_.session, form_.HScroll1->value(), showSprites);
  script::ScriptResult result;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string stepName = name.toStdString();
  // The callback's result tells the session whether the run succeeded. The messages below that
  // nothing was changed rely on the session undoing a failed run.
  form_.session.changeAsOneStep(
      stepName,
      [&] {
        result = script::RunScript(source.value(), stepName, world, options);
        return result.ok();
      },
      showSprites);
  QApplication::restoreOverrideCursor();

  if (!result.ok()) {
    const QString message = QString::fromStdString(result.message);
    const QString where = result.line > 0 ? QStringLiteral("line %1: ").arg(result.line) : QString();
    // The message starts with the script's name and line; the status line
    // says them as words.
    QString what = message;
    const QString prefix = QStringLiteral("%1:%2:").arg(name).arg(result.line);
    if (result.line > 0 && what.startsWith(prefix)) what = what.mid(prefix.size()).trimmed();
    show(printed + QStringLiteral("%1: error: %2%3\nNothing was changed.\n").arg(name, where, what));
    form_.Label1->setText(QStringLiteral("%1: %2%3 (nothing was changed)").arg(name, where, what));
    return false;
  }
  // The item shown may have a new type.
  form_.VScroll1_Change();
  show(printed.isEmpty() ? QStringLiteral("%1: done\n").arg(name) : printed);
  // Written last, because VScroll1_Change has just put the object's name in the same label.
  form_.Label1->setText(QStringLiteral("Ran %1").arg(name));
  return true;
}

}  // namespace trinket
