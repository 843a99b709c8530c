// The editor beside the tool, as a user has them: the window open on an
// image while trinket-cli imports a map, art or a whole project tree into
// it, builds a new image over it, or cp copies one onto it, and the file
// deleted. With nothing unsaved the window shows what the file now holds at
// once; with unsaved edits it asks; a save never goes into a file that is
// no longer the path's, nor over a change without a question, and the save
// and an import never mix their bytes.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "editor/disk_watch.h"
#include "gui_support/editor_fixture.h"
#include "sample_image.h"
#include "support/run_program.h"

namespace trinket {
namespace {

using test::Bytes;
using test::EditorTest;
using test::ImageBuilder;
using test::LevelBytes;
using test::LevelIn;
using test::RunCli;
using test::RunProgram;
using test::RunResult;
using test::TempFile;
namespace fs = std::filesystem;

// The sample with another level 1 (the sample's level 5) and another
// picture for a pattern that level 1's first cell shows.
Bytes ChangedImage(const Bytes& sample) {
  Bytes changed = sample;
  for (int i = 0; i < test::kSlotBytes; ++i) changed[test::SlotOffset(0, i)] = sample[test::SlotOffset(4, i)];
  const std::uint8_t tile = changed[TileMapOffset(0)];
  const std::uint8_t pattern = changed[MetatileOffset(tile)];
  changed[BackgroundPatternOffset(pattern) + 3] ^= 0xFF;
  return changed;
}

class DiskChange : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    sample = sample::MakeSampleImage();
    changed = ChangedImage(sample);
    // What the tool reads from: the changed image and what it exports.
    source = std::make_unique<TempFile>(changed, "changed.nes");
    cli({"export", source->path(), "--level", "1", "-o", at("map.tmx")});
    cli({"graphics", "export", source->path(), "-o", at("art")});
    cli({"export", source->path(), "--level", "all", "-o", at("tree")});
    openImage(sample);
    ASSERT_EQ(form->session.loadedSlot(), 0);
  }
  std::string at(const std::string& name) const { return source->directory() + "/" + name; }
  static void cli(const std::vector<std::string>& args) {
    const RunResult r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
  }
  // Waits for the window to take in what changed.
  bool statusBecomes(const QString& text) {
    return QTest::qWaitFor([&] { return form->Label1->text() == text; }, 10000);
  }
  // Pixels where the level canvas differs from what `render` draws of the
  // file now.
  int canvasAgainstRender() {
    const std::string out = at("level.png");
    const RunResult r = RunCli({"render", file->path(), "--level", "1", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return differingPixels(QImage(QString::fromStdString(out)), form->session.canvases().PicEditing);
  }
  LevelBytes levelInMemory() const {
    return LevelBytes{form->session.level().LevelTiles, form->session.level().LevelObjects};
  }
  void paintACell() {
    pickTile(0x3D);
    clickCell(Qt::LeftButton, 2, 1);
    ASSERT_TRUE(form->session.hasUnsavedEdits());
  }

  Bytes sample, changed;
  std::unique_ptr<TempFile> source;
};

TEST_F(DiskChange, WithNothingUnsavedTheWindowShowsWhatTheToolWrote) {
  struct Case {
    const char* what;
    std::vector<std::string> command;  // IMAGE stands for the open image
    QString status;
  };
  const Case cases[] = {
      {"a map imported", {"trinket-cli", "import", "IMAGE", "--level", "1", "MAP"},
       "image.nes changed on disk: level 1 reloaded"},
      {"art imported", {"trinket-cli", "graphics", "import", "IMAGE", "ART"},
       "image.nes changed on disk: the graphics reloaded"},
      {"a project tree imported", {"trinket-cli", "import", "IMAGE", "TREE"},
       "image.nes changed on disk: level 1 and the graphics reloaded"},
      {"an image copied onto it", {"cp", "CHANGED", "IMAGE"},
       "image.nes changed on disk: level 1 and the graphics reloaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->mnuCloseRom->trigger();
    openImage(sample);
    ASSERT_GT(canvasAgainstRender(), -1);
    std::vector<std::string> args;
    for (const std::string& a : std::vector<std::string>(c.command.begin() + 1, c.command.end())) {
      args.push_back(a == "IMAGE" ? file->path() : a == "MAP" ? at("map.tmx") : a == "ART" ? at("art")
                     : a == "TREE" ? at("tree") : a == "CHANGED" ? source->path() : a);
    }
    const RunResult r = c.command[0] == std::string("cp") ? RunProgram("/bin/cp", args) : RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(statusBecomes(c.status)) << form->Label1->text().toStdString();
    EXPECT_EQ(canvasAgainstRender(), 0) << "the canvas is what render draws of the new bytes";
    EXPECT_FALSE(form->session.hasUnsavedEdits());
    EXPECT_TRUE(prompts.messages.empty());
  }
}

TEST_F(DiskChange, WithUnsavedEditsTheWindowAsksAndKeepsThemOnNo) {
  paintACell();
  const LevelBytes edited = levelInMemory();
  cli({"import", file->path(), "--level", "1", at("map.tmx")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.messages.empty(); }, 10000));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "Another program changed level 1 in image.nes.\n\nReload level 1? Your edits stay on the undo "
            "history. No keeps editing; a save then asks before it writes over the level on disk.");
  EXPECT_EQ(prompts.messages[0].title, "Changed on disk");
  EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_TRUE(statusBecomes("image.nes changed on disk: level 1 kept as it is here"));
  EXPECT_TRUE(levelInMemory() == edited);
  EXPECT_TRUE(form->session.hasUnsavedEdits());
  EXPECT_TRUE(cellShowsTile(2, 1, 0x3D));

  // Asked once: the next change (new art) is shown without asking again
  // about the level.
  cli({"graphics", "import", file->path(), at("art")});
  EXPECT_TRUE(statusBecomes("image.nes changed on disk: the graphics reloaded; level 1 kept as it is here"))
      << form->Label1->text().toStdString();
  EXPECT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(levelInMemory() == edited);
  const Bytes imported = fileNow();

  // The save says what it would write over; No writes nothing.
  prompts.messages.clear();
  clickButton(form->Command3);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "Another program changed level 1 in image.nes since Trinket last loaded or saved it.\n\n"
            "Save over those changes? No saves nothing; your edits stay here.");
  EXPECT_EQ(form->Label1->text(), "Not saved: level 1 changed on disk");
  EXPECT_EQ(fileNow(), imported);
  prompts.answers = {MsgAnswer::Yes};
  clickButton(form->Command3);
  EXPECT_EQ(form->Label1->text(), "Saved!");
  EXPECT_TRUE(LevelIn(fileNow(), 0) == edited);
}

