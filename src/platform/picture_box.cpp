// The canvas widget: repaints only the damaged part of its surface.
#include "platform/picture_box.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace trinket {

PictureBox::PictureBox(const Surface& surface, QWidget* parent) : QWidget(parent), surface_(surface) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);  // moves arrive with no button held, too
  setFocusPolicy(Qt::StrongFocus);
  surface_.setListener(this);
  resize(surface_.width(), surface_.height());
}

PictureBox::~PictureBox() { surface_.setListener(nullptr); }

QSize PictureBox::sizeHint() const { return {surface_.width() * zoom_, surface_.height() * zoom_}; }

void PictureBox::refresh() {
  refreshQueued_ = false;
  const Rect r = surface_.takeDamage();
  // The overlay is painted again over the damaged part with it.
  if (!r.empty()) update(QRect(r.x * zoom_, r.y * zoom_, r.w * zoom_, r.h * zoom_));
}

void PictureBox::surfaceResized() {
  resize(surface_.width() * zoom_, surface_.height() * zoom_);
}

void PictureBox::setZoom(int zoom) {
  zoom = std::clamp(zoom, 1, 4);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  surfaceResized();
  update();
}

void PictureBox::setOverlay(std::function<void(QPainter&)> overlay) {
  overlay_ = std::move(overlay);
  update();
}

void PictureBox::overlayChanged() { update(); }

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
  if (zoom_ == 1) {
    painter.drawImage(r.topLeft(), image, r);
  } else {
    // The surface pixels the damaged area covers, each drawn as a square:
    // without smoothing, QPainter scales by repeating pixels.
    const QRect source(r.x() / zoom_, r.y() / zoom_, (r.right() / zoom_) - (r.x() / zoom_) + 1,
                       (r.bottom() / zoom_) - (r.y() / zoom_) + 1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(source.topLeft() * zoom_, source.size() * zoom_), image, source);
  }
  if (overlay_) {
    painter.save();
    painter.scale(zoom_, zoom_);
    overlay_(painter);
    painter.restore();
  }
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  emit mouseDown(event->button(), event->modifiers(), surfacePoint(event->position()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
  emit mouseMove(event->buttons(), event->modifiers(), surfacePoint(event->position()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  emit mouseUp(event->button(), event->modifiers(), surfacePoint(event->position()));
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second press in quick succession is still a press.
  mousePressEvent(event);
}

}  // namespace trinket
