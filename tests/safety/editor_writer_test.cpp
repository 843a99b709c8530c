// The editor as one of two writers of an image: it takes the image's writer
// lock only while it saves, so the tool writes into an image the editor has
// open, and the two never interleave; a save that finds another writer
// waits a little for it, then saves nothing and says who. And the question
// before a file without an iNES header is opened as the game's image.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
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

TEST_F(EditorWriterTest, TheToolWritesIntoAnImageTheEditorHasOpen) {
  const Bytes sample = sample::MakeSampleImage();
  openThroughTheMenu(sample);
  ASSERT_TRUE(form->session.rom().isOpen());
  ASSERT_FALSE(form->session.rom().isReadOnly());
  ASSERT_EQ(RunCli({"export", file->path(), "--level", "5", "-o", mapPath()}).exitCode, 0);

  const RunResult imported = RunCli({"import", file->path(), "--level", "9", mapPath()});
  EXPECT_EQ(imported.exitCode, 0) << "the editor holds no lock while it only looks: " << imported.err;
  EXPECT_TRUE(test::LevelIn(fileNow(), 8) == test::LevelIn(sample, 4));

  // The editor's own save still goes in, and lets the lock go again.
  form->Command3->click();
  EXPECT_EQ(form->Label1->text(), "Saved!");
  const RunResult again = RunCli({"import", file->path(), "--level", "10", mapPath()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(test::LevelIn(fileNow(), 9) == test::LevelIn(sample, 4));
}

TEST_F(EditorWriterTest, ASaveWaitsABitForAnotherWriterThenRefusesNamingIt) {
  const Bytes sample = sample::MakeSampleImage();
  openThroughTheMenu(sample);
  ASSERT_TRUE(form->session.rom().isOpen());
  pickTile(0x21);
  clickCell(Qt::LeftButton, 3, 2);
  Bytes expected = sample;
  expected[TileMapOffset(0) + 2 * 32 + 3] = 0x21;

  // Another writer holds the lock through the whole wait: nothing is saved,
  // and the message names it.
  auto other = std::make_unique<RomImage>();
  ASSERT_TRUE(other->OpenRomImage(file->path()).ok());
  ASSERT_FALSE(other->lockedElsewhere()) << "the editor holds no lock while it only looks";
  form->Command3->click();
  const std::string holder = "safety_tests (process " + std::to_string(::getpid()) + ") is writing to the file";
  EXPECT_EQ(form->Label1->text().toStdString(), "Not saved: " + holder);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "Save failed");
  EXPECT_EQ(prompts.messages[0].text.toStdString(),
            "Level 1 was not saved: " + holder + ".\n\nThe file has not been changed.");
  EXPECT_EQ(fileNow(), sample);
  EXPECT_TRUE(form->session.hasUnsavedEdits());

  // A writer that is done within the wait: the save goes in after it.
  std::thread done([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.reset();
  });
  form->Command3->click();
  done.join();
  EXPECT_EQ(form->Label1->text(), "Saved!");
  EXPECT_EQ(fileNow(), expected);
  EXPECT_FALSE(form->session.hasUnsavedEdits());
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
