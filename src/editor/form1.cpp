// The window itself: its controls at their design places, the menus, the
// start-up state, the level selector's captions, Page Up and Page Down, and
// the question before quitting.
#include "editor/form1.h"

#include "editor/disk_watch.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>

#include "dialogs/open_save.h"
#include "editor/editing_tools.h"
#include "editor/scripts_menu.h"
#include "editor/test_play.h"
#include "platform/compact_combo_box.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "platform/prompts.h"
#include "platform/shape.h"
#include "rom/level_records.h"
#include "rom/object_table.h"

// The icon's pictures are compiled into this library; a static library's
// resources are registered only when asked for.
static void InitIconResources() { Q_INIT_RESOURCE(trinket); }

namespace trinket {

namespace {

constexpr int kClientWidth = 581;
constexpr int kClientHeight = 588;
constexpr int kPageUpKey = 33;
constexpr int kPageDownKey = 34;
constexpr int kFontPointSize = 8;

// The client area: wants 581 x 588, lets the frame be sized freely; the
// controls keep their places whatever its size.
class ClientArea : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {kClientWidth, kClientHeight}; }
  QSize minimumSizeHint() const override { return {0, 0}; }
};

void SetBackColor(QWidget* w, QColor color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  p.setColor(QPalette::Button, color);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// The program's icon in the sizes drawn for it.
QIcon ProgramIcon() {
  InitIconResources();
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/trinket-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

int VbButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return kLeftButton;
    case Qt::RightButton: return kRightButton;
    case Qt::MiddleButton: return kMiddleButton;
    default: return 0;
  }
}

int VbButtons(Qt::MouseButtons buttons) {
  int held = 0;
  if (buttons & Qt::LeftButton) held |= kLeftButton;
  if (buttons & Qt::RightButton) held |= kRightButton;
  if (buttons & Qt::MiddleButton) held |= kMiddleButton;
  return held;
}

}  // namespace

Form1::Form1(Prompts& prompts, OpenSave& fileDialog, FileIo& io, QWidget* parent)
    : Form1(prompts, &fileDialog, nullptr, io, parent) {}

Form1::Form1(Prompts& prompts, FileIo& io, QWidget* parent)
    : Form1(prompts, nullptr, std::make_unique<OpenSave>(), io, parent) {}

Form1::Form1(Prompts& prompts, OpenSave* fileDialog, std::unique_ptr<OpenSave> ownFileDialog,
             FileIo& io, QWidget* parent)
    : QMainWindow(parent),
      session(io, this),
      fileDialog(fileDialog != nullptr ? fileDialog : ownFileDialog.get()),
      ownFileDialog_(std::move(ownFileDialog)),
      prompts_(prompts) {
  // The tool's commands may write into the image while it is open here;
  // the window takes the writer lock only for its own writes.
  session.lockOnlyToWrite();
  diskWatch = new DiskWatch(*this);
  setWindowTitle("Trinket");
  setWindowIcon(ProgramIcon());
  // The controls are laid out for a small face: captions and list items fit
  // their boxes at 8 points.
  QFont face = font();
  face.setPointSize(kFontPointSize);
  setFont(face);
  createControls();
  createMenus();
  connectEvents();
  Form_Load();
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  setAcceptDrops(true);  // an image file dropped anywhere on the window opens
  qApp->installEventFilter(this);
}

Form1::~Form1() {
  qApp->removeEventFilter(this);
  // A dying widget loses its focus, and the filters that watch the canvas
  // and the palette would then reach a picture box that is half destroyed:
  // they stop watching first.
  for (QObject* watcher : {static_cast<QObject*>(tools), static_cast<QObject*>(testPlay)}) {
    if (watcher == nullptr) continue;
    PicEditing->removeEventFilter(watcher);
    PicTileBox->removeEventFilter(watcher);
  }
  // The picture boxes show the canvases, which are members and so die
  // before the child widgets would: the widgets go first.
  delete client;
  client = nullptr;
}