TEST_F(DiskChange, WithUnsavedEditsYesReloadsTheLevelAndUndoGivesTheEditsBack) {
  paintACell();
  const LevelBytes edited = levelInMemory();
  prompts.answers = {MsgAnswer::Yes};
  cli({"import", file->path(), at("tree")});
  EXPECT_TRUE(statusBecomes("image.nes changed on disk: level 1 and the graphics reloaded"))
      << form->Label1->text().toStdString();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.startsWith("Another program changed level 1 and the graphics in image.nes."));
  EXPECT_TRUE(levelInMemory() == LevelIn(changed, 0));
  EXPECT_EQ(canvasAgainstRender(), 0);
  EXPECT_FALSE(form->session.hasUnsavedEdits());

  form->mnuUndo->trigger();
  EXPECT_TRUE(levelInMemory() == edited);
  EXPECT_TRUE(form->session.hasUnsavedEdits());
  EXPECT_TRUE(cellShowsTile(2, 1, 0x3D));
  form->mnuRedo->trigger();
  EXPECT_TRUE(levelInMemory() == LevelIn(changed, 0));
}

// Nothing changes under an open question or dialog: the window looks once
// it is closed.
TEST_F(DiskChange, AChangeWaitsForAnOpenDialogToClose) {
  QDialog dialog(form.get());
  dialog.setModal(true);
  dialog.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
  const QString before = form->Label1->text();
  cli({"import", file->path(), "--level", "1", at("map.tmx")});
  QTest::qWait(4 * DiskWatch::kSettleMs);
  EXPECT_EQ(form->Label1->text(), before);
  EXPECT_TRUE(levelInMemory() == LevelIn(sample, 0));
  dialog.close();
  EXPECT_TRUE(statusBecomes("image.nes changed on disk: level 1 reloaded"));
  EXPECT_TRUE(levelInMemory() == LevelIn(changed, 0));
}

