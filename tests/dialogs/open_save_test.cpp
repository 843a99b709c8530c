// OpenSave: its defaults, the stored filter, the record the dialog is shown
// with, and what a choice or a cancel leaves in the properties.
#include "dialogs/open_save.h"

#include <gtest/gtest.h>

#include <string>

#include "gui_support/scripted_file_dialog.h"

namespace trinket {
namespace {

using namespace std::string_literals;
using test::ScriptedFileDialog;

// Every property, to compare an OpenSave before and after a call.
struct Properties {
  // Neighbours of the same type can be swapped without an error, here and in the initialisers
  // below, so the order of the members has to match each list of values.
  std::int16_t FileExt, MaxFileSize, FilterIndex;
  std::int32_t hWnd, Flags;
  std::string InitDir, Filter, FileTitle, FileName, DialogTitle, DefaultExt;
  bool CancelError;
  // Compares every member, so a test that expects no change also notices one in a property it
  // never set.
  bool operator==(const Properties&) const = default;
};

// Fills the members by position, in the order in which Properties declares them.
Properties propertiesOf(const OpenSave& o) {
  return {o.FileExt(),     o.MaxFileSize(), o.FilterIndex(), o.hWnd(),
          o.Flags(),       o.InitDir(),     o.Filter(),      o.FileTitle(),
          o.FileName(),    o.DialogTitle(), o.DefaultExt(),  o.CancelError()};
}

// The filter is already in its stored form here, with NULs in place of bars and two at the end.
TEST(OpenSave, StartsWithTheDefaults) {
  const OpenSave o;
  const Properties expected{0,  260,  1,  0,  0,     "C:\\", "All Files (*.*)\0*.*\0\0"s,
                            "", "",   "", "", false};
  EXPECT_EQ(propertiesOf(o), expected);
}

// Each bar becomes a NUL, then NULs are added until the text ends in two. "All|*.*" gains two,
// "All|*.*|" gains one, and three bars at the end remain three NULs.
TEST(OpenSave, StoresTheFilterEncodedForTheDialog) {
  struct Case {
    std::string text, stored;
  };
  const Case cases[] = {
      {"All Files (*.*)|*.*", "All Files (*.*)\0*.*\0\0"s},
      {"ROM images|*.nes|All Files|*.*", "ROM images\0*.nes\0All Files\0*.*\0\0"s},
      {"All|*.*|", "All\0*.*\0\0"s},        // a trailing bar gains one NUL
      {"All|*.*||", "All\0*.*\0\0"s},       // already ends in two
      {"All|*.*|||", "All\0*.*\0\0\0"s},    // nothing is taken away
      {"", "\0\0"s},
      {"|", "\0\0"s},
      {" All | *.* ", " All \0 *.* \0\0"s},  // spaces stay until a dialog closes
  };
  for (const Case& c : cases) {
    OpenSave o;
    o.Filter(c.text);
    EXPECT_EQ(o.Filter(), c.stored) << c.text;
  }
}

// Nothing is chosen, so the dialog cancels, but it has recorded the record first. The test pins
// each field, including those OpenSave has no property for.
TEST(OpenSave, ShowsTheDialogWithTheRecordOfTheDefaults) {
  ScriptedFileDialog dialog;
  OpenSave o;
  o.ShowOpen();

  ASSERT_EQ(dialog.seen.size(), 1u);
  const ScriptedFileDialog::Seen& s = dialog.seen[0];
  EXPECT_EQ(s.request.kind, FileDialogKind::Open);
  EXPECT_EQ(s.lStructSize, 76);
  EXPECT_EQ(s.hwndOwner, 0);
  EXPECT_EQ(s.hInstance, 0);
  EXPECT_EQ(s.filter, "All Files (*.*)\0*.*\0\0"s);
  EXPECT_TRUE(s.customFilterNull);
  EXPECT_EQ(s.nMaxCustFilter, 0);
  EXPECT_EQ(s.nFilterIndex, 1);
  // One character more than MaxFileSize: 260 + 1, all NUL because FileName is empty.
  EXPECT_EQ(s.fileBuffer, std::string(261, '\0'));
  EXPECT_EQ(s.nMaxFile, 260);
  // The title text followed by 256 spaces; with an empty FileTitle only the spaces are left.
  EXPECT_EQ(s.titleBuffer, std::string(256, ' '));
  EXPECT_EQ(s.nMaxFileTitle, 260);
  EXPECT_EQ(s.initialDir, "C:\\");
  EXPECT_EQ(s.title, "");  // empty, not null
  EXPECT_EQ(s.flags, 0);
  EXPECT_EQ(s.nFileOffset, 0);
  EXPECT_EQ(s.nFileExtension, 0);
  EXPECT_EQ(s.defExt, "");
  EXPECT_EQ(s.lCustData, 0);
  EXPECT_TRUE(s.hookNull);
  EXPECT_EQ(s.templateName, "0");

  const std::vector<FileDialogFilter> filters{{"All Files (*.*)", "*.*"}};
  EXPECT_EQ(s.request.filters, filters);
  // The buffer begins with a NUL, so the name read from it is empty.
  EXPECT_EQ(s.request.fileName, "");
  EXPECT_EQ(s.request.owner, 0);
}

// Gives each property a value other than its default, so that a field filled from the wrong
// property or not at all shows up.
TEST(OpenSave, HandsItsPropertiesToTheDialog) {
  ScriptedFileDialog dialog;
  OpenSave o;
  o.hWnd(0x1234);
  o.MaxFileSize(20);
  o.InitDir("/roms");
  o.Flags(0x1004);
  o.Filter("ROM images|*.nes|All Files|*.*");
  o.FilterIndex(2);
  o.FileTitle("a.nes");
  o.FileName("/roms/a.nes");
  o.DialogTitle("Open ROM...");
  o.DefaultExt("nes");
  o.ShowSave();

  ASSERT_EQ(dialog.seen.size(), 1u);
  const ScriptedFileDialog::Seen& s = dialog.seen[0];
  EXPECT_EQ(s.request.kind, FileDialogKind::Save);
  EXPECT_EQ(s.hwndOwner, 0x1234);
  // MaxFileSize 20 makes a buffer of 21: the eleven characters of the name and ten NULs.
  EXPECT_EQ(s.fileBuffer, "/roms/a.nes"s + std::string(10, '\0'));
  EXPECT_EQ(s.nMaxFile, 20);
  EXPECT_EQ(s.titleBuffer, "a.nes" + std::string(256, ' '));
  // The room announced for the title is fixed and does not follow MaxFileSize.
  EXPECT_EQ(s.nMaxFileTitle, 260);
  EXPECT_EQ(s.initialDir, "/roms");
  EXPECT_EQ(s.title, "Open ROM...");
  EXPECT_EQ(s.flags, 0x1004);
  EXPECT_EQ(s.nFilterIndex, 2);
  EXPECT_EQ(s.defExt, "nes");
  const std::vector<FileDialogFilter> filters{{"ROM images", "*.nes"}, {"All Files", "*.*"}};
  EXPECT_EQ(s.request.filters, filters);
  EXPECT_EQ(s.request.fileName, "/roms/a.nes");
}

// The path, title, filter index, flags and FileExt come from the dialog. InitDir and Filter come
// back trimmed, and the rest keeps what was set. Open and save must behave alike.
TEST(OpenSave, CopiesAChoiceBackIntoTheProperties) {
  for (const bool save : {false, true}) {
    ScriptedFileDialog dialog;
    dialog.choose("/roms/game.nes", 2, 0x0800);
    OpenSave o;
    o.hWnd(7);
    o.MaxFileSize(300);
    o.InitDir("  /roms  ");
    o.Flags(0x1000);
    o.Filter(" ROM images|*.nes|All Files|*.* ");
    o.FileTitle("old.nes");
    o.FileName("/old/old.nes");
    o.DialogTitle("Open ROM...");
    o.DefaultExt("nes");
    // On while a file is chosen, which shows that it has no effect unless the dialog is cancelled.
    o.CancelError(true);
    save ? o.ShowSave() : o.ShowOpen();

    ASSERT_EQ(dialog.seen.size(), 1u);
    EXPECT_EQ(dialog.seen[0].request.kind, save ? FileDialogKind::Save : FileDialogKind::Open);
    // FileExt is 11, the position of "nes" in "/roms/game.nes". The filter loses its leading space
    // but keeps the one after the last "*.*", because the closing NULs stand behind it and it is
    // not at the end of the text.
    const Properties expected{
        11,   300,  2,  7, 0x0800, "/roms", "ROM images\0*.nes\0All Files\0*.* \0\0"s,
        "game.nes", "/roms/game.nes", "Open ROM...", "nes", true};
    EXPECT_EQ(propertiesOf(o), expected) << (save ? "save" : "open");
  }
}

TEST(OpenSave, TrimsThePathAndTitleTheDialogWrote) {
  ScriptedFileDialog dialog;
  // The title taken from this path is "game.nes " with the space still on it, so both properties
  // need trimming.
  dialog.choose(" /roms/game.nes ");
  OpenSave o;
  o.ShowOpen();
  EXPECT_EQ(o.FileName(), "/roms/game.nes");
  EXPECT_EQ(o.FileTitle(), "game.nes");
}

// Cancels once before any choice and twice after one, by open and by save, since the first use has
// no earlier result to keep.
TEST(OpenSave, CancelWithoutCancelErrorChangesNothing) {
  ScriptedFileDialog dialog;
  OpenSave o;
  o.ShowOpen();  // cancelled on the first use
  EXPECT_EQ(o.FileName(), "");

  dialog.choose("/roms/game.nes", 1, 0x4);
  o.ShowOpen();
  // Taken after the choice, so what must survive is the chosen file and its flags, not the
  // defaults.
  const Properties before = propertiesOf(o);
  dialog.cancel();
  o.ShowOpen();
  dialog.cancel();
  o.ShowSave();
  EXPECT_EQ(dialog.seen.size(), 4u);
  EXPECT_EQ(propertiesOf(o), before);
  EXPECT_EQ(o.FileName(), "/roms/game.nes");
}

// A first choice gives the properties values that a cancel could spoil. The error must then leave
// them alone just as a silent cancel does.
TEST(OpenSave, CancelWithCancelErrorRaisesTheCancelError) {
  for (const bool save : {false, true}) {
    ScriptedFileDialog dialog;
    dialog.choose("/roms/game.nes");
    OpenSave o;
    o.ShowOpen();
    o.CancelError(true);
    // Taken after CancelError is set; otherwise the comparison at the end would differ by that
    // property.
    const Properties before = propertiesOf(o);
    dialog.cancel();
    try {
      save ? o.ShowSave() : o.ShowOpen();
      // Reached only if nothing was thrown. Without it a missing exception would pass unnoticed.
      ADD_FAILURE() << "no cancel error";
    } catch (const CancelErrorException& error) {
      EXPECT_EQ(error.Number(), 32755);
      EXPECT_EQ(error.Source(), "Run-time error");
      EXPECT_EQ(error.Description(), "Cancel was selected");
      EXPECT_STREQ(error.what(), "Cancel was selected");
    }
    EXPECT_EQ(propertiesOf(o), before);
  }
}

// Both answers are queued at the start and used in order: the first call gets the file, the second
// the cancel.
TEST(OpenSave, ASecondShowOpenStartsFromThePreviousChoice) {
  ScriptedFileDialog dialog;
  dialog.choose("/roms/game.nes");
  dialog.cancel();
  OpenSave o;
  o.ShowOpen();
  o.ShowOpen();

  ASSERT_EQ(dialog.seen.size(), 2u);
  const ScriptedFileDialog::Seen& second = dialog.seen[1];
  EXPECT_EQ(second.request.fileName, "/roms/game.nes");
  // The 14 characters of the path and 247 NULs, again 261 in all.
  EXPECT_EQ(second.fileBuffer, "/roms/game.nes"s + std::string(261 - 14, '\0'));
  EXPECT_EQ(second.titleBuffer, "game.nes" + std::string(256, ' '));
  EXPECT_EQ(second.nMaxFile, 260);
}

// A chosen name as long as the dialog may write, into the title buffer of an
// empty FileTitle (256 spaces). Run under the address sanitizer this also
// proves the buffer is as large as announced.
TEST(OpenSave, ALongTitleStaysInsideTheTitleBuffer) {
  ScriptedFileDialog dialog;
  const std::string name(300, 'n');
  dialog.choose("/roms/" + name);
  OpenSave o;
  // Makes room for the path of 306 characters, so that only the title is too long.
  o.MaxFileSize(1000);
  o.ShowOpen();
  EXPECT_EQ(o.FileName(), "/roms/" + name);
  EXPECT_EQ(o.FileTitle(), std::string(259, 'n'));  // 260 with its NUL
}

// A FileName longer than MaxFileSize + 1: the buffer keeps it whole, the
// dialog still has only MaxFileSize characters to read and write.
TEST(OpenSave, AFileNameLongerThanTheBufferIsShownCutAndCanBeReplaced) {
  ScriptedFileDialog dialog;
  OpenSave o;
  const std::string longName = "/roms/" + std::string(294, 'x');  // 300
  // 300 characters against the default MaxFileSize of 260. Setting the property does not cut it.
  o.FileName(longName);
  dialog.choose("/roms/game.nes");
  o.ShowOpen();

  ASSERT_EQ(dialog.seen.size(), 1u);
  EXPECT_EQ(dialog.seen[0].nMaxFile, 260);
  // The dialog sees the first 260 characters, without a NUL among them, so the reading has to stop
  // at the announced size.
  EXPECT_EQ(dialog.seen[0].request.fileName, longName.substr(0, 260));
  EXPECT_EQ(o.FileName(), "/roms/game.nes");
}

// A path that is too long counts as a cancel: silent or raised as CancelError says, with all
// properties as they were.
TEST(OpenSave, APathThatDoesNotFitTheBufferIsNoChoice) {
  struct Case {
    std::int16_t maxFileSize;
    std::size_t pathLength;
    bool chosen;
  };
  // The limit includes the NUL, so a size of 20 takes a path of 19 characters and refuses one of
  // 20. Sizes of 0 and -1 leave no room at all.
  const Case cases[] = {
      {20, 19, true},     // fits with its NUL
      {20, 20, false},    // one too long
      {260, 259, true},
      {260, 300, false},
      {0, 1, false},
      {-1, 1, false},
  };
  for (const Case& c : cases) {
    // Each size is tried with and without CancelError, as the two report the failure differently.
    for (const bool cancelError : {false, true}) {
      ScriptedFileDialog dialog;
      std::string path(static_cast<std::size_t>(c.pathLength), 'p');
      path[0] = '/';
      dialog.choose(path);
      OpenSave o;
      o.MaxFileSize(c.maxFileSize);
      o.FileName("/before.nes");
      o.CancelError(cancelError);
      const Properties before = propertiesOf(o);
      bool raised = false;
      try {
        o.ShowOpen();
      } catch (const CancelErrorException&) {
        raised = true;
      }
      const std::string label = std::to_string(c.maxFileSize) + "/" + std::to_string(c.pathLength);
      if (c.chosen) {
        EXPECT_FALSE(raised) << label;
        EXPECT_EQ(o.FileName(), path) << label;
      } else {
        // Raised exactly when CancelError is on, even for the sizes where no dialog was shown.
        EXPECT_EQ(raised, cancelError) << label;
        EXPECT_EQ(propertiesOf(o), before) << label;
      }
      // Without room for a path the dialog is not even shown.
      EXPECT_EQ(dialog.seen.size(), c.maxFileSize >= 1 ? 1u : 0u) << label;
    }
  }
}

}  // namespace
}  // namespace trinket
