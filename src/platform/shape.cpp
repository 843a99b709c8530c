/*
 * Paints a widget in its border colour, then its fill on top, and stays out of mouse and focus
 * handling.
 */
#include "platform/shape.h"

#include <QPainter>

namespace trinket {

Shape::Shape(QColor fill, QColor border, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void Shape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), border_);
  // A 3 by 3 box has one pixel of fill; anything thinner is all border.
  if (width() > 2 && height() > 2) painter.fillRect(rect().adjusted(1, 1, -1, -1), fill_);
}

}  // namespace trinket
