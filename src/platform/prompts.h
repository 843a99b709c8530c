// The two modal prompts the editor uses, behind one interface so that tests
// can answer them: the message box and the one-line input box.
#pragma once

#include <QString>

class QWidget;

namespace trinket {

enum class MsgIcon { None, Information, Question, Warning, Critical };
enum class MsgButtons { Ok, YesNo };
enum class MsgAnswer { Ok, Yes, No };

class Prompts {
 public:
  virtual ~Prompts() = default;
  // Shows `text` with `title`, `icon` and `buttons`; returns the button chosen.
  // Closing a Yes/No box without choosing counts as No.
  virtual MsgAnswer MsgBox(const QString& text, const QString& title, MsgIcon icon,
                           MsgButtons buttons) = 0;
  // Asks for one line of text; Cancel gives an empty answer, a null one
  // (isNull), which OK with nothing typed never gives.
  virtual QString InputBox(const QString& prompt, const QString& title,
                           const QString& defaultAnswer) = 0;
};

// The real prompts: Qt's modal dialogs over `parent`.
class QtPrompts : public Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  MsgAnswer MsgBox(const QString& text, const QString& title, MsgIcon icon,
                   MsgButtons buttons) override;
  QString InputBox(const QString& prompt, const QString& title,
                   const QString& defaultAnswer) override;

 private:
  QWidget* parent_;
};

}  // namespace trinket
