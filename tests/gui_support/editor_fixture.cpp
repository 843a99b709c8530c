// The editor window under test, and the input and screen helpers.
#include "gui_support/editor_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include "graphics/canvases.h"

namespace trinket::test {

void EditorTest::SetUp() {
  form = std::make_unique<Form1>(prompts, fileDialog);
  showWindow();
}

void EditorTest::makeWindow(FileIo& io) {
  form.reset();
  form = std::make_unique<Form1>(prompts, fileDialog, io);
  showWindow();
}

void EditorTest::showWindow() {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWindowWaitMs));
  form->activateWindow();
  QApplication::processEvents();
}

void EditorTest::TearDown() {
  // Leave no button held for the next test.
  if (form && form->windowHandle() != nullptr) {
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
      if (held_.testFlag(b)) QTest::mouseRelease(form->windowHandle(), b, Qt::NoModifier, {1, 1});
    }
  }
  held_ = Qt::NoButton;
  form.reset();
  file.reset();
}

void EditorTest::openImage(const Bytes& image) {
  file = std::make_unique<TempFile>(image);
  ASSERT_TRUE(form->session.openImage(file->path()).ok());
  form->RomLoaded();
  QApplication::processEvents();
}

void EditorTest::mouse(QEvent::Type type, QWidget* w, Qt::MouseButton button, QPointF at,
                       Qt::KeyboardModifiers modifiers) {
  if (at.toPoint() == at) {
    // Whole pixels: through the window, which picks the receiver (and keeps
    // sending to the widget a held button was pressed on) as it would for a
    // real pointer.
    QWindow* window = form->windowHandle();
    const QPoint local = w->mapTo(form.get(), at.toPoint());
    switch (type) {
      case QEvent::MouseButtonPress:
        QTest::mousePress(window, button, modifiers, local);
        break;
      case QEvent::MouseButtonRelease:
        QTest::mouseRelease(window, button, modifiers, local);
        break;
      default:
        QTest::mouseMove(window, local);
        break;
    }
  } else {
    // The window system rounds to whole pixels on the way to a widget, so a
    // fractional position is handed to the widget itself.
    Qt::MouseButtons buttons = held_;
    if (type == QEvent::MouseButtonPress) buttons |= button;
    if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
    QMouseEvent event(type, at, w->mapTo(form.get(), at), w->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
  }
  if (type == QEvent::MouseButtonPress) held_ |= button;
  if (type == QEvent::MouseButtonRelease) held_ &= ~Qt::MouseButtons(button);
  QApplication::processEvents();
}

void EditorTest::press(QWidget* w, Qt::MouseButton button, QPointF at,
                       Qt::KeyboardModifiers modifiers) {
  mouse(QEvent::MouseButtonPress, w, button, at, modifiers);
}

void EditorTest::move(QWidget* w, QPointF at) {
  mouse(QEvent::MouseMove, w, Qt::NoButton, at, Qt::NoModifier);
}

void EditorTest::release(QWidget* w, Qt::MouseButton button, QPointF at) {
  mouse(QEvent::MouseButtonRelease, w, button, at, Qt::NoModifier);
}

void EditorTest::click(QWidget* w, Qt::MouseButton button, QPointF at) {
  press(w, button, at);
  release(w, button, at);
}

void EditorTest::key(Qt::Key k, Qt::KeyboardModifiers modifiers) {
  // Through the window, to whichever control has the focus.
  QTest::keyClick(form->windowHandle(), k, modifiers);
  QApplication::processEvents();
}

void EditorTest::clickButton(QAbstractButton* button) { click(button, Qt::LeftButton, {10, 10}); }

void EditorTest::clickCell(Qt::MouseButton button, int column, int row) {
  click(form->PicEditing, button, {16.0 * column + 8, 16.0 * row + 8});
}

void EditorTest::pickTile(int tile) {
  click(form->PicTileBox, Qt::LeftButton,
        {18.0 * (tile % 16) + 8, 18.0 * (tile / 16) + 8});
}

void EditorTest::pickFromList(int object) {
  form->VScroll1->setValue(object);
  click(form->PicSprite, Qt::LeftButton, {4, 4});
}

bool EditorTest::blockEquals(const Surface& dst, int x, int y, int w, int h, const Surface& src,
                             int sx, int sy) {
  for (int dy = 0; dy < h; ++dy) {
    for (int dx = 0; dx < w; ++dx) {
      const int px = x + dx;
      const int py = y + dy;
      if (px < 0 || py < 0 || px >= dst.width() || py >= dst.height()) continue;
      if (dst.pixel(px, py) != src.pixel(sx + dx, sy + dy)) return false;
    }
  }
  return true;
}

bool EditorTest::cellShowsTile(int column, int row, int tile) const {
  return blockEquals(form->session.canvases().PicEditing, 16 * column, 16 * row, 16, 16,
                     form->session.canvases().PicTiles, 16 * tile, 0);
}

int EditorTest::differingPixels(const QImage& picture, const Surface& surface) {
  if (picture.width() != surface.width() || picture.height() != surface.height()) return -1;
  int n = 0;
  for (int y = 0; y < surface.height(); ++y) {
    for (int x = 0; x < surface.width(); ++x) n += (picture.pixel(x, y) & 0xFFFFFFu) != surface.pixel(x, y);
  }
  return n;
}

QImage EditorTest::onScreen(const PictureBox* box) {
  QApplication::processEvents();
  // The window's own pixels as the platform holds them: only what was
  // repainted since it last changed is up to date there.
  const QPoint at = box->mapTo(form.get(), QPoint(0, 0));
  return form->screen()
      ->grabWindow(form->winId(), at.x(), at.y(), box->width(), box->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

int EditorTest::screenDifferences(const PictureBox* box, int expected) {
  const Surface& s = box->surface();
  auto count = [&] {
    const QImage shown = onScreen(box);
    if (shown.width() != s.width() || shown.height() != s.height()) return s.width() * s.height();
    int differences = 0;
    for (int y = 0; y < s.height(); ++y) {
      for (int x = 0; x < s.width(); ++x) {
        if ((shown.pixel(x, y) & 0xFFFFFFu) != s.pixel(x, y)) ++differences;
      }
    }
    return differences;
  };
  // The repaint comes through the event loop; give it a moment.
  (void)QTest::qWaitFor([&] { return count() == expected; }, kWindowWaitMs);
  return count();
}

}  // namespace trinket::test
