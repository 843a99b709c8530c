// Opening an image from outside the window: `trinket IMAGE` and a file dropped
// on the window open it just as "Open Rom..." does; which drags are refused;
// the program's --help, --version and usage errors, with no display.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <functional>

#include "dialogs/open_save.h"
#include "gui_support/editor_fixture.h"
#include "gui_support/scripted_file_dialog.h"
#include "platform/mouse_up_check_box.h"
#include "platform/shape.h"
#include "sample_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ScriptedFileDialog;
using test::ScriptedPrompts;
using test::TempFile;

// Copies width times height pixels in one run from bits(), so it relies on the rows lying end to
// end with no padding. The width is widened before the multiplication, which keeps the product out
// of int.
std::vector<std::uint32_t> PixelsOf(const Surface& s) {
  return {s.bits(), s.bits() + static_cast<std::size_t>(s.width()) * s.height()};
}

// What a window shows a user: texts, enabled states, selections and every
// canvas, pixel for pixel.
struct View {
  QStringList texts;
  std::vector<bool> states;
  std::vector<int> numbers;
  std::vector<std::vector<std::uint32_t>> canvases;
  // Compares the members one after another, so a field added here is compared without further
  // work, but it tells windows apart only once ViewOf fills it.
  bool operator==(const View&) const = default;
};

View ViewOf(const Form1& form) {
  View v;
  v.texts = {form.Label1->text(),   form.Command1->text(),     form.Command2->text(),
             form.Command3->text(), form.Combo1->currentText(), form.Combo2->currentText()};
  // The scroll bar's visibility is asked relative to the client widget, so the answer is about the
  // bar itself and does not change when the whole window is hidden.
  v.states = {form.Command1->isEnabled(),          form.Command2->isEnabled(),
              form.Command3->isEnabled(),          form.HScroll1->isEnabled(),
              form.mnuStuff->menuAction()->isEnabled(), form.VScroll2->isVisibleTo(form.client),
              form.session.rom().isOpen()};
  v.numbers = {form.HScroll1->value(), form.VScroll1->value(), form.VScroll2->value(),
               form.PicEditing->width(), form.PicEditing->height(), form.session.level().RowWidth};
  // The pixels come from the session's surfaces, not from grabbed widgets, so focus marks and the
  // widget style cannot make two windows differ.
  const Canvases& c = form.session.canvases();
  for (const Surface* s : {&c.PicEditing, &c.PicTileBox, &c.PicTile, &c.PicSprite, &c.PicTiles,
                           &c.PicSprites}) {
    v.canvases.push_back(PixelsOf(*s));
  }
  return v;
}

// GoogleTest finds this by its name when a comparison of views fails; without it the failure would
// dump the object's raw bytes. States, numbers and pixels are not printed, so two views that
// differ only there read alike in the message.
void PrintTo(const View& v, std::ostream* os) {
  *os << '"' << v.texts.join("\" \"").toStdString() << "\" and " << v.canvases.size()
      << " canvases";
}

std::string FileUrl(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
}

class OutsideOpenTest : public EditorTest {
 protected:
  void SetUp() override {
    // The base class goes first because it makes the window and its own members; the file is then
    // replaced by the sample image. Nothing is opened here, so each test starts with no image.
    EditorTest::SetUp();
    original = sample::MakeSampleImage();
    file = std::make_unique<TempFile>(original, "sample.nes");
  }

  // What a window of its own shows once "Open Rom..." has chosen `path`.
  static View OpenedThroughTheMenu(const std::string& path) {
    // The window has prompts and a dialog of its own, so what this reference run asks does not
    // land in the fixture's lists, which the tests then expect to be empty.
    ScriptedPrompts prompts;
    Form1 other(prompts);
    other.show();
    ScriptedFileDialog dialog;
    dialog.choose(path);
    other.mnuOpenrom->trigger();
    // Anything the menu action queued has to run before the view is taken, or the view could show
    // a half-finished opening.
    QApplication::processEvents();
    return ViewOf(other);
  }

  // "Open Rom..." on the window under test, answered with Cancel.
  void openRomAndCancel() {
    // The answer has to be in place before the trigger, since the menu action is what asks for it.
    dialog.cancel();
    form->mnuOpenrom->trigger();
    QApplication::processEvents();
  }

