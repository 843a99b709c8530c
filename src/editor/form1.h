// The editor's one window: every control, and one routine per event. The
// level in memory, the image and the order of each routine's calls belong to
// its editing session; a routine reads the controls, calls the session once
// and shows the result. The routines are spread over form1.cpp (the window
// and its controls), level_view.cpp (the map and tile painting),
// level_objects.cpp (characters, collectibles and items), rom_commands.cpp
// (opening, loading, saving) and edit_history.cpp (Undo and Redo).
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "graphics/canvases.h"
#include "graphics/graphics_strips.h"
#include "level/level.h"
#include "rom/rom_image.h"
#include "session/editing_session.h"

class QAction;
class QComboBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;

namespace trinket {

class DiskWatch;
class EditorTools;
class MouseUpCheckBox;
class OpenSave;
class PictureBox;
class Prompts;
class ScriptsMenu;
class Shape;
class TestPlay;

// Mouse buttons as the handlers number them.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;

class Form1 : public QMainWindow, private SessionObserver {
  Q_OBJECT

 public:
  // `prompts` answers the message and input boxes; `fileDialog` is the file
  // dialog object "Open Rom..." asks for a path, kept by the caller for as
  // long as the window lives; `io` carries the image's file access (tests
  // can make writes fail).
  Form1(Prompts& prompts, OpenSave& fileDialog, FileIo& io = FileIo::system(),
        QWidget* parent = nullptr);
  // A window with a file dialog object of its own.
  explicit Form1(Prompts& prompts, FileIo& io = FileIo::system(), QWidget* parent = nullptr);
  ~Form1() override;

  // --- Controls, named as the window's design names them. -----------------
  QWidget* client = nullptr;  // the 581 x 588 client area below the menu bar
  Shape* Shape1 = nullptr;
  Shape* Shape2 = nullptr;
  PictureBox* PicEditing = nullptr;
  MouseUpCheckBox* Check1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QPushButton* Command3 = nullptr;
  QScrollBar* HScroll1 = nullptr;
  QComboBox* Combo1 = nullptr;
  QComboBox* Combo2 = nullptr;
  MouseUpCheckBox* Check2 = nullptr;
  PictureBox* PicTiles = nullptr;
  PictureBox* PicSprites = nullptr;
  QScrollBar* VScroll1 = nullptr;
  QScrollBar* VScroll2 = nullptr;
  PictureBox* PicSprite = nullptr;
  PictureBox* PicTileBox = nullptr;
  PictureBox* PicTile = nullptr;
  QLabel* Label1 = nullptr;

  QMenu* mnuFile = nullptr;
  QAction* mnuOpenrom = nullptr;
  QAction* mnuCloseRom = nullptr;
  QAction* mnuExit = nullptr;
  QMenu* mnuEdit = nullptr;
  QAction* mnuUndo = nullptr;
  QAction* mnuRedo = nullptr;
  QMenu* mnuStuff = nullptr;
  QAction* mnuStartingLevel = nullptr;
  TestPlay* testPlay = nullptr;  // the "Test" menu (test_play.cpp)
  // The Tools and View menus, the cell commands of Edit, the keyboard
  // cursor and accessibility (editing_tools.h).
  EditorTools* tools = nullptr;
  ScriptsMenu* scriptsMenu = nullptr;  // the "Scripts" menu (scripts_menu.cpp)
  DiskWatch* diskWatch = nullptr;      // the watch on the image (disk_watch.cpp)

  // --- The image, the level in memory and the editing state. --------------
  // The session holds them and the order of every routine's calls; the
  // window reads them through it and changes them only by its routines.
  EditingSession session;
  OpenSave* const fileDialog;  // the open command's; never null

  // --- Window (form1.cpp). ------------------------------------------------
  void Form_Load();
  void RomNotLoaded();
  void RomEnabled();  // the enable rule: the five controls RomNotLoaded disables
  void HScroll1_Scroll();
  void HScroll1_Change();
  // Page Up / Page Down; true when the key was handled.
  bool Form_KeyDown(int keyCode);
  void mnuExit_Click();
  // The quit question; false cancels the close.
  bool Form_Unload();
  // The session manager asks before logging off; false cancels the logout.
  // Saying yes leaves the window as "Close Rom" does, image closed and its
  // controls disabled, so a cancelled logout finds it consistent; closing the
  // window afterwards does not ask again until an image is opened.
  bool Session_CommitData();

  // --- Level view and tile painting (level_view.cpp). ----------------------
  void RenderLevel();
  void RenderTile(int pstn);
  static QString TileDescription(int WhichTile);
  void PicEditing_MouseDown(int button, Qt::KeyboardModifiers shift, double x, double y);
  void PicEditing_MouseMove(int button, Qt::KeyboardModifiers shift, double x, double y);
  void PicEditing_MouseUp(int button, Qt::KeyboardModifiers shift, double x, double y);
  void PicTileBox_MouseDown(int button, Qt::KeyboardModifiers shift, double x, double y);
  void PicTileBox_MouseMove(int button, Qt::KeyboardModifiers shift, double x, double y);

  // --- Level objects (level_objects.cpp). ----------------------------------
  void RenderSprites();
  // The object's name for the status line ("..." past the list), and the
  // preview of the object the list selects.
  static QString SpriteDescription(int WhichSprite);
  void ShowObjectPreview();
  void CheckOverSprite(int Button, Qt::KeyboardModifiers Shift, double X, double Y);
  void PlaceObject(double X, double Y);
  void VScroll1_Change();
  void VScroll2_Change();
  void PicSprite_MouseDown(int button, Qt::KeyboardModifiers shift, double x, double y);
  void Check1_MouseUp(int button);