void Form1::createControls() {
  client = new ClientArea(this);
  setCentralWidget(client);

  // Created first, so they lie beneath every other control.
  Shape1 = new Shape(QColor(0xFFC0C0), QColor(0xFF8080), client);
  Shape1->setGeometry(0, 0, 529, 257);
  Shape2 = new Shape(QColor(0xC0C0FF), QColor(0x8080FF), client);
  Shape2->setGeometry(272, 256, 305, 305);

  PicEditing = new PictureBox(session.canvases().PicEditing, client);
  PicEditing->move(8, 8);

  Check1 = new MouseUpCheckBox("Show Sprites", client);
  Check1->setGeometry(0, 256, 89, 17);
  SetBackColor(Check1, QColor(0xFFC0C0));
  Check1->setChecked(true);

  Command1 = new QPushButton("Reload Graphics From Rom", client);
  Command1->setGeometry(0, 288, 201, 33);
  Command2 = new QPushButton("Load Level 1", client);
  Command2->setGeometry(0, 328, 201, 33);
  Command3 = new QPushButton("Save Level", client);
  Command3->setGeometry(0, 368, 201, 33);

  HScroll1 = new QScrollBar(Qt::Horizontal, client);
  HScroll1->setGeometry(0, 408, 233, 25);
  HScroll1->setRange(0, kLevelCount - 1);
  HScroll1->setSingleStep(1);
  HScroll1->setPageStep(1);

  // The lists are narrower than their items: closed, they show what fits and
  // end the rest with "…", and the selected item in full as the tooltip.
  Combo1 = new CompactComboBox(client);
  Combo1->setGeometry(8, 440, 137, 21);
  for (std::size_t i = 0; i < kTuneNames.size(); ++i) {
    Combo1->addItem(QStringLiteral("%1: %2").arg(i).arg(QString::fromStdString(TuneTitle(static_cast<int>(i)))));
  }
  Combo1->setCurrentIndex(-1);
  Combo2 = new CompactComboBox(client);
  Combo2->setGeometry(8, 464, 137, 21);
  for (std::size_t i = 0; i < kOrientationNames.size(); ++i) {
    Combo2->addItem(QStringLiteral("%1: %2").arg(i).arg(kOrientationNames[i]));
  }
  Combo2->setCurrentIndex(-1);

  Check2 = new MouseUpCheckBox("Automatically Load Levels", client);
  Check2->setGeometry(8, 536, 113, 25);
  Check2->setChecked(true);

  PicTiles = new PictureBox(session.canvases().PicTiles, client);
  PicTiles->move(208, 264);
  PicTiles->hide();
  PicTiles->setFocusPolicy(Qt::NoFocus);
  PicSprites = new PictureBox(session.canvases().PicSprites, client);
  PicSprites->move(208, 280);
  PicSprites->hide();
  PicSprites->setFocusPolicy(Qt::NoFocus);

  VScroll1 = new QScrollBar(Qt::Vertical, client);
  VScroll1->setGeometry(232, 264, 17, 153);
  VScroll1->setRange(0, kObjectCount - 1);  // the object list
  VScroll1->setSingleStep(1);
  VScroll1->setPageStep(1);
  VScroll2 = new QScrollBar(Qt::Vertical, client);
  VScroll2->setGeometry(248, 264, 17, 153);
  VScroll2->setRange(0, kItemTypeCount - 1);  // the item types it offers
  VScroll2->setSingleStep(1);
  VScroll2->setPageStep(1);

  PicSprite = new PictureBox(session.canvases().PicSprite, client);
  PicSprite->move(208, 336);

  PicTileBox = new PictureBox(session.canvases().PicTileBox, client);
  PicTileBox->move(280, 264);
  PicTile = new PictureBox(session.canvases().PicTile, client);
  PicTile->move(552, 240);

  Label1 = new QLabel("Label1", client);
  Label1->setGeometry(8, 568, 569, 17);

  for (QScrollBar* bar : {HScroll1, VScroll1, VScroll2}) {
    // The thumb drag is the scroll event; the value changes once, at its end.
    bar->setTracking(false);
    bar->setFocusPolicy(Qt::StrongFocus);
  }
  QWidget* order[] = {Command1,  PicTile,  PicTileBox, Command2, PicEditing,
                      HScroll1,  Command3, PicSprite,  VScroll1, Check1,
                      VScroll2,  Combo1,   Combo2,     Check2};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void Form1::createMenus() {
  mnuFile = menuBar()->addMenu("File");
  mnuOpenrom = mnuFile->addAction("Open Rom...");
  mnuCloseRom = mnuFile->addAction("Close Rom");
  mnuExit = mnuFile->addAction("Exit");
  mnuEdit = menuBar()->addMenu("Edit");
  mnuUndo = mnuEdit->addAction("Undo");
  mnuUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  mnuRedo = mnuEdit->addAction("Redo");
  mnuRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                         QKeySequence(Qt::CTRL | Qt::Key_Y)});
  historyChanged();
  mnuStuff = menuBar()->addMenu("ROM Settings");
  mnuStartingLevel = mnuStuff->addAction("Starting Level");
  testPlay = new TestPlay(*this, prompts_);
  tools = new EditorTools(*this, prompts_);
  scriptsMenu = new ScriptsMenu(*this);
}