  // A point of `w` in the window's own pixels, where the window system puts
  // drag positions.
  QPoint inWindow(const QWidget* w, QPoint at) const { return w->mapTo(form.get(), at); }

  // What the window replied to a drag: whether it would take a drop at that point, and the action
  // it chose from those offered.
  struct Answer {
    bool accepted;
    Qt::DropAction action;
  };

  // A drag entering the window at `at` and moving there, delivered to its
  // QWindow as the window system delivers it, so that the window picks the
  // widget under the point.
  Answer dragOver(QPoint at, const QMimeData& data, Qt::DropActions offered) {
    QWindow* window = form->windowHandle();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    // The reply is read from the move, the last event sent. The drag is still under way on return;
    // the caller follows it with a leave, a drop or a fresh enter.
    return {move.isAccepted(), move.dropAction()};
  }

  // The whole drag: over the window, then dropped where it was accepted or
  // taken away where it was not. True when the drop was taken.
  bool dragAndDrop(QPoint at, const QMimeData& data,
                   Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
    QWindow* window = form->windowHandle();
    if (!dragOver(at, data, offered).accepted) {
      // A refused drag ends with a leave and no drop, as a real one does, so no drag state is
      // carried into the next one.
      QDragLeaveEvent leave;
      QApplication::sendEvent(window, &leave);
      QApplication::processEvents();
      return false;
    }
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    const bool taken = drop.isAccepted();
    // Work the drop put on the event queue is done before the caller looks at the window. The
    // result says only that the drop was taken, not that an image was opened.
    QApplication::processEvents();
    return taken;
  }

  // Takes URL strings, not paths, so that a test can also name a web address or another host. The
  // drag events keep only a pointer to the data, so the caller must hold the result until the drag
  // is over.
  static std::unique_ptr<QMimeData> Files(const std::vector<std::string>& urls) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const std::string& u : urls) list << QUrl(QString::fromStdString(u));
    data->setUrls(list);
    return data;
  }

  QPoint onTheCanvas() const { return inWindow(form->PicEditing, {100, 50}); }

  // The bytes first written to the image file, kept to show that opening and dropping leave the
  // file unchanged.
  Bytes original;
  ScriptedFileDialog dialog;  // cancels whatever it is not told
};

TEST_F(OutsideOpenTest, AnImageOnTheCommandLineOpensAsTheMenuWould) {
  // Taken from a second window on the same path before the window under test does anything, so
  // both views are drawn from the same file.
  const View expected = OpenedThroughTheMenu(file->path());
  // This call only schedules the opening; processEvents below is what carries it out.
  form->openAtStartUp(QString::fromStdString(file->path()));
  EXPECT_FALSE(form->session.rom().isOpen()) << "not before the event loop runs";
  QApplication::processEvents();

  ASSERT_TRUE(form->session.rom().isOpen());
  EXPECT_EQ(form->session.rom().path(), file->path());
  EXPECT_EQ(ViewOf(*form), expected);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(dialog.seen.empty()) << "no dialog is shown";
  ASSERT_EQ(form->fileDialog, &fileDialog) << "the object the window was given";
  EXPECT_EQ(form->fileDialog->FileName(), file->path());
  EXPECT_EQ(form->fileDialog->DialogTitle(), "Open ROM...");
  EXPECT_EQ(file->read(), original) << "opening writes nothing";

  // As after a choice in the dialog: closed, then "Open Rom..." and Cancel
  // opens the same file again.
  form->mnuCloseRom->trigger();
  // The dialog is cancelled, yet the image opens, because the window goes by the file name its
  // dialog object still holds from the start.
  openRomAndCancel();
  ASSERT_EQ(dialog.seen.size(), 1u);
  EXPECT_EQ(dialog.seen[0].request.fileName, file->path()) << "the dialog starts on it";
  EXPECT_EQ(form->session.rom().path(), file->path());
  EXPECT_EQ(ViewOf(*form), expected);
}