  // --- ROM image commands (rom_commands.cpp). ------------------------------
  void mnuOpenrom_Click();
  void RomLoaded();
  void mnuCloseRom_Click();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void AutomaticLoad();
  void mnuStartingLevel_Click();

  // --- Undo and redo (edit_history.cpp). ------------------------------------
  void mnuUndo_Click();
  void mnuRedo_Click();

  // A graphics load that is over within this time looks instant and shows no
  // progress; a longer one paints each progress caption as it comes.
  static constexpr qint64 kProgressDelayMs = 100;
  void setProgressDelay(qint64 milliseconds) { progressDelayMs_ = milliseconds; }

  // --- Opening from outside the window (file_open.cpp). ---------------------
  // Opens `path` as choosing it in "Open Rom..." does, messages included,
  // and leaves it in the file dialog object as that choice would; a file
  // that cannot be opened says why in a message box (after `alsoTell`).
  // The outcome tells a failure from the user's No to the header question.
  Status openRomFile(const QString& path, const std::function<void(const Failure&)>& alsoTell = {});
  // The image named on the command line: opened once the event loop runs.
  void openAtStartUp(const QString& path);

  // --- The image changed on disk (disk_watch.cpp). --------------------------
  // Looks at what another program changed and shows it: the graphics and
  // the level shown reloaded, or with unsaved edits the question first; a
  // file replaced or deleted said in the status line.
  void CheckImageOnDisk();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // One local file may be dropped on the window to open it (file_open.cpp).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  friend class EditorTools;
  void createControls();
  void createMenus();
  void connectEvents();
  // What the session reports: the graphics load's progress in Command1's
  // caption, and the Edit menu following the history.
  void graphicsLoadBegan() override;
  void graphicsProgress(const std::string& caption) override;
  void graphicsWorking() override;
  void graphicsLoadEnded() override;
  void historyChanged() override;
  // Test-play keeps a running game current with the level.
  void levelChanged() override;
  // A save waiting for another writer says so at once.
  void waitingForWriter(const std::string& holder) override;
  // Shows an undone or redone step: the status line, and the item type
  // selector when it shows the item whose type changed.
  void ShowAppliedStep(const AppliedStep& applied, bool forward);
  // After Undo or Redo across a load: the level arrived at, shown as its
  // load showed it (the selector on its slot, the captions, the lists, the
  // layout and the whole canvas), with no load of its own.
  void ShowRestoredLevel(const LevelSnapshot& level);
  // What the tune and orientation lists show, for a load to keep.
  ListChoice ShownLists() const;
  // The title names the image and marks unsaved edits; the save button's
  // tooltip names the slot the level in memory came from.
  void ShowWhereTheEditsAre();
  // With edits to lose, asks `question` after saying so; true when there
  // are none or the answer is Yes.
  bool AgreedToDropUnsavedEdits(const char* question, const char* title);
  // Whether closing would lose edits: those of the level in memory, or
  // those of a level a load replaced that Undo can still bring back.
  bool HasEditsToLose() const;
  // Paints the progress caption when a load is slow enough to need it.
  void showSlowProgress();
  qint64 progressDelayMs_ = kProgressDelayMs;
  // Closes the image and reports a failure to close it.
  void CloseImage();
  // Shows the pick at PickedOffset in the status line.
  void ShowPendingPick();
  // The open command's file dialog object, made on first use and titled
  // (file_open.cpp).
  OpenSave& romFileDialog();
  // Opens the image at `path` and runs RomLoaded, or shows why not: the
  // open command's steps after the dialog (file_open.cpp).
  // `whyNot` hears of a file that could not be reached (the dialog's path
  // says nothing then).
  Status openRomPath(const std::string& path, const std::function<void(const Failure&)>& whyNot = {});
  void ShowOpenFailure(const Failure& failure);
  // The image's file name as messages show it.
  QString ShownImageName() const;
  // The save's questions when the file is no longer what the window last
  // read or wrote (disk_watch.cpp): true to save again.
  bool ReopenToSave(int slot);
  // A file renamed over the image while nothing is unsaved: opened in its
  // place and shown, when it is an image of the game. False when it is not.
  bool OpenReplacement();
  bool AgreedToOverwriteChange(int slot);
  void ShowSaveRefusal(int slot, const SaveOutcome& outcome);
  files::PathStanding diskStanding_ = files::PathStanding::Same;  // as last shown
  // The slot and what it held on disk when the user chose to keep editing
  // over it: not asked about again until it changes once more.
  std::optional<std::pair<int, std::optional<SlotBytes>>> keptOver_;

  Form1(Prompts& prompts, OpenSave* fileDialog, std::unique_ptr<OpenSave> ownFileDialog,
        FileIo& io, QWidget* parent);

  std::unique_ptr<OpenSave> ownFileDialog_;  // when the caller gave none
  Prompts& prompts_;
  bool centred_ = false;
  bool quitConfirmed_ = false;  // the logout question was answered yes
  QElapsedTimer progressClock_;  // while graphics load: since they began
  QString paintedProgress_;      // the caption last painted during a load
  bool showingItemType_ = false;  // VScroll1_Change is setting the item type selector
  bool restoringLevel_ = false;   // ShowRestoredLevel is setting the level selector
};

// The selected item of a list of byte values (orientation, tune) as its
// byte, or nothing when no item is selected (a level whose byte has no item
// in the list): the loaded byte then stays.
std::optional<std::uint8_t> SelectedByte(const QComboBox* list);
// The load and save buttons' captions for level selector value `value`.
void SetLevelCaptions(QPushButton* load, QPushButton* save, int value);

}  // namespace trinket