// New art loses no edit: it is shown under the level in memory, unasked.
TEST_F(DiskChange, NewArtIsShownUnderUnsavedEditsWithoutAQuestion) {
  paintACell();
  const LevelBytes edited = levelInMemory();
  cli({"graphics", "import", file->path(), at("art")});
  EXPECT_TRUE(statusBecomes("image.nes changed on disk: the graphics reloaded"));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(levelInMemory() == edited);
  EXPECT_TRUE(form->session.hasUnsavedEdits());
  EXPECT_TRUE(cellShowsTile(2, 1, 0x3D));
  // The cells that were not painted show the new art, as render draws it.
  Bytes expected = changed;
  for (int i = 0; i < test::kSlotBytes; ++i) expected[test::SlotOffset(0, i)] = edited.at(i);
  TempFile drawn(expected);
  const std::string out = at("edited.png");
  ASSERT_EQ(RunCli({"render", drawn.path(), "--level", "1", "-o", out}).exitCode, 0);
  EXPECT_EQ(differingPixels(QImage(QString::fromStdString(out)), form->session.canvases().PicEditing), 0);
}

// With nothing unsaved, a new image renamed over the open one is opened in
// its place and shown; saves go into it, never into the old file.
TEST_F(DiskChange, AReplacementWithNothingUnsavedIsOpenedAndShown) {
  const std::string old = at("old-inode.nes");
  fs::create_hard_link(file->path(), old);  // the file the window has open, by a second name
  cli({"build", at("tree"), "--base", source->path(), "-o", file->path(), "--force"});
  EXPECT_TRUE(statusBecomes("image.nes was replaced by another file, now open: level 1 and the graphics reloaded"))
      << form->Label1->text().toStdString();
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(canvasAgainstRender(), 0);
  EXPECT_TRUE(levelInMemory() == LevelIn(changed, 0));
  paintACell();
  clickButton(form->Command3);
  EXPECT_EQ(form->Label1->text(), "Saved!");
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(LevelIn(fileNow(), 0) == levelInMemory());
  EXPECT_EQ(test::ReadWholeFile(old), sample);
}

TEST_F(DiskChange, ASaveIntoAReplacedFileAsksAndNeverWritesTheOldOne) {
  const std::string old = at("old-inode.nes");
  fs::create_hard_link(file->path(), old);  // the file the window has open, by a second name
  paintACell();
  cli({"build", at("tree"), "--base", source->path(), "-o", file->path(), "--force"});
  const Bytes built = fileNow();
  ASSERT_TRUE(built == changed);
  EXPECT_TRUE(statusBecomes("image.nes was replaced by another file: a save asks before it writes there"))
      << form->Label1->text().toStdString();

  // No: nothing saved anywhere.
  clickButton(form->Command3);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "image.nes is no longer the file Trinket opened: another program replaced it.\n\nOpen the file "
            "now at that path and save level 1 into it? No saves nothing; your edits stay here.");
  EXPECT_EQ(form->Label1->text(), "Not saved: image.nes was replaced by another file");
  EXPECT_EQ(fileNow(), built);
  EXPECT_EQ(test::ReadWholeFile(old), sample);

  // Yes: the level goes into the file the path names, and only there; its
  // level 1 is not the one loaded from the old file, and the save says so.
  const LevelBytes edited = levelInMemory();
  prompts.messages.clear();
  prompts.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
  clickButton(form->Command3);
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_TRUE(prompts.messages[1].text.startsWith("Another program changed level 1 in image.nes"));
  EXPECT_EQ(form->Label1->text(), "Saved!");
  EXPECT_TRUE(LevelIn(fileNow(), 0) == edited);
  Bytes expected = built;
  for (int i = 0; i < test::kSlotBytes; ++i) expected[test::SlotOffset(0, i)] = edited.at(i);
  EXPECT_EQ(fileNow(), expected) << "no other byte of the new file changed";
  EXPECT_EQ(test::ReadWholeFile(old), sample) << "the old file is never written again";
  EXPECT_TRUE(form->session.history().canUndo()) << "the edits stay undoable";

  // Deleted: the save refuses, and makes no file.
  fs::remove(file->path());
  EXPECT_TRUE(statusBecomes("image.nes was deleted: a save will not make it again"));
  prompts.messages.clear();
  clickButton(form->Command3);
  EXPECT_EQ(form->Label1->text(), "Not saved: image.nes no longer exists");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "Save failed");
  EXPECT_FALSE(fs::exists(file->path()));
}