TEST_F(OutsideOpenTest, ARelativePathIsTakenFromTheCurrentFolder) {
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(file->directory())));
  form->openAtStartUp("sample.nes");
  QApplication::processEvents();
  // The current folder belongs to the whole process. It stays changed until the queued opening has
  // run, and is put back before the first assertion after that, so a failure there cannot leave
  // later tests in the wrong folder.
  QDir::setCurrent(before);
  ASSERT_TRUE(form->session.rom().isOpen());
  // Both sides are made canonical because the temporary folder may be reached through a symbolic
  // link, in which case two different spellings name the same file.
  EXPECT_EQ(QFileInfo(QString::fromStdString(form->session.rom().path())).canonicalFilePath(),
            QFileInfo(QString::fromStdString(file->path())).canonicalFilePath());
  EXPECT_TRUE(QDir::isAbsolutePath(QString::fromStdString(form->fileDialog->FileName())))
      << "the dialog holds a full path, as it hands one back";
}

// Named from outside the window, an image that cannot be opened says why
// where the user looks, not only on standard error; a No to the header
// question is the user's own choice and says nothing more.
TEST_F(OutsideOpenTest, AnImageThatCannotBeOpenedFromOutsideSaysWhyInAMessageBox) {
  const std::string missing = file->directory() + "/later.nes";
  struct Case {
    const char* name;
    std::string path;
    const char* text;  // the message box's text, or none
  };
  // The missing file comes last on purpose: the checks after the loop expect the dialog to hold
  // the path tried most recently. The folder has no exact text, so only the common part of its
  // message is checked.
  const Case cases[] = {
      {"a folder", file->directory(), nullptr},
      {"missing", missing, "later.nes could not be opened: No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied on each round so that the count of one below belongs to this case alone.
    prompts.messages.clear();
    form->openAtStartUp(QString::fromStdString(c.path));
    QApplication::processEvents();
    EXPECT_FALSE(form->session.rom().isOpen());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "Open ROM...");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Critical);
    if (c.text != nullptr) {
      EXPECT_EQ(prompts.messages[0].text, c.text);
    }
    EXPECT_TRUE(prompts.messages[0].text.contains("could not be opened")) << prompts.messages[0].text.toStdString();
    EXPECT_FALSE(form->Command1->isEnabled());
  }
  ASSERT_EQ(form->fileDialog, &fileDialog) << "the object the window was given";

  EXPECT_EQ(form->fileDialog->FileName(), missing);
  prompts.messages.clear();

  // The dialog kept the path: once the file is there, Open and Cancel open it.
  ASSERT_TRUE(QFile::copy(QString::fromStdString(file->path()), QString::fromStdString(missing)));
  openRomAndCancel();
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(form->session.rom().isOpen());
  EXPECT_EQ(form->session.rom().path(), missing);
  QFile::remove(QString::fromStdString(missing));
}

TEST_F(OutsideOpenTest, ANoToTheHeaderQuestionIsDeclinedNotAFailure) {
  // An image of the right size but all zeros has no header, which is what brings up the question.
  // The No is queued before the call because openRomFile asks while it runs.
  test::TempFile headless(Bytes(kImageSize, 0), "plain.bin");
  prompts.answers.push_back(MsgAnswer::No);
  const Status declined = form->openRomFile(QString::fromStdString(headless.path()));
  ASSERT_FALSE(declined.ok());
  EXPECT_TRUE(declined.error().declined());
  ASSERT_EQ(prompts.messages.size(), 1u) << "the question only";
  EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_FALSE(form->session.rom().isOpen());

  // The contrast to the case above: a file that is not there is a real failure, carries ENOENT and
  // is not marked as declined. A caller needs that difference to know when to show a message.
  const Status failed = form->openRomFile(QString::fromStdString(headless.path() + ".gone"));
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().declined());
  EXPECT_EQ(failed.error().error, ENOENT);
}

