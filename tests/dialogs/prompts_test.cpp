// The real prompts over Qt's dialogs: which button each answer comes from,
// Escape as No, and Cancel as an empty answer.
#include "platform/prompts.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace trinket {
namespace {

// Runs `answer` on the modal dialog as soon as it is up; returns its title.
class Answerer {
 public:
  // The prompt blocks in its own event loop, so the answer has to come from inside it: the timer
  // set up here keeps firing while the dialog is open. An Answerer must therefore exist before the
  // prompt is called.
  explicit Answerer(std::function<void(QDialog*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      // While no modal dialog is up this is null, and the tick is simply skipped; the next one, 10
      // ms later, looks again.
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || done_) return;
      // The timer goes on after the answer, so the flag is set before answer_ runs: a tick
      // arriving during or after it must not answer twice. The title is read first because the
      // answer may close the dialog.
      done_ = true;
      title = dialog->windowTitle();
      answer_(dialog);
    });
    poll_.start(10);
  }
  QString title;

 private:
  std::function<void(QDialog*)> answer_;
  QTimer poll_;
  bool done_ = false;
};

struct MsgCase {
  const char* name;
  MsgButtons buttons;
  Qt::Key key;  // pressed on the box
  MsgAnswer expected;
};

class QtMessageBox : public ::testing::TestWithParam<MsgCase> {};

TEST_P(QtMessageBox, KeysGiveTheirAnswers) {
  const MsgCase& c = GetParam();
  QtPrompts prompts;
  QString text;
  QMessageBox::StandardButtons buttons;
  // NoIcon is an icon neither branch below expects, so the test fails if the lambda never reached
  // the box.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Answerer answerer([&](QDialog* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_NE(box, nullptr);
    text = box->text();
    buttons = box->standardButtons();
    icon = box->icon();
    QTest::keyClick(box, c.key);
  });
  const MsgAnswer answer = prompts.MsgBox("Are you sure?", "Exit", c.buttons == MsgButtons::YesNo
                                                                        ? MsgIcon::Question
                                                                        : MsgIcon::Information,
                                          c.buttons);
  EXPECT_EQ(answer, c.expected);
  EXPECT_EQ(answerer.title, "Exit");
  EXPECT_EQ(text, "Are you sure?");
  if (c.buttons == MsgButtons::YesNo) {
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(icon, QMessageBox::Question);
  } else {
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_EQ(icon, QMessageBox::Information);
  }
}

// The names become part of the test names, so they must be unique and hold just letters, digits or
// underscores. An Ok box has a single button, which is why Escape is expected to give Ok there
// too.
INSTANTIATE_TEST_SUITE_P(
    Answers, QtMessageBox,
    ::testing::Values(MsgCase{"EnterIsYes", MsgButtons::YesNo, Qt::Key_Return, MsgAnswer::Yes},
                      MsgCase{"EscapeIsNo", MsgButtons::YesNo, Qt::Key_Escape, MsgAnswer::No},
                      MsgCase{"YKeyIsYes", MsgButtons::YesNo, Qt::Key_Y, MsgAnswer::Yes},
                      MsgCase{"NKeyIsNo", MsgButtons::YesNo, Qt::Key_N, MsgAnswer::No},
                      MsgCase{"OkBoxEnter", MsgButtons::Ok, Qt::Key_Return, MsgAnswer::Ok},
                      MsgCase{"OkBoxEscape", MsgButtons::Ok, Qt::Key_Escape, MsgAnswer::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

struct InputCase {
  const char* name;
  // An empty string is not the same as nullptr here: "" clears the default 3 before Enter, while
  // nullptr leaves the 3 in place.
  const char* typed;  // replaces the default answer; nullptr keeps it
  bool accept;        // Enter; otherwise Escape
  const char* expected;
};

class QtInputBox : public ::testing::TestWithParam<InputCase> {};

TEST_P(QtInputBox, OkGivesTheTextAndCancelGivesNothing) {
  const InputCase& c = GetParam();
  QtPrompts prompts;
  QString label, shownDefault;
  Answerer answerer([&](QDialog* dialog) {
    auto* input = qobject_cast<QInputDialog*>(dialog);
    ASSERT_NE(input, nullptr);
    label = input->labelText();
    shownDefault = input->textValue();
    // The default has been read by now; read after this line, shownDefault would be 12 in the
    // typed cases.
    if (c.typed != nullptr) input->setTextValue(c.typed);
    // The key goes to the focused widget, as a real key press would, and to the dialog itself if
    // nothing has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : input,
                    c.accept ? Qt::Key_Return : Qt::Key_Escape);
  });
  const QString answer = prompts.InputBox("Which level?", "Starting Level", "3");
  // As std::string a null QString and an empty one are equal, so a cancelled prompt may return
  // either. Accepting an empty text and cancelling give the caller the same result.
  EXPECT_EQ(answer.toStdString(), std::string(c.expected));
  EXPECT_EQ(answerer.title, "Starting Level");
  EXPECT_EQ(label, "Which level?");
  EXPECT_EQ(shownDefault, "3");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QtInputBox,
    ::testing::Values(InputCase{"DefaultAccepted", nullptr, true, "3"},
                      InputCase{"TypedAccepted", "12", true, "12"},
                      InputCase{"EmptyAccepted", "", true, ""},
                      InputCase{"DefaultCancelled", nullptr, false, ""},
                      InputCase{"TypedCancelled", "12", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trinket
