// The Tools menu and tool bar, the Edit menu's cell commands, the system
// clipboard's CSV text and "Replace Tile...". Every edit is one call of the
// session; the window only turns the pointer into cells and shows the
// outcome in the status line.
#include "editor/editing_tools.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QToolBar>
#include <cmath>

#include "editor/form1.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "platform/prompts.h"
#include "rom/number_text.h"
#include "rom/object_table.h"

namespace trinket {

namespace {

// The cast goes to an unsigned type, so a negative number would wrap to a huge one. replaceTile()
// therefore turns the -1 of lastReadTile_, which means no tile read yet, into 0 before it asks for
// the text.
QString HexTile(int tile) { return QString::fromStdString(HexDigits(static_cast<std::uint64_t>(tile))); }

// The plural goes by the area, not by either side: 1 by 1 gives "1 x 1 cell", while 1 by 4 gives
// "1 x 4 cells".
QString CellsText(int width, int height) {
  return QStringLiteral("%1 x %2 cell%3").arg(width).arg(height).arg(width * height == 1 ? "" : "s");
}

QString TimesText(int n) { return n == 1 ? QStringLiteral("once") : QStringLiteral("%1 times").arg(n); }

}  // namespace

// The form must already have its Edit menu, canvas, palette and preview boxes, since all of them
// are used here without a null check. The form is also passed as the QObject parent, so it deletes
// this object along with its other children.
EditorTools::EditorTools(Form1& form, Prompts& prompts) : QObject(&form), form_(form), prompts_(prompts) {
  createActions();
  form_.PicEditing->setOverlay([this](QPainter& painter) { paintOverlay(painter); });
  form_.PicEditing->installEventFilter(this);
  form_.PicTileBox->installEventFilter(this);
  form_.PicEditing->setAccessibleName("Level map");
  form_.PicTileBox->setAccessibleName("Tile palette");
  form_.PicTile->setAccessibleName("Selected tile");
  form_.PicSprite->setAccessibleName("Object preview");
}

// Defined here and not in the header because settings_ is a unique_ptr to QSettings, which the
// header only forward-declares. Deleting it needs the complete type, which this file includes.
EditorTools::~EditorTools() = default;

void EditorTools::createActions() {
  QMenu* edit = form_.mnuEdit;
  edit->addSeparator();
  mnuCut = edit->addAction("Cut");
  mnuCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  mnuCopy = edit->addAction("Copy");
  mnuCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  mnuPaste = edit->addAction("Paste");
  mnuPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
  mnuDelete = edit->addAction("Delete");
  mnuDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  edit->addSeparator();
  mnuSelectAll = edit->addAction("Select All");
  mnuSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  mnuSelectNone = edit->addAction("Select None");
  mnuSelectNone->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  edit->addSeparator();
  mnuReplaceTile = edit->addAction("Replace Tile...");

  QMenuBar* bar = form_.menuBar();
  mnuTools = bar->addMenu("Tools");
  // A QActionGroup is exclusive unless told otherwise: checking one tool's action unchecks the one
  // before it, so setTool() never has to clear a check mark itself.
  toolGroup_ = new QActionGroup(this);
  const auto toolAction = [this](const char* text, Qt::Key key, Tool tool) {
    QAction* a = mnuTools->addAction(text);
    a->setShortcut(QKeySequence(key));
    a->setCheckable(true);
    toolGroup_->addAction(a);
    // Connected to triggered, not toggled: setTool() calls setChecked() on the same action, which
    // emits no triggered, so a tool chosen from code does not come back in here.
    connect(a, &QAction::triggered, this, [this, tool] { setTool(tool); });
    return a;
  };
  mnuBrush = toolAction("Brush", Qt::Key_B, Tool::Brush);
  mnuSelect = toolAction("Rectangle Select", Qt::Key_R, Tool::Select);
  mnuFill = toolAction("Bucket Fill", Qt::Key_F, Tool::Fill);
  // Matches the initial value of tool_. No setTool() call results from this, so the two starting
  // values have to be kept in step by hand.
  mnuBrush->setChecked(true);

  mnuView = bar->addMenu("View");
  mnuZoomIn = mnuView->addAction("Zoom In");
  // On many keyboards plus is Shift with the equals key, so Ctrl with the unshifted key is
  // accepted as well.
  mnuZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
  mnuZoomOut = mnuView->addAction("Zoom Out");
  mnuZoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  mnuActualSize = mnuView->addAction("Actual Size");
  mnuActualSize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  mnuView->addSeparator();
  mnuShowGrid = mnuView->addAction("Show Grid");
  mnuShowGrid->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  mnuShowGrid->setCheckable(true);
  mnuHighlightUses = mnuView->addAction("Highlight Tile Uses");
  mnuHighlightUses->setCheckable(true);

  // The tool bar sits in the menu bar's corner, so that the controls below
  // keep their places.
  toolBar = new QToolBar("Tools", bar);
  toolBar->setObjectName("toolBar");
  toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  toolBar->setIconSize(QSize(12, 12));
  // The bar holds the same QAction objects as the Tools menu, so check marks and enabled state
  // agree in both places with no code to copy them.
  toolBar->addAction(mnuBrush);
  toolBar->addAction(mnuSelect);
  toolBar->addAction(mnuFill);
  bar->setCornerWidget(toolBar, Qt::TopRightCorner);

  // Escape works wherever the window has the focus, not from a menu.
  auto* escapeAction = new QAction("Escape", &form_);
  escapeAction->setShortcut(QKeySequence(Qt::Key_Escape));
  // A shortcut acts only once its action belongs to a widget. Added to the form and to no menu,
  // this one gets the window-wide reach that a QAction has by default.
  form_.addAction(escapeAction);

  connect(mnuCut, &QAction::triggered, this, [this] { cut(); });
  connect(mnuCopy, &QAction::triggered, this, [this] { copy(); });
  connect(mnuPaste, &QAction::triggered, this, [this] { startPaste(); });
  connect(mnuDelete, &QAction::triggered, this, [this] { deleteCells(); });
  connect(mnuSelectAll, &QAction::triggered, this, [this] { selectAll(); });
  connect(mnuSelectNone, &QAction::triggered, this, [this] { selectNone(); });
  connect(mnuReplaceTile, &QAction::triggered, this, [this] { replaceTile(); });
  connect(escapeAction, &QAction::triggered, this, [this] { escape(); });
  connect(mnuZoomIn, &QAction::triggered, this, [this] { setZoom(zoom_ + 1); });
  connect(mnuZoomOut, &QAction::triggered, this, [this] { setZoom(zoom_ - 1); });
  connect(mnuActualSize, &QAction::triggered, this, [this] { setZoom(1); });
  connect(mnuShowGrid, &QAction::toggled, this, [this] { overlayChanged(); });
  connect(mnuHighlightUses, &QAction::toggled, this, [this] { overlayChanged(); });
}

// Changing tools forgets a rectangle drag in progress, so later moves cannot go on stretching it.
// The session's selection and a floating paste are left as they are, which lets a user select
// cells and then fill within them.
void EditorTools::setTool(Tool tool) {
  tool_ = tool;
  selectAnchor_.reset();
  QAction* action = tool == Tool::Brush ? mnuBrush : tool == Tool::Select ? mnuSelect : mnuFill;
  action->setChecked(true);
}

void EditorTools::showStatus(const QString& text) { form_.Label1->setText(text); }

// Expects unzoomed pixels, so a widget position has to be divided by the zoom first, as
// startPaste() does. Nothing is clamped: a point left of or above the map gives a negative cell,
// and callers that need a cell on the map check it themselves.
QPoint EditorTools::CellAt(double x, double y) { return {Level::CellOf(x), Level::CellOf(y)}; }

// A width of 0 is taken throughout as no level to edit: presses and pastes stop on it.
int EditorTools::rowWidth() const { return form_.session.level().RowWidth; }

int EditorTools::mapRows() const { return MapRowsFor(form_.session.level().RowWidth); }

// --- The canvas. --------------------------------------------------------------

bool EditorTools::PicEditing_MouseDown(int button, Qt::KeyboardModifiers shift, double x, double y) {
  // The order of the tests sets who gets the press: a floating paste first, then the right
  // button's read-out, then a picked object waiting to be placed, and the current tool last.
  // Moving the tool switch up would let Select or Fill swallow a press meant for one of the
  // others.
  const QPoint cell = CellAt(x, y);
  if (pasting()) {
    // The floating cells take the press: a left one places them, a right
    // one drops them.
    if (button == kLeftButton) pasteAt(cell.x(), cell.y());
    if (button == kRightButton) dropPaste();
    return button == kLeftButton || button == kRightButton;
  }
  if (button == kRightButton) {
    // A press where tileAt() finds no tile keeps the earlier reading, so the first guess of
    // replaceTile() survives a stray click.
    if (const std::optional<std::uint8_t> tile = form_.session.level().tileAt(x, y)) lastReadTile_ = *tile;
    return false;  // the read-out and the pick, in every tool
  }
  // A picked object is placed by the next left press, whichever the tool.
  if (button != kLeftButton || form_.session.level().PlacingObject || rowWidth() == 0) return false;
  switch (tool_) {
    case Tool::Brush:
      return false;
    case Tool::Select:
      form_.session.stopPainting();
      selectAnchor_ = cell;
      form_.session.selectCells(CellRect::Spanning(cell.x(), cell.y(), cell.x(), cell.y()));
      // The session can end up with no selection from this cell. selectNone() then also drops the
      // anchor set above, so dragging on from such a press selects nothing.
      if (!form_.session.selection()) selectNone();
      // Runs the drag's own code once, so that a plain click already shows its one-cell selection
      // and status text. The left button is passed explicitly because the move handler tests for
      // it in its button mask.
      PicEditing_MouseMove(kLeftButton, shift, x, y);
      return true;
    case Tool::Fill: {
      const std::optional<CellRect> selection = form_.session.selection();
      // A press off the map fills nothing but is still reported as taken; returning false would
      // hand it to the brush while Fill is the tool.
      if (cell.x() < 0 || cell.x() >= rowWidth() || cell.y() < 0 || cell.y() >= mapRows()) return true;
      if (selection && !selection->contains(cell.x(), cell.y())) {
        showStatus("The fill keeps to the selection: press inside it, or select nothing (Escape)");
        return true;
      }
      const bool everywhere = shift.testFlag(Qt::ShiftModifier);
      const int n = form_.session.fillAt(cell.x(), cell.y(), everywhere, form_.Check1->isChecked());
      showStatus(QStringLiteral("Filled %1 cell%2 with tile %3%4")
                     .arg(n)
                     .arg(n == 1 ? "" : "s", HexTile(form_.session.level().SelectedTile),
                          selection ? QStringLiteral(" in the selection") : QString()));
      overlayChanged();
      return true;
    }
  }
  return false;
}

// While cells float every move is taken, but the overlay is redrawn only when the pointer enters
// another cell, not for each pixel it travels.
bool EditorTools::PicEditing_MouseMove(int buttons, Qt::KeyboardModifiers, double x, double y) {
  const QPoint cell = CellAt(x, y);
  if (pasting()) {
    if (cell != pasteCell_) {
      pasteCell_ = cell;
      overlayChanged();
    }
    return true;
  }
  if (tool_ == Tool::Select && selectAnchor_ && (buttons & kLeftButton)) {
    // The rectangle is built afresh from the anchor on each move, so dragging back toward the
    // first cell shrinks it, and dragging past that cell turns it to the other side.
    form_.session.selectCells(CellRect::Spanning(selectAnchor_->x(), selectAnchor_->y(), cell.x(), cell.y()));
    if (const std::optional<CellRect> s = form_.session.selection()) {
      showStatus(QStringLiteral("Selected %1 from %2 x %3").arg(CellsText(s->width, s->height)).arg(s->column).arg(s->row));
    }
    overlayChanged();
    return true;
  }
  return false;
}

// Ends the drag but leaves the selection in the session. The release is never claimed, so the
// brush sees it even when a tool took the press.
bool EditorTools::PicEditing_MouseUp(int button, Qt::KeyboardModifiers, double, double) {
  if (button == kLeftButton) selectAnchor_.reset();
  return false;
}

void EditorTools::levelLaidOut() {
  // The selection belonged to the level that was replaced; a floating paste
  // goes on over the new one.
  selectAnchor_.reset();
  // Keeps the keyboard cursor on a map that may be smaller than the last. With a row width of 32,
  // a cursor at column 40 moves to 31. With a width of 0, the inner max turns the limit of -1 into
  // 0, so the column never goes negative.
  cursor_ = QPoint(std::min(cursor_.x(), std::max(rowWidth() - 1, 0)), std::min(cursor_.y(), std::max(mapRows() - 1, 0)));
  cursorAnchor_.reset();
  applyZoomLayout(true);
  overlayChanged();
}

QString EditorTools::paletteHoverText(int number, const QString& plain) {
  const bool tile = number >= 0 && number < kMetatileCount;
  // Set before the early return below, and emptied for a number outside the palette, so that the
  // highlight goes away when the pointer leaves the tiles or no level is loaded.
  pointedTile_ = tile ? std::optional<int>(number) : std::nullopt;
  if (highlightingUses()) overlayChanged();
  if (!tile || !form_.session.level().loaded()) return plain;
  const int uses = CountTileUses(form_.session.level().LevelTiles, static_cast<std::uint8_t>(number));
  // Two trailing spaces mean that the plain text has no description after its number. "21  "
  // becomes "21  used once in this level", while "21  Brick" gets a comma first: "21  Brick, used
  // once in this level".
  const bool described = !plain.endsWith(QLatin1String("  "));
  return plain + (described ? QStringLiteral(", ") : QString()) +
         QStringLiteral("used %1 in this level").arg(TimesText(uses));
}

// --- Edit. --------------------------------------------------------------------

void EditorTools::copy() {
  const CellBlock block = form_.session.copySelection();
  if (block.empty()) {
    showStatus("Nothing is selected to copy: Rectangle Select (R) or Select All (Ctrl+A) selects cells");
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(CellBlockText(block)));
  QString text = QStringLiteral("Copied %1").arg(CellsText(block.width, block.height));
  if (const int objects = form_.session.objectsInSelection(); objects > 0) {
    text += QStringLiteral("; objects are not copied (%1 in the selection)").arg(objects);
  }
  showStatus(text);
}

void EditorTools::cut() {
  // The cells are read, put on the clipboard and their objects counted before cutSelection()
  // changes the level; afterwards the cells would hold the selected tile. An empty block returns
  // early, leaving both clipboard and level untouched.
  const CellBlock block = form_.session.copySelection();
  if (block.empty()) {
    showStatus("Nothing is selected to cut: Rectangle Select (R) or Select All (Ctrl+A) selects cells");
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(CellBlockText(block)));
  const int objects = form_.session.objectsInSelection();
  form_.session.cutSelection(form_.Check1->isChecked());
  QString text = QStringLiteral("Cut %1; they hold tile %2 now")
                     .arg(CellsText(block.width, block.height), HexTile(form_.session.level().SelectedTile));
  if (objects > 0) text += QStringLiteral("; objects are not copied (%1 in the selection)").arg(objects);
  showStatus(text);
  overlayChanged();
}

void EditorTools::deleteCells() {
  const std::optional<CellRect> s = form_.session.selection();
  if (!s) {
    showStatus("Nothing is selected to delete: Rectangle Select (R) or Select All (Ctrl+A) selects cells");
    return;
  }
  form_.session.deleteSelection(form_.Check1->isChecked());
  showStatus(QStringLiteral("Deleted %1; they hold tile %2 now")
                 .arg(CellsText(s->width, s->height), HexTile(form_.session.level().SelectedTile)));
  overlayChanged();
}

bool EditorTools::startPaste() {
  const QString text = QApplication::clipboard()->text();
  std::string why;
  // Parsed into a local, so that a failure here or at the level check below leaves an earlier
  // floating paste in place. Unreadable text is reported ahead of a missing level.
  std::optional<CellBlock> block = ParseCellBlockText(text.toStdString(), &why);
  if (!block) {
    showStatus(QStringLiteral("The clipboard holds no cells to paste (%1)").arg(QString::fromStdString(why)));
    return false;
  }
  if (rowWidth() == 0) {
    showStatus("Load a level to paste into");
    return false;
  }
  // Nothing in the level changes yet: from here pasting() is true, and the mouse handlers carry
  // the cells about until pasteAt() or dropPaste() ends it.
  pasteBlock_ = std::move(block);
  // The cells float from the cell under the pointer, or from the cursor.
  const QPoint pointer = form_.PicEditing->mapFromGlobal(QCursor::pos());
  if (form_.PicEditing->rect().contains(pointer)) {
    // The pointer is in screen-sized pixels and CellAt() wants unzoomed ones: at zoom 2, x = 100
    // becomes 50. Dividing as double keeps the fraction.
    pasteCell_ = CellAt(pointer.x() / static_cast<double>(zoom_), pointer.y() / static_cast<double>(zoom_));
  } else if (const std::optional<CellRect> s = form_.session.selection()) {
    pasteCell_ = QPoint(s->column, s->row);
  } else {
    pasteCell_ = cursor_;
  }
  showStatus(QStringLiteral("Pasting %1: press where they go; Escape or a right press drops them")
                 .arg(CellsText(pasteBlock_->width, pasteBlock_->height)));
  overlayChanged();
  return true;
}

void EditorTools::dropPaste() {
  if (!pasteBlock_) return;
  pasteBlock_.reset();
  showStatus("Paste dropped");
  overlayChanged();
}

void EditorTools::pasteAt(int column, int row) {
  if (!pasteBlock_) return;
  const CellBlock block = std::move(*pasteBlock_);
  // Moving out of an optional's value leaves the optional engaged, so it must be reset for
  // pasting() to turn false. Doing it before the session call means that anything the edit sets
  // off already finds no paste in progress.
  pasteBlock_.reset();
  const EditingSession::PasteOutcome outcome =
      form_.session.pasteBlock(block, column, row, form_.Check1->isChecked());
  QString text = QStringLiteral("Pasted %1 at %2 x %3").arg(CellsText(block.width, block.height)).arg(column).arg(row);
  if (outcome.clipped) {
    // A 4 by 3 block with 8 cells on the map reports 12 - 8 = 4 outside.
    const int outside = block.width * block.height - outcome.cellsOnMap;
    text += QStringLiteral("; clipped at the map's edge: %1 of them fell outside it").arg(outside);
  }
  showStatus(text);
  overlayChanged();
}

void EditorTools::replaceTile() {
  if (!form_.session.level().loaded()) {
    showStatus("Load a level to replace tiles in");
    return;
  }
  const bool inSelection = form_.session.selection().has_value();
  const QString where = inSelection ? QStringLiteral("the selection") : QStringLiteral("this level");
  const int from = lastReadTile_ >= 0 ? lastReadTile_ : 0;
  const QString answer = prompts_.InputBox(
      QStringLiteral("Replace every use of a tile in %1 with another: the two tiles in hexadecimal, such as 21 3D")
          .arg(where),
      "Replace Tile", QStringLiteral("%1 %2").arg(HexTile(from), HexTile(form_.session.level().SelectedTile)));
  // An emptied box counts as a cancel too and ends without a message, unlike text that fails the
  // pattern below.
  if (answer.trimmed().isEmpty()) return;  // cancelled
  // Accepts "21 3D", "21,3D" and "21 -> 3D", but not "213D", because a separator is required. At
  // most two digits a side keeps each value within 0 to FF, so the conversions below cannot fail
  // and the casts to a byte lose nothing.
  static const QRegularExpression kTwoTiles(
      QStringLiteral("^\\s*([0-9A-Fa-f]{1,2})\\s*(?:,|->|\\s)\\s*([0-9A-Fa-f]{1,2})\\s*$"));
  const QRegularExpressionMatch m = kTwoTiles.match(answer);
  if (!m.hasMatch()) {
    showStatus("Replace Tile: give two tiles in hexadecimal, such as 21 3D");
    return;
  }
  const int a = m.captured(1).toInt(nullptr, 16);
  const int b = m.captured(2).toInt(nullptr, 16);
  if (a == b) {
    showStatus(QStringLiteral("Tile %1 replaced with itself: nothing changes").arg(HexTile(a)));
    return;
  }
  const int n = form_.session.replaceTile(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), inSelection,
                                          form_.Check1->isChecked());
  showStatus(QStringLiteral("Replaced tile %1 with %2 in %3 cell%4 of %5")
                 .arg(HexTile(a), HexTile(b))
                 .arg(n)
                 .arg(n == 1 ? "" : "s", where));
  overlayChanged();
}

void EditorTools::selectAll() {
  form_.session.selectAll();
  // The session may have nothing to select; the status line then keeps its old text, though the
  // overlay is still redrawn.
  if (const std::optional<CellRect> s = form_.session.selection()) {
    showStatus(QStringLiteral("Selected %1, the whole map").arg(CellsText(s->width, s->height)));
  }
  overlayChanged();
}

// Both anchors go with the selection, so neither a mouse drag nor Shift with the arrows can extend
// from a cell of the old one.
void EditorTools::selectNone() {
  form_.session.selectNone();
  selectAnchor_.reset();
  cursorAnchor_.reset();
  overlayChanged();
}

// One step per press: with cells floating over a selection, the first Escape drops the paste and
// the second clears the selection.
void EditorTools::escape() {
  if (pasting()) {
    dropPaste();
  } else {
    selectNone();
  }
}

}  // namespace trinket
