// The View menu: the canvas zoomed by a whole factor with the window laid
// out around it (and scrolling where the screen is too small), Ctrl+wheel
// zooming about the pointer, the remembered zoom, and what the canvas
// draws over the map: the grid with its screen lines, the highlighted uses
// of a tile, the selection, the floating paste and the cursor frame.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>

#include "editor/editing_tools.h"
#include "editor/form1.h"
#include "platform/mouse_up_check_box.h"
#include "platform/picture_box.h"
#include "platform/shape.h"

namespace trinket {

namespace {

constexpr char kZoomKey[] = "view/zoom";
constexpr int kClientWidth = 581;
constexpr int kClientHeight = 588;
// The columns of one screen of a horizontal level, the rows of a vertical one.
constexpr int kScreenColumns = 16;
constexpr int kScreenRows = 15;
// Above 1x the palette and the status line keep this far from the canvas's
// frame in a horizontal layout, where the tile preview sits over the palette.
constexpr int kPaletteGap = 16;

const QColor kGridColor(0, 0, 0, 80);
const QColor kScreenLineColor(255, 0, 0, 220);
const QColor kHighlightColor(255, 255, 0, 110);
const QColor kSelectionColor(0, 120, 255, 60);

}  // namespace

bool EditorTools::gridShown() const { return mnuShowGrid->isChecked(); }

bool EditorTools::highlightingUses() const { return mnuHighlightUses->isChecked(); }

void EditorTools::useSettings(std::unique_ptr<QSettings> settings) {
  settings_ = std::move(settings);
  if (!settings_) return;
  const int zoom = settings_->value(kZoomKey, 1).toInt();
  setZoom(std::clamp(zoom, kMinZoom, kMaxZoom));
}

void EditorTools::saveSettings() {
  if (settings_) settings_->setValue(kZoomKey, zoom_);
}

void EditorTools::setZoom(int zoom, std::optional<QPointF> anchor) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (zoom == zoom_) return;
  // Where the anchor shows in the window, to keep it there.
  std::optional<QPoint> onWindow;
  if (anchor) onWindow = form_.PicEditing->mapTo(&form_, (*anchor * zoom_).toPoint());
  zoom_ = zoom;
  form_.PicEditing->setZoom(zoom_);
  applyZoomLayout();
  if (onWindow && scroll_) {
    const QPoint inClient = form_.PicEditing->pos() + (*anchor * zoom_).toPoint();
    const QPoint at = scroll_->viewport()->mapFrom(&form_, *onWindow);
    scroll_->horizontalScrollBar()->setValue(inClient.x() - at.x());
    scroll_->verticalScrollBar()->setValue(inClient.y() - at.y());
  }
  mnuZoomIn->setEnabled(zoom_ < kMaxZoom);
  mnuZoomOut->setEnabled(zoom_ > kMinZoom);
  saveSettings();
  showStatus(QStringLiteral("Zoom %1x").arg(zoom_));
}