TEST_F(OutsideOpenTest, ADroppedFileOpensAsTheMenuWould) {
  const View expected = OpenedThroughTheMenu(file->path());
  const auto data = Files({FileUrl(file->path())});
  // The hover is tried by itself first because dragAndDrop returns only whether the drop was
  // taken, not which action was chosen.
  const Answer answer = dragOver(onTheCanvas(), *data, Qt::CopyAction | Qt::MoveAction);
  EXPECT_TRUE(answer.accepted);
  EXPECT_EQ(answer.action, Qt::CopyAction) << "never a move: the source would delete the file";

  EXPECT_TRUE(dragAndDrop(onTheCanvas(), *data));
  ASSERT_TRUE(form->session.rom().isOpen());
  EXPECT_EQ(form->session.rom().path(), file->path());
  EXPECT_EQ(ViewOf(*form), expected);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(dialog.seen.empty());
  EXPECT_EQ(form->fileDialog->FileName(), file->path());
  EXPECT_EQ(file->read(), original);
}

TEST_F(OutsideOpenTest, AFileDroppedAnywhereOnTheWindowIsTaken) {
  const auto data = Files({FileUrl(file->path())});
  struct Place {
    const char* name;
    QPoint at;
  };
  // The points are spread over widgets of different kinds, a disabled one and the menu bar among
  // them, since a drag goes to the widget under the pointer and each of these has to let the
  // window answer.
  const Place places[] = {
      {"level canvas", inWindow(form->PicEditing, {10, 10})},
      {"tile palette", inWindow(form->PicTileBox, {100, 100})},
      {"a disabled button", inWindow(form->Command2, {20, 10})},
      {"a list", inWindow(form->Combo1, {20, 10})},
      {"a check box", inWindow(form->Check2, {30, 5})},
      {"the status line", inWindow(form->Label1, {5, 5})},
      {"the frame around the palette", inWindow(form->Shape2, {2, 2})},
      {"the menu bar", inWindow(form->menuBar(), {200, 5})},
  };
  for (const Place& p : places) {
    EXPECT_TRUE(dragOver(p.at, *data, Qt::CopyAction).accepted) << p.name;
    QDragLeaveEvent leave;
    QApplication::sendEvent(form->windowHandle(), &leave);
  }
  EXPECT_FALSE(form->session.rom().isOpen()) << "a drag alone opens nothing";
}