// A file renamed over the image that is no image: the save refuses, and
// the window lets go of the file that is no longer the path's.
TEST_F(DiskChange, AReplacementThatIsNoImageIsNotSavedInto) {
  paintACell();
  const LevelBytes edited = levelInMemory();
  const std::string notes = at("notes.txt");
  { std::ofstream(notes) << "shopping list\n"; }
  fs::rename(notes, file->path());
  EXPECT_TRUE(statusBecomes("image.nes was replaced by another file: a save asks before it writes there"));
  prompts.answers = {MsgAnswer::Yes};
  clickButton(form->Command3);
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1].text,
            "The file now at image.nes has no iNES header: it may not be a ROM image.\n\nLevel 1 was not saved.");
  EXPECT_EQ(form->Label1->text(), "Not saved: image.nes was replaced by another file");
  EXPECT_EQ(test::ReadWholeFile(file->path()), (Bytes{'s', 'h', 'o', 'p', 'p', 'i', 'n', 'g', ' ', 'l', 'i', 's', 't', '\n'}));
  EXPECT_FALSE(form->session.rom().isOpen());
  EXPECT_FALSE(form->Command3->isEnabled());
  EXPECT_TRUE(levelInMemory() == edited) << "the edits stay in the window";
}

// Prompts that let another program act while the input box is open.
class PromptsWithAHook : public test::ScriptedPrompts {
 public:
  std::function<void()> whileAsking;
  QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override {
    if (whileAsking) whileAsking();
    return ScriptedPrompts::InputBox(prompt, title, defaultAnswer);
  }
};

TEST(DiskChangeStartingLevel, AStartingLevelChangedOrAFileReplacedWhileAskedIsNotWritten) {
  struct Case {
    const char* what;
    void (*meanwhile)(const TempFile& file);
    QString message;
    std::uint8_t byte;  // in the file at the path afterwards
  };
  const Case cases[] = {
      {"the byte changed",
       [](const TempFile& file) {
         RomImage other;
         ASSERT_TRUE(other.OpenRomImage(file.path()).ok());
         ASSERT_TRUE(other.WriteRomByte(kStartLevelOffset, 9).ok());
       },
       "The starting level was not changed: another program changed it to 9 while the question was open. "
       "Choose Starting Level again to change it.",
       9},
      {"the file replaced",
       [](const TempFile& file) {
         TempFile other(ImageBuilder(kImageSize, 3).startLevel(2).bytes(), "other.nes");
         fs::copy_file(other.path(), file.directory() + "/new.nes");
         fs::rename(file.directory() + "/new.nes", file.path());
       },
       "The starting level was not changed: image.nes is no longer the file Trinket opened (another "
       "program replaced or deleted it).",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PromptsWithAHook prompts;
    Form1 form(prompts);
    TempFile file(ImageBuilder(kImageSize, 8).startLevel(4).bytes());
    ASSERT_TRUE(form.session.openImage(file.path()).ok());
    form.RomLoaded();
    prompts.whileAsking = [&] { c.meanwhile(file); };
    prompts.inputs = {"12"};
    form.mnuStartingLevel->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, c.message);
    EXPECT_EQ(file.read()[kStartLevelOffset], c.byte);
  }
}

// The editor saving level 1 while the tool imports another map into it,
// both at once: the slot holds one of the two whole, never a mix.
TEST_F(DiskChange, ASaveRacingAnImportNeverMixesTheirBytes) {
  paintACell();
  const LevelBytes ours = levelInMemory();
  const LevelBytes theirs = LevelIn(changed, 0);
  ASSERT_FALSE(ours == theirs);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    prompts.answers = {MsgAnswer::Yes};  // close without saving
    form->mnuCloseRom->trigger();
    ASSERT_FALSE(form->session.rom().isOpen());
    openImage(sample);
    paintACell();
    prompts.answers = {MsgAnswer::Yes, MsgAnswer::Yes};  // overwrite a change the import made first
    RunResult imported;
    std::thread tool([&] { imported = RunCli({"import", file->path(), "--level", "1", at("map.tmx"), "--wait"}); });
    // Now before the tool, now while it writes, now after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(8 * (round % 10)));
    clickButton(form->Command3);
    tool.join();
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(form->Label1->text(), "Saved!");
    const LevelBytes slot = LevelIn(fileNow(), 0);
    EXPECT_TRUE(slot == ours || slot == theirs) << "one level whole";
  }
}

}  // namespace
}  // namespace trinket
