// A canvas on the window: shows a Surface's pixels as they are (no copy per
// frame), has no border, and reports mouse presses, moves and releases with
// the button, the shift state and the fractional position in the surface's
// pixels. Its size follows the surface. It may show the surface enlarged
// by a whole factor (each pixel a square of pixels, nothing smoothed), and
// whatever an overlay draws over it, which the surface never holds.
#pragma once

#include <QPointF>
#include <QWidget>
#include <functional>

class QPainter;

#include "graphics/surface.h"

namespace trinket {

class PictureBox : public QWidget, private SurfaceListener {
  Q_OBJECT

 public:
  PictureBox(const Surface& surface, QWidget* parent);
  ~PictureBox() override;

  const Surface& surface() const { return surface_; }

  // Shows what has been drawn into the surface since the last refresh.
  void refresh();

  QSize sizeHint() const override;

  // Each surface pixel shows as `zoom` x `zoom` pixels (1 to 4), and
  // pointer positions are divided by it on their way out.
  void setZoom(int zoom);
  int zoom() const { return zoom_; }
  // Drawn over the surface on every paint, in surface pixels (the painter is
  // scaled by the zoom). Call overlayChanged() when what it draws changes.
  void setOverlay(std::function<void(QPainter&)> overlay);
  void overlayChanged();

 signals:
  // `button` is the one pressed or released; `buttons` those held during a move.
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);
  void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPointF position);
  void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void surfaceResized() override;
  void surfaceDamaged() override;

  QPointF surfacePoint(QPointF widgetPoint) const { return widgetPoint / zoom_; }

  const Surface& surface_;
  bool refreshQueued_ = false;
  int zoom_ = 1;
  std::function<void(QPainter&)> overlay_;
};

}  // namespace trinket