TEST_F(OutsideOpenTest, DragsThatAreNotOneLocalFileAreRefusedQuietly) {
  // A real second image, so that the case with two files is refused for their number and not
  // because one is missing.
  TempFile second(original, "second.nes");
  QTemporaryDir folder;
  const std::string one = FileUrl(file->path());
  struct Case {
    const char* what;
    // A function and not the data itself, because QMimeData cannot be copied and the refused cases
    // need it twice, once for each loop. The lambdas refer to the locals above, which outlive the
    // array.
    std::function<std::unique_ptr<QMimeData>()> data;
    Qt::DropActions offered;
    bool accepted;
    Qt::DropAction action;
  };
  // Copy is the answer when copy and move are both offered, and link when only link is; move alone
  // is refused. The host localhost counts as this machine, while another host, a folder, or more
  // than one file is refused.
  const Case cases[] = {
      {"one file, copy or move", [&] { return Files({one}); }, Qt::CopyAction | Qt::MoveAction,
       true, Qt::CopyAction},
      {"one file, link only", [&] { return Files({one}); }, Qt::LinkAction, true,
       Qt::LinkAction},
      {"one file on this machine by name",
       [&] { return Files({"file://localhost" + file->path()}); }, Qt::CopyAction, true,
       Qt::CopyAction},
      {"one file, move only", [&] { return Files({one}); }, Qt::MoveAction, false,
       Qt::IgnoreAction},
      {"two files", [&] { return Files({one, FileUrl(second.path())}); }, Qt::CopyAction, false,
       Qt::IgnoreAction},
      {"a web address", [&] { return Files({"https://example.org/sample.nes"}); },
       Qt::CopyAction, false, Qt::IgnoreAction},
      {"a file on another machine",
       [&] { return Files({"file://elsewhere.invalid" + file->path()}); }, Qt::CopyAction, false,
       Qt::IgnoreAction},
      {"a folder", [&] { return Files({FileUrl(folder.path().toStdString())}); },
       Qt::CopyAction, false, Qt::IgnoreAction},
      {"a path as text",
       [&] {
         auto d = std::make_unique<QMimeData>();
         // The text names a real image, but the data carries no URL list, and a path given only as
         // text is not taken as a file.
         d->setText(QString::fromStdString(file->path()));
         return d;
       },
       Qt::CopyAction, false, Qt::IgnoreAction},
      {"nothing at all", [] { return std::make_unique<QMimeData>(); }, Qt::CopyAction, false,
       Qt::IgnoreAction},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<QMimeData> data = c.data();
    const Answer answer = dragOver(onTheCanvas(), *data, c.offered);
    EXPECT_EQ(answer.accepted, c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(answer.action, c.action) << c.what;
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(form->windowHandle(), &leave);
  }

  // A refused drop changes nothing and says nothing.
  for (const Case& c : cases) {
    // The accepted cases are skipped because dropping one would open the image, and the checks
    // below need a window that has opened nothing.
    if (c.accepted) continue;
    EXPECT_FALSE(dragAndDrop(onTheCanvas(), *c.data(), c.offered)) << c.what;
  }
  EXPECT_FALSE(form->session.rom().isOpen());
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(fileDialog.FileName(), "") << "the dialog object is not even titled";
  EXPECT_EQ(fileDialog.DialogTitle(), "");
  EXPECT_EQ(form->Label1->text(), "Label1");
}

TEST_F(OutsideOpenTest, AFileOnThisMachineByNameOpensItsPath) {
  const auto data = Files({"file://localhost" + file->path()});
  EXPECT_TRUE(dragAndDrop(onTheCanvas(), *data));
  EXPECT_EQ(form->session.rom().path(), file->path());
}

TEST_F(OutsideOpenTest, ADropWithAnImageOpenGivesTheMenusMessage) {
  ASSERT_TRUE(form->openRomFile(QString::fromStdString(file->path())).ok());
  // Moves away from the level shown on opening, so that a drop which reloaded or reset the window
  // would show up when the views are compared.
  form->HScroll1->setValue(4);
  const View before = ViewOf(*form);
  // Same length but with the bytes reversed, so the canvases would be expected to change if this
  // file took the open one's place.
  TempFile other(Bytes(original.rbegin(), original.rend()), "other.nes");

  // The drop is taken even though nothing is opened; the refusal comes afterwards as a message.
  // The temporary data lives to the end of the full expression, so it outlasts the drag.
  EXPECT_TRUE(dragAndDrop(onTheCanvas(), *Files({FileUrl(other.path())})));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "You already have a rom open.");
  EXPECT_EQ(prompts.messages[0].title, "Error");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
  EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);
  EXPECT_EQ(form->session.rom().path(), file->path()) << "the open image stays";
  EXPECT_EQ(ViewOf(*form), before);

  // As a choice in the dialog would have, the dialog holds the dropped file:
  // after "Close Rom", Open and Cancel open it.
  EXPECT_EQ(form->fileDialog->FileName(), other.path());
  form->mnuCloseRom->trigger();
  openRomAndCancel();
  EXPECT_EQ(form->session.rom().path(), other.path());
  EXPECT_EQ(file->read(), original);
}

TEST_F(OutsideOpenTest, ADroppedFileThatCannotBeOpenedSaysWhyAsTheCommandLineDoes) {
  const std::string gone = file->directory() + "/gone.nes";
  // A missing file is accepted while dragging, unlike a folder, and the error appears only after
  // the drop. That way the user is told why nothing opened.
  EXPECT_TRUE(dragAndDrop(onTheCanvas(), *Files({FileUrl(gone)})));
  EXPECT_FALSE(form->session.rom().isOpen());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "gone.nes could not be opened: No such file or directory.");
  EXPECT_FALSE(form->Command1->isEnabled());
  EXPECT_EQ(form->fileDialog->FileName(), gone);
}

// --- The program itself, started as a shell starts it. ----------------------

struct ProgramRun {
  // Stays -1 when the program did not end in time or crashed, a value that none of the expected
  // exit codes uses.
  int exitCode = -1;
  QString out, err;
};

