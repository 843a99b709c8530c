// The canvas widget: repaints only the damaged part of its surface.
#include "platform/picture_box.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace trinket {

PictureBox::PictureBox(const Surface& surface, QWidget* parent) : QWidget(parent), surface_(surface) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);  // moves arrive with no button held, too
  setFocusPolicy(Qt::StrongFocus);
  surface_.setListener(this);
  resize(surface_.width(), surface_.height());
}

PictureBox::~PictureBox() { surface_.setListener(nullptr); }

QSize PictureBox::sizeHint() const { return {surface_.width(), surface_.height()}; }

void PictureBox::refresh() {
  refreshQueued_ = false;
  const Rect r = surface_.takeDamage();
  if (!r.empty()) update(QRect(r.x, r.y, r.w, r.h));
}

void PictureBox::surfaceResized() {
  resize(surface_.width(), surface_.height());
}

void PictureBox::surfaceDamaged() {
  // Drawing happens in bursts inside one event; show the result once the
  // event is done rather than after every pixel.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QMetaObject::invokeMethod(this, &PictureBox::refresh, Qt::QueuedConnection);
}

void PictureBox::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QImage image(reinterpret_cast<const uchar*>(surface_.bits()), surface_.width(),
                     surface_.height(), surface_.width() * 4, QImage::Format_RGB32);
  const QRect r = event->rect();
  painter.drawImage(r.topLeft(), image, r);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  emit mouseDown(event->button(), event->modifiers(), event->position());
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
  emit mouseMove(event->buttons(), event->modifiers(), event->position());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  emit mouseUp(event->button(), event->modifiers(), event->position());
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second press in quick succession is still a press.
  mousePressEvent(event);
}

}  // namespace trinket
