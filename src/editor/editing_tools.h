// The window's editing tools beside the painting brush: the Tools menu and
// tool bar (brush, rectangle select, bucket fill), copy, cut, delete and
// paste through the system clipboard, "Replace Tile...", the View menu
// (zoom, grid, highlighting a tile's uses), the keyboard cell cursor and
// what the canvas and palette tell a screen reader. The edits themselves
// are the session's; this class maps the pointer and the keys to cells and
// shows the result. Its routines are spread over editing_tools.cpp (tools,
// clipboard, replace), level_zoom.cpp (zoom, layout, grid and the canvas's
// overlay) and canvas_accessible.cpp (the cell cursor and accessibility).
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

#include "session/cell_block.h"

class QAction;
class QActionGroup;
class QMenu;
class QPainter;
class QScrollArea;
class QSettings;
class QToolBar;
class QWidget;

namespace trinket {

class Form1;
class Prompts;

class EditorTools : public QObject {
  Q_OBJECT

 public:
  enum class Tool { Brush, Select, Fill };

  EditorTools(Form1& form, Prompts& prompts);
  ~EditorTools() override;

  // --- Menus and the tool bar. ---------------------------------------------
  QMenu* mnuTools = nullptr;
  QAction* mnuBrush = nullptr;
  QAction* mnuSelect = nullptr;
  QAction* mnuFill = nullptr;
  QAction* mnuCut = nullptr;
  QAction* mnuCopy = nullptr;
  QAction* mnuPaste = nullptr;
  QAction* mnuDelete = nullptr;
  QAction* mnuSelectAll = nullptr;
  QAction* mnuSelectNone = nullptr;
  QAction* mnuReplaceTile = nullptr;
  QMenu* mnuView = nullptr;
  QAction* mnuZoomIn = nullptr;
  QAction* mnuZoomOut = nullptr;
  QAction* mnuActualSize = nullptr;
  QAction* mnuShowGrid = nullptr;
  QAction* mnuHighlightUses = nullptr;
  QToolBar* toolBar = nullptr;

  Tool tool() const { return tool_; }
  void setTool(Tool tool);

  // --- Canvas events, before the brush's (editing_tools.cpp). -------------
  // True when the tool took the event and the brush must not see it.
  bool PicEditing_MouseDown(int button, Qt::KeyboardModifiers shift, double x, double y);
  bool PicEditing_MouseMove(int buttons, Qt::KeyboardModifiers shift, double x, double y);
  bool PicEditing_MouseUp(int button, Qt::KeyboardModifiers shift, double x, double y);
  // The palette hover's text with the pointed tile's uses in this level.
  QString paletteHoverText(int number, const QString& plain);
  // A level was drawn and the window laid out for it at 1x.
  void levelLaidOut();

  // --- Edit. ----------------------------------------------------------------
  void copy();
  void cut();
  void deleteCells();
  // Reads the clipboard and lets the cells follow the pointer; false (with a
  // message in the status line) when it holds no cells.
  bool startPaste();
  void dropPaste();
  bool pasting() const { return pasteBlock_.has_value(); }
  // Places the floating cells with their top-left cell at (column, row).
  void pasteAt(int column, int row);
  void replaceTile();
  void selectAll();
  void selectNone();
  void escape();

  // --- View (level_zoom.cpp). ------------------------------------------------
  static constexpr int kMinZoom = 1;
  static constexpr int kMaxZoom = 4;
  int zoom() const { return zoom_; }
  // Sets the zoom; `anchor`, a point of the canvas in its own pixels, stays
  // under the same point of the screen where it can.
  void setZoom(int zoom, std::optional<QPointF> anchor = std::nullopt);
  bool gridShown() const;
  bool highlightingUses() const;
  // The view's settings (the zoom) are read from and written to `settings`
  // when one is given; a window without one forgets them.
  void useSettings(std::unique_ptr<QSettings> settings);
  QScrollArea* scrollArea() const { return scroll_; }

  // --- The keyboard cell cursor (canvas_accessible.cpp). ---------------------
  QPoint cursorCell() const { return cursor_; }
  // "row 3, column 7: tile 21, Brick; Player here"
  QString cursorText() const;
  // "tile 3D, Floor, used 37 times in this level"
  QString selectedTileText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createActions();
  void updateEnabled();
  void showStatus(const QString& text);
  // The cell under a canvas point (surface pixels), by flooring.
  static QPoint CellAt(double x, double y);
  // The canvas's overlay: selection, floating paste, grid, highlighted
  // uses, the cursor frame.
  void paintOverlay(QPainter& painter);
  void overlayChanged();
  // Lays the window out for the zoom: the controls around the canvas move
  // by its growth, and the client scrolls where the screen is too small.
  // `levelJustLaidOut`: RenderLevel has just put the controls it moves at
  // their 1x places for a new level.
  void applyZoomLayout(bool levelJustLaidOut = false);
  void saveSettings();
  // Keys on the focused canvas and palette.
  bool canvasKey(int key, Qt::KeyboardModifiers modifiers);
  bool paletteKey(int key);
  void moveCursor(int dc, int dr, bool extend);
  // The status line and the accessible description follow the cursor.
  void cursorMoved();
  // The widget's accessible description afresh, told to assistive tools.
  void announce(QWidget* widget);
  int rowWidth() const;
  int mapRows() const;

  Form1& form_;
  Prompts& prompts_;
  Tool tool_ = Tool::Brush;
  QActionGroup* toolGroup_ = nullptr;

  // A rectangle select in progress: the cell pressed first.
  std::optional<QPoint> selectAnchor_;
  // The floating cells of a paste, and the cell under their top-left corner.
  std::optional<CellBlock> pasteBlock_;
  QPoint pasteCell_{0, 0};
  // The palette tile the pointer is over, for the highlight.
  std::optional<int> pointedTile_;
  // The tile the last right press read, the replace's first guess.
  int lastReadTile_ = -1;

  int zoom_ = 1;
  bool zoomLaidOut_ = false;  // controls moved off their 1x places
  QScrollArea* scroll_ = nullptr;
  std::unique_ptr<QSettings> settings_;
  struct Placed {
    QWidget* widget;
    QRect geometry;
  };
  std::vector<Placed> basePlaces_;  // the controls' 1x places for this level

  QPoint cursor_{0, 0};
  std::optional<QPoint> cursorAnchor_;  // Shift+arrows: where the selection began
  bool cursorShown_ = false;            // the canvas has the focus
};

}  // namespace trinket
