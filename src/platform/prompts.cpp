// Qt's message box and input dialog as the editor's modal prompts.
#include "platform/prompts.h"

#include <QInputDialog>
#include <QMessageBox>

namespace trinket {

namespace {
QMessageBox::Icon ToQt(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Critical: return QMessageBox::Critical;
    // None leaves the switch and shares the return below with any value outside the enumerators,
    // so both show a box without an icon.
    case MsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

MsgAnswer QtPrompts::MsgBox(const QString& text, const QString& title, MsgIcon icon,
                            MsgButtons buttons) {
  QMessageBox box(ToQt(icon), title, text, QMessageBox::NoButton, parent_);
  if (buttons == MsgButtons::YesNo) {
    // The buttons must be added first, because the default and escape buttons are looked up among
    // those the box already has.
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape or closing the window thus counts as No, while Enter takes the default Yes.
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  const int result = box.exec();
  // With a single button the result is not consulted, so dismissing the box also answers Ok.
  if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
  return result == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}

QString QtPrompts::InputBox(const QString& prompt, const QString& title,
                            const QString& defaultAnswer) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(parent_, title, prompt, QLineEdit::Normal, defaultAnswer, &ok);
  // An OK with nothing typed is an empty answer, never the null of Cancel.
  if (!ok) return QString();
  // Callers must test isNull() to detect Cancel, since isEmpty() is true for both.
  return answer.isNull() ? QStringLiteral("") : answer;
}

}  // namespace trinket
