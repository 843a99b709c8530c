// Prompts answered from a script, recording what was asked.
#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "platform/prompts.h"

namespace trinket::test {

class ScriptedPrompts : public Prompts {
 public:
  struct Message {
    QString text, title;
    MsgIcon icon;
    MsgButtons buttons;
  };
  struct Input {
    QString prompt, title, defaultAnswer;
  };

  // Answers given in order; when the script runs out, a Yes/No box answers
  // No and an input box answers as if cancelled.
  std::deque<MsgAnswer> answers;
  std::deque<QString> inputs;

  std::vector<Message> messages;
  std::vector<Input> asked;

  MsgAnswer MsgBox(const QString& text, const QString& title, MsgIcon icon,
                   MsgButtons buttons) override {
    messages.push_back({text, title, icon, buttons});
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    if (answers.empty()) return MsgAnswer::No;
    const MsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  }

  QString InputBox(const QString& prompt, const QString& title,
                   const QString& defaultAnswer) override {
    asked.push_back({prompt, title, defaultAnswer});
    if (inputs.empty()) return QString();
    const QString a = inputs.front();
    inputs.pop_front();
    return a;
  }
};

}  // namespace trinket::test
