// A filled rectangle with a one-pixel border, drawn beneath the controls.
#pragma once

#include <QColor>
#include <QWidget>

namespace trinket {

class Shape : public QWidget {
  Q_OBJECT

 public:
  Shape(QColor fill, QColor border, QWidget* parent);
  QColor fillColor() const { return fill_; }
  QColor borderColor() const { return border_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QColor border_;
};

}  // namespace trinket
