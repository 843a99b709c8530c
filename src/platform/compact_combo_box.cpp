#include "platform/compact_combo_box.h"

#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace trinket {

namespace {

constexpr int kFrameWidth = 2;
constexpr int kArrowWidth = 13;

// The window's style with a narrower arrow button and a thinner margin, so
// that more of the selected item shows in the same box. Without a base style
// of its own it follows the application's.
class CompactComboStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl part, const QWidget* widget) const override {
    if (control == CC_ComboBox) {
      const QRect r = option->rect;
      switch (part) {
        case SC_ComboBoxArrow:
          return visualRect(option->direction, r,
                            QRect(r.right() - kFrameWidth - kArrowWidth + 1, r.top(),
                                  kArrowWidth + kFrameWidth, r.height()));
        case SC_ComboBoxEditField:
          return visualRect(option->direction, r,
                            QRect(r.left() + kFrameWidth, r.top() + kFrameWidth,
                                  r.width() - kArrowWidth - 2 * kFrameWidth,
                                  r.height() - 2 * kFrameWidth));
        default:
          break;
      }
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
  }
};

}  // namespace

CompactComboBox::CompactComboBox(QWidget* parent) : QComboBox(parent) {
  auto* compact = new CompactComboStyle;
  compact->setParent(this);
  setStyle(compact);
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    setToolTip(text);
  });
}

QRect CompactComboBox::shownTextRect() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The label is drawn one pixel inside the edit field on either side.
  return style()
      ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
      .adjusted(1, 0, -1, 0);
}

QString CompactComboBox::shownText() const {
  return fontMetrics().elidedText(currentText(), Qt::ElideRight, shownTextRect().width());
}

void CompactComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = shownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace trinket
