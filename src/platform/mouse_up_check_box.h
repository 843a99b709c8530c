// A check box that also says when a mouse button is released over it, after
// it has taken the click (a keyboard toggle sends no such signal), and whose
// caption wraps onto a second line when the box is too narrow for one.
#pragma once

#include <QCheckBox>
#include <QMouseEvent>

namespace trinket {

class MouseUpCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

  // Where the caption is drawn, and how (Qt::AlignmentFlag and TextFlag bits).
  QRect captionRect() const;
  int captionFlags() const;

 signals:
  void mouseUp(Qt::MouseButton button);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QCheckBox::mouseReleaseEvent(event);
    emit mouseUp(event->button());
  }
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace trinket