void EditorTools::applyZoomLayout(bool levelJustLaidOut) {
  QWidget* client = form_.client;
  // The controls RenderLevel places for the level's orientation; the others
  // keep the places they were made at.
  const QWidget* const laidOutByLevel[] = {form_.Shape1,   form_.Check1,  form_.Command1, form_.Command2,
                                           form_.Command3, form_.HScroll1, form_.VScroll1, form_.VScroll2,
                                           form_.PicSprite, form_.Combo1,  form_.Combo2};
  if (basePlaces_.empty() || !zoomLaidOut_) {
    basePlaces_.clear();
    for (QObject* child : client->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (w && w != form_.PicEditing) basePlaces_.push_back({w, w->geometry()});
    }
  } else if (levelJustLaidOut) {
    // RenderLevel has just put these at their 1x places for the new level.
    for (Placed& p : basePlaces_) {
      if (std::find(std::begin(laidOutByLevel), std::end(laidOutByLevel), p.widget) != std::end(laidOutByLevel)) {
        p.geometry = p.widget->geometry();
      }
    }
  }
  if (zoom_ == 1 && !zoomLaidOut_) return;  // at 1x the window is as it always was

  const QSize canvas(form_.session.canvases().PicEditing.width(), form_.session.canvases().PicEditing.height());
  const int dx = canvas.width() * (zoom_ - 1);
  const int dy = canvas.height() * (zoom_ - 1);
  const bool vertical = rowWidth() == kVerticalRowWidth;
  const int frameRight = form_.Shape1->x() + canvas.width() + 16;  // at 1x
  QRect bounds(0, 0, kClientWidth, kClientHeight);
  for (const Placed& p : basePlaces_) {
    QRect g = p.geometry;
    if (zoom_ > 1) {
      if (p.widget == form_.Shape1) {
        g.setSize(g.size() + QSize(dx, dy));
      } else if (vertical) {
        if (p.widget == form_.Check2 || p.widget == form_.Label1) {
          // Below the tall canvas there is no room: they go under the palette.
          g.moveTo(frameRight + 8 + dx, g.y() + 32);
        } else if (g.x() >= frameRight) {
          g.translate(dx, 0);
        } else if (g.y() >= canvas.height() + 16) {
          g.translate(0, dy);
        }
      } else if (p.widget == form_.Check1) {
        g.translate(0, dy);
      } else if (g.y() >= canvas.height()) {
        g.translate(0, dy + kPaletteGap);
      }
    }
    p.widget->setGeometry(g);
    if (p.widget->isVisibleTo(client) || p.widget == form_.VScroll2) bounds = bounds.united(g);
  }
  zoomLaidOut_ = zoom_ > 1;

  const QSize size(std::max(kClientWidth, bounds.right() + 5), std::max(kClientHeight, bounds.bottom() + 4));
  const int menu = form_.menuBar()->sizeHint().height();
  if (zoom_ == 1) {
    // Back to the window of 1x: the client is the central widget again.
    if (scroll_) {
      scroll_->takeWidget();
      form_.setCentralWidget(client);  // deletes the scroll area
      scroll_ = nullptr;
    }
    client->setMinimumSize(0, 0);
    client->resize(kClientWidth, kClientHeight);
    form_.resize(kClientWidth, kClientHeight + menu);
    return;
  }
  client->setMinimumSize(size);
  client->resize(size);
  if (!scroll_) {
    form_.takeCentralWidget();
    scroll_ = new QScrollArea;
    scroll_->setObjectName("canvasScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(client);
    form_.setCentralWidget(scroll_);
    scroll_->show();
    client->show();
  }
  // The whole client where the screen has room for it; else as much as fits,
  // and the rest scrolls.
  QSize window(size.width(), size.height() + menu);
  if (QScreen* screen = form_.screen()) {
    const QRect room = screen->availableGeometry();
    const QSize frame = form_.frameGeometry().size() - form_.geometry().size();
    window = window.boundedTo(room.size() - frame);
  }
  form_.resize(window);
  // The scroll bars learn the new sizes now, so a zoom about the pointer
  // can scroll at once.
  if (QLayout* layout = form_.layout()) layout->activate();
}

// --- The overlay. -------------------------------------------------------------

void EditorTools::overlayChanged() { form_.PicEditing->overlayChanged(); }

void EditorTools::paintOverlay(QPainter& painter) {
  const int width = rowWidth();
  if (width == 0) return;
  const int rows = mapRows();
  const double pixel = 1.0 / zoom_;  // one pixel of the screen, in canvas pixels
  const auto cellRect = [](int c, int r, int w = 1, int h = 1) { return QRectF(16.0 * c, 16.0 * r, 16.0 * w, 16.0 * h); };

  if (highlightingUses()) {
    const int tile = pointedTile_.value_or(form_.session.level().SelectedTile);
    for (int p = 0; p < kLevelTileCount; ++p) {
      if (form_.session.level().LevelTiles[static_cast<std::size_t>(p)] == tile) {
        painter.fillRect(cellRect(p % width, p / width), kHighlightColor);
      }
    }
  }
  if (gridShown()) {
    for (int c = 1; c < width; ++c) painter.fillRect(QRectF(16.0 * c, 0, pixel, 16.0 * rows), kGridColor);
    for (int r = 1; r < rows; ++r) painter.fillRect(QRectF(0, 16.0 * r, 16.0 * width, pixel), kGridColor);
    // Where one screen of the game ends: across a horizontal level every 16
    // columns, down a vertical one every 15 rows. Two pixels wide, either
    // side of the edge.
    if (width == kVerticalRowWidth) {
      for (int r = kScreenRows; r < rows; r += kScreenRows) {
        painter.fillRect(QRectF(0, 16.0 * r - pixel, 16.0 * width, 2 * pixel), kScreenLineColor);
      }
    } else {
      for (int c = kScreenColumns; c < width; c += kScreenColumns) {
        painter.fillRect(QRectF(16.0 * c - pixel, 0, 2 * pixel, 16.0 * rows), kScreenLineColor);
      }
    }
  }
  QPen dashed(Qt::white, 0, Qt::DashLine);
  dashed.setCosmetic(true);
  if (const std::optional<CellRect> s = form_.session.selection()) {
    const QRectF r = cellRect(s->column, s->row, s->width, s->height);
    painter.fillRect(r, kSelectionColor);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(r.adjusted(0, 0, -pixel, -pixel));
    painter.setPen(dashed);
    painter.drawRect(r.adjusted(0, 0, -pixel, -pixel));
  }
  if (pasteBlock_) {
    const Surface& strip = form_.session.canvases().PicTiles;
    const QImage tiles(reinterpret_cast<const uchar*>(strip.bits()), strip.width(), strip.height(), strip.width() * 4,
                       QImage::Format_RGB32);
    painter.save();
    painter.setOpacity(0.75);
    for (int r = 0; r < pasteBlock_->height; ++r) {
      for (int c = 0; c < pasteBlock_->width; ++c) {
        painter.drawImage(cellRect(pasteCell_.x() + c, pasteCell_.y() + r), tiles,
                          QRectF(16.0 * pasteBlock_->at(c, r), 0, 16, 16));
      }
    }
    painter.restore();
    painter.setPen(dashed);
    painter.drawRect(cellRect(pasteCell_.x(), pasteCell_.y(), pasteBlock_->width, pasteBlock_->height)
                         .adjusted(0, 0, -pixel, -pixel));
  }
  if (cursorShown_) {
    QPen frame(QColor(255, 255, 0), 2);
    frame.setCosmetic(true);
    painter.setPen(frame);
    painter.drawRect(cellRect(cursor_.x(), cursor_.y()).adjusted(pixel, pixel, -pixel, -pixel));
  }
}

// --- Events on the canvas and the palette. ---------------------------------------

bool EditorTools::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_.PicEditing) {
    switch (event->type()) {
      case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!wheel->modifiers().testFlag(Qt::ControlModifier)) break;
        const int steps = wheel->angleDelta().y();
        if (steps != 0) setZoom(zoom_ + (steps > 0 ? 1 : -1), wheel->position() / zoom_);
        return true;
      }
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (canvasKey(key->key(), key->modifiers())) return true;
        break;
      }
      case QEvent::FocusIn: {
        // A screen reader hears the cell. The frame shows when the focus
        // came from the keyboard (and with the first arrow key): a press of
        // the pointer needs none, and the status line keeps what it writes.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
          cursorShown_ = true;
          overlayChanged();
        }
        announce(form_.PicEditing);
        break;
      }
      case QEvent::FocusOut:
        cursorShown_ = false;
        overlayChanged();
        break;
      default:
        break;
    }
  } else if (watched == form_.PicTileBox && event->type() == QEvent::KeyPress) {
    if (paletteKey(static_cast<QKeyEvent*>(event)->key())) return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace trinket
