#include "platform/mouse_up_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace trinket {

namespace {
constexpr int kCaptionGap = 4;
}  // namespace

QRect MouseUpCheckBox::captionRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  // The caption starts just right of the indicator.
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
  return rect().adjusted(indicator + kCaptionGap, 0, 0, 0);
}

int MouseUpCheckBox::captionFlags() const {
  // A second line when the box is tall enough for one and the caption needs it.
  const bool twoLines = 2 * captionRect().height() >= 3 * fontMetrics().height();
  return Qt::AlignLeft | Qt::AlignVCenter | (twoLines ? Qt::TextWordWrap : 0);
}

void MouseUpCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text.clear();
  option.state &= ~QStyle::State_HasFocus;
  painter.drawControl(QStyle::CE_CheckBox, option);

  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
  QRect used;
  painter.drawText(captionRect(), captionFlags(), caption, &used);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = used.adjusted(-1, 0, 1, 0) & rect();
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

}  // namespace trinket