// Runs the real program. Without `display` there is none at all: no X or
// Wayland display and no platform named.
ProgramRun RunEditor(const QStringList& arguments, bool display) {
  QTemporaryDir runtime;
  // Qt warns on standard error when the runtime folder can be reached by other users, and the
  // tests compare standard error with an empty text, so only the owner gets access.
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  if (display) env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(TRINKET_EDITOR_PATH, arguments);
  ProgramRun run;
  if (!process.waitForFinished(60000)) {
    // A program still running after a minute is killed and then waited for, so that the QProcess
    // is not destroyed with a live child.
    process.kill();
    process.waitForFinished();
    run.err = "did not end";
    return run;
  }
  // After a crash exitCode() means nothing, so it is replaced by -1 and cannot pass for a normal
  // result.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

TEST(EditorCommandLine, HelpVersionAndMistakes) {
  // The dot does not match a line break here, hence (.|\n)* to cross lines. The \S* lets the usage
  // line show the program with a folder in front.
  const QString help = "^Usage: \\S*trinket \\[options\\] \\[IMAGE\\]\\n(.|\\n)*--version(.|\\n)*IMAGE ";
  const QString version = "^trinket [0-9]+\\.[0-9]+\\.[0-9]+\\n$";
  struct Case {
    QStringList arguments;
    bool display;
    int exitCode;
    QString out, err;  // patterns the whole of stdout and stderr must match
  };
  // No case has a display, so help, version and usage errors must all be dealt with before a
  // window system is needed; even naming xcb with --version must end with 0. Usage errors end with
  // 2 and print nothing on standard output. Help wins over an image given beside it.
  const Case cases[] = {
      {{"--help"}, false, 0, help, "^$"},
      {{"-h"}, false, 0, help, "^$"},
      {{"some.nes", "--help"}, false, 0, help, "^$"},
      {{"--version"}, false, 0, version, "^$"},
      {{"-v"}, false, 0, version, "^$"},
      {{"-platform", "xcb", "--version"}, false, 0, version, "^$"},
      {{"one.nes", "two.nes"}, false, 2, "^$",
       "^trinket: give one image at most; one is open at a time\\nRun 'trinket --help' for "
       "usage\\.\\n$"},
      {{"--bogus"}, false, 2, "^$",
       "^trinket: Unknown option 'bogus'\\.\\nRun 'trinket --help' for usage\\.\\n$"},
      // Qt's own options and their values are no mistake and no image.
      {{"-platform", "offscreen", "-style", "fusion", "--bogus"}, false, 2, "^$",
       "^trinket: Unknown option 'bogus'\\.\\nRun 'trinket --help' for usage\\.\\n$"},
      {{"-reverse", "-platform", "offscreen", "one.nes", "two.nes"}, false, 2, "^$",
       "^trinket: give one image at most"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunEditor(c.arguments, c.display);
    const std::string name = c.arguments.join(' ').toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << name << "\n" << run.err.toStdString();
    EXPECT_TRUE(QRegularExpression(c.out).match(run.out).hasMatch())
        << name << " printed:\n" << run.out.toStdString();
    EXPECT_TRUE(QRegularExpression(c.err).match(run.err).hasMatch())
        << name << " said:\n" << run.err.toStdString();
  }
}

TEST(EditorCommandLine, AnImageThatCannotBeOpenedIsNamedOnStderrAndTheWindowStays) {
  QTemporaryDir folder;
  const QString missing = folder.filePath("missing.nes");
  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // RunEditor does not fit here, as it waits for the program to end and this one is meant to keep
  // running. It also needs a platform, since its window has to open.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(TRINKET_EDITOR_PATH, {missing});
  ASSERT_TRUE(process.waitForStarted());
  // Standard error gives the full path, whereas the message box names just the file.
  const QString expected = "trinket: " + missing + " was not opened: No such file or directory\n";
  QString err;
  // Waits up to 300 times 100 ms, about 30 seconds, and stops as soon as the line is there. The
  // output is gathered over the rounds because it may arrive in pieces, and searched rather than
  // compared because other lines may surround it.
  for (int i = 0; i < 300 && !err.contains(expected); ++i) {
    process.waitForReadyRead(100);
    err += QString::fromLocal8Bit(process.readAllStandardError());
  }
  EXPECT_TRUE(err.contains(expected)) << err.toStdString();
  EXPECT_EQ(process.state(), QProcess::Running) << "the window stays up with no image";
  // The window would stay open for good, so the program is ended here and waited for before the
  // QProcess goes out of scope.
  process.kill();
  process.waitForFinished();
}

}  // namespace
}  // namespace trinket