void Form1::connectEvents() {
  connect(HScroll1, &QScrollBar::sliderMoved, this, [this] { HScroll1_Scroll(); });
  connect(HScroll1, &QScrollBar::valueChanged, this, [this] { HScroll1_Change(); });
  connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
  connect(VScroll2, &QScrollBar::valueChanged, this, [this] { VScroll2_Change(); });

  connect(PicEditing, &PictureBox::mouseDown, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPointF p) {
            PicEditing_MouseDown(VbButton(b), m, p.x(), p.y());
          });
  connect(PicEditing, &PictureBox::mouseMove, this,
          [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, QPointF p) {
            PicEditing_MouseMove(VbButtons(b), m, p.x(), p.y());
          });
  connect(PicEditing, &PictureBox::mouseUp, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPointF p) {
            PicEditing_MouseUp(VbButton(b), m, p.x(), p.y());
          });
  connect(PicTileBox, &PictureBox::mouseDown, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPointF p) {
            PicTileBox_MouseDown(VbButton(b), m, p.x(), p.y());
          });
  connect(PicTileBox, &PictureBox::mouseMove, this,
          [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, QPointF p) {
            PicTileBox_MouseMove(VbButtons(b), m, p.x(), p.y());
          });
  connect(PicSprite, &PictureBox::mouseDown, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers m, QPointF p) {
            PicSprite_MouseDown(VbButton(b), m, p.x(), p.y());
          });
  connect(Check1, &MouseUpCheckBox::mouseUp, this,
          [this](Qt::MouseButton b) { Check1_MouseUp(VbButton(b)); });

  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
  connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
  connect(mnuOpenrom, &QAction::triggered, this, [this] { mnuOpenrom_Click(); });
  connect(mnuCloseRom, &QAction::triggered, this, [this] { mnuCloseRom_Click(); });
  connect(mnuExit, &QAction::triggered, this, [this] { mnuExit_Click(); });
  connect(mnuStartingLevel, &QAction::triggered, this, [this] { mnuStartingLevel_Click(); });
  connect(mnuUndo, &QAction::triggered, this, [this] { mnuUndo_Click(); });
  connect(mnuRedo, &QAction::triggered, this, [this] { mnuRedo_Click(); });

  // Logging off is one more way out: ask the same question.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (!manager.allowsInteraction()) return;
    const bool quit = Session_CommitData();
    manager.release();
    if (!quit) manager.cancel();
  });
}

void Form1::Form_Load() { RomNotLoaded(); }

void Form1::RomNotLoaded() {
  Command1->setEnabled(false);
  Command2->setEnabled(false);
  Command3->setEnabled(false);
  HScroll1->setEnabled(false);
  mnuStuff->menuAction()->setEnabled(false);
  testPlay->setEnabled(false);
  scriptsMenu->setEnabled(false);
}

void Form1::RomEnabled() {
  Command1->setEnabled(true);
  Command2->setEnabled(true);
  Command3->setEnabled(true);
  HScroll1->setEnabled(true);
  mnuStuff->menuAction()->setEnabled(true);
  testPlay->setEnabled(true);
  scriptsMenu->setEnabled(true);
}

void SetLevelCaptions(QPushButton* load, QPushButton* save, int value) {
  load->setText(QStringLiteral("Load Level %1").arg(value + 1));
  save->setText(QStringLiteral("Save to Level %1").arg(value + 1));
}

void Form1::HScroll1_Scroll() {
  // While the thumb is dragged the value has not changed yet; the captions
  // follow the thumb.
  SetLevelCaptions(Command2, Command3, HScroll1->sliderPosition());
}

