// The editor as one of two writers of an image: it holds the image's writer
// lock while the image is open, so an import meanwhile is refused and the
// editor's saves and the import never interleave; an editor that finds the
// lock taken saves nothing. And the question before a file without an iNES
// header is opened as the game's image.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "gui_support/editor_fixture.h"
#include "rom/rom_image.h"
#include "sample_image.h"
#include "support/run_program.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::RunCli;
using test::RunResult;
using test::TempFile;

class EditorWriterTest : public EditorTest {
 protected:
  void openThroughTheMenu(const Bytes& image) {
    file = std::make_unique<TempFile>(image);
    form->openRomFile(QString::fromStdString(file->path()));
    QApplication::processEvents();
  }
  std::string mapPath() const { return file->directory() + "/level.tmx"; }
};

TEST_F(EditorWriterTest, AnImportIsRefusedWhileTheEditorHasTheImageOpen) {
  const Bytes sample = sample::MakeSampleImage();
  openThroughTheMenu(sample);
  ASSERT_TRUE(form->session.rom().isOpen());
  ASSERT_FALSE(form->session.rom().isReadOnly());
  ASSERT_EQ(RunCli({"export", file->path(), "--level", "5", "-o", mapPath()}).exitCode, 0) << "reading needs no lock";

  const RunResult refused = RunCli({"import", file->path(), "--level", "1", mapPath()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("safety_tests (process " + std::to_string(::getpid()) + ") is writing to it"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(fileNow(), sample);

  form->Command3->click();
  EXPECT_EQ(form->Label1->text(), "Saved!") << "the editor itself still saves";

  form->mnuCloseRom->trigger();
  const RunResult imported = RunCli({"import", file->path(), "--level", "1", mapPath()});
  EXPECT_EQ(imported.exitCode, 0) << "closing the image lets the lock go: " << imported.err;
  EXPECT_TRUE(test::LevelIn(fileNow(), 0) == test::LevelIn(sample, 4));
}

TEST_F(EditorWriterTest, AnEditorThatFindsAnotherWriterSavesNothing) {
  const Bytes sample = sample::MakeSampleImage();
  file = std::make_unique<TempFile>(sample);
  RomImage other;
  ASSERT_TRUE(other.OpenRomImage(file->path()).ok());
  form->openRomFile(QString::fromStdString(file->path()));
  QApplication::processEvents();
  ASSERT_TRUE(form->session.rom().isOpen()) << "it opens for viewing";
  EXPECT_TRUE(form->session.rom().lockedElsewhere());

  form->Command3->click();
  EXPECT_TRUE(form->Label1->text().startsWith("Not saved: "));
  EXPECT_TRUE(form->Label1->text().contains("is writing to the file")) << form->Label1->text().toStdString();
  EXPECT_EQ(fileNow(), sample);
}

TEST_F(EditorWriterTest, AFileWithoutAnInesHeaderOpensOnlyWhenTheUserSaysYes) {
  Bytes notes = sample::MakeSampleImage();
  notes[0] = 'h';
  notes[1] = 'i';
  const QString question = "image.nes has no iNES header: it may not be a ROM image. Open it anyway?";
  for (const MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
    SCOPED_TRACE(answer == MsgAnswer::Yes ? "Yes" : "No");
    form->mnuCloseRom->trigger();
    prompts.messages.clear();
    prompts.answers = {answer};
    openThroughTheMenu(notes);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, question);
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(form->session.rom().isOpen(), answer == MsgAnswer::Yes);
    EXPECT_EQ(form->Command3->isEnabled(), answer == MsgAnswer::Yes);
    EXPECT_EQ(fileNow(), notes) << "opening writes nothing";
  }

  // An image of the game is opened without a question.
  form->mnuCloseRom->trigger();
  prompts.messages.clear();
  openThroughTheMenu(sample::MakeSampleImage());
  EXPECT_TRUE(form->session.rom().isOpen());
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace trinket
