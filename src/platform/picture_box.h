// A canvas on the window: shows a Surface's pixels as they are (no copy per
// frame), has no border, and reports mouse presses, moves and releases with
// the button, the shift state and the fractional position in its own pixels.
// Its size follows the surface.
#pragma once

#include <QPointF>
#include <QWidget>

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

  const Surface& surface_;
  bool refreshQueued_ = false;
};

}  // namespace trinket