void Form1::HScroll1_Change() {
  SetLevelCaptions(Command2, Command3, HScroll1->value());
  AutomaticLoad();
}

bool Form1::Form_KeyDown(int keyCode) {
  if (keyCode != kPageUpKey && keyCode != kPageDownKey) return false;
  // With no image open there is no level to step to.
  if (!session.rom().isOpen()) return false;
  const bool hadFocus = HScroll1->hasFocus();
  HScroll1->setEnabled(false);
  if (keyCode == kPageUpKey) {
    if (HScroll1->value() < HScroll1->maximum()) HScroll1->setValue(HScroll1->value() + 1);
  } else {
    if (HScroll1->minimum() < HScroll1->value()) HScroll1->setValue(HScroll1->value() - 1);
  }
  HScroll1->setEnabled(true);
  if (hadFocus) HScroll1->setFocus();  // disabling it moved the focus away
  return true;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() == this) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const int code = key->key() == Qt::Key_PageUp     ? kPageUpKey
                       : key->key() == Qt::Key_PageDown ? kPageDownKey
                                                        : 0;
      // A key the window has handled does not reach the focused control too.
      if (code != 0 && Form_KeyDown(code)) return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void Form1::mnuExit_Click() { close(); }

bool Form1::HasEditsToLose() const {
  return session.rom().isOpen() &&
         (session.hasUnsavedEdits() || session.history().unsavedLevelWithinUndo() != nullptr);
}

bool Form1::AgreedToDropUnsavedEdits(const char* question, const char* title) {
  if (!HasEditsToLose()) return true;
  QString text;
  if (session.hasUnsavedEdits()) {
    text = QStringLiteral("Level %1 has edits that have not been saved.")
               .arg(session.loadedSlot().value_or(HScroll1->value()) + 1);
  } else {
    // Edits a load replaced, which only Undo can bring back.
    const LevelSnapshot* earlier = session.history().unsavedLevelWithinUndo();
    text = earlier->slot ? QStringLiteral("Level %1 has edits that have not been saved; Edit › Undo brings them back.")
                               .arg(*earlier->slot + 1)
                         : QStringLiteral("A level loaded over has edits that have not been saved; Edit › Undo brings "
                                          "them back.");
  }
  return prompts_.MsgBox(text + " " + question, title, MsgIcon::Warning, MsgButtons::YesNo) == MsgAnswer::Yes;
}

bool Form1::Form_Unload() {
  // With unsaved edits the question says so; otherwise it is the usual one.
  if (HasEditsToLose()) {
    if (!AgreedToDropUnsavedEdits("Quit without saving them?", "Exit")) return false;
    CloseImage();
    return true;
  }
  const MsgAnswer answer = prompts_.MsgBox("Are you sure you want to quit?", "Exit",
                                           MsgIcon::Question, MsgButtons::YesNo);
  if (answer != MsgAnswer::Yes) return false;
  CloseImage();
  return true;
}

bool Form1::Session_CommitData() {
  if (!Form_Unload()) return false;
  // The image is closed; the logout may still be cancelled by another
  // program, and the window must then not offer commands on no image.
  RomNotLoaded();
  quitConfirmed_ = true;
  return true;
}

void Form1::closeEvent(QCloseEvent* event) {
  // After a confirmed logout the session closes the window: it was asked.
  if ((quitConfirmed_ && !session.rom().isOpen()) || Form_Unload()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (QScreen* s = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

void Form1::graphicsLoadBegan() {
  // The clock runs from the first caption of a load to its last.
  progressClock_.start();
  paintedProgress_.clear();
}

void Form1::graphicsProgress(const std::string& caption) {
  Command1->setText(QString::fromStdString(caption));
  showSlowProgress();
}

void Form1::graphicsWorking() { showSlowProgress(); }

void Form1::graphicsLoadEnded() { progressClock_.invalidate(); }

void Form1::showSlowProgress() {
  // Decoding runs inside one event, so a caption shows during it only if it
  // is painted at once. A quick load doesn't need that, and its captions
  // would only be painted to be replaced within the same frame; once a load
  // has taken long enough to be noticed, each new caption is painted.
  if (!progressClock_.isValid() || progressClock_.elapsed() < progressDelayMs_) return;
  if (Command1->text() == paintedProgress_) return;
  paintedProgress_ = Command1->text();
  Command1->repaint();
}

}  // namespace trinket
