// GetOpenFileNameA / GetSaveFileNameA on a raw record: what they refuse, what
// they write back and where they stop; and how the Qt dialog is set up.
#include "platform/common_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gui_support/scripted_file_dialog.h"

namespace trinket {
namespace {

using namespace std::string_literals;
using test::ScriptedFileDialog;

// Fills the buffers of Record, so that a write past the announced room shows as a changed byte. A
// '#' written there would go unnoticed, which is why the paths used in these tests contain none.
constexpr char kGuard = '#';

// A record over buffers with guard bytes past the room it announces.
struct Record {
  // Added to each buffer even when the announced room is zero or negative, so the buffers are
  // never empty and file[0] and title[0] exist.
  static constexpr std::size_t kGuardBytes = 64;
  std::string filter = "All Files (*.*)\0*.*\0\0"s;
  std::vector<char> file, title;
  // Holds raw pointers into filter, file and title above. A copied Record would still point into
  // the one it was copied from, so each test builds its own in place.
  OPENFILENAME ofn;

  // Negative sizes are clamped to 0 for the allocation only; the record announces them as given,
  // so that a test can see how they are treated.
  Record(std::int32_t maxFile, std::int32_t maxTitle)
      : file(static_cast<std::size_t>(std::max(maxFile, 0)) + kGuardBytes, kGuard),
        title(static_cast<std::size_t>(std::max(maxTitle, 0)) + kGuardBytes, kGuard) {
    file[0] = '\0';
    title[0] = '\0';
    ofn.lStructSize = kOpenFileNameSize;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = maxFile;
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = maxTitle;
    ofn.lpstrInitialDir = "C:\\";
    ofn.lpstrTitle = "";
    ofn.lpstrDefExt = "";
    ofn.lpTemplateName = "0";
  }
  std::string fileText() const { return file.data(); }
  std::string titleText() const { return title.data(); }
  // No byte past `room` of `buffer` was touched.
  static bool guarded(const std::vector<char>& buffer, std::int32_t room) {
    // Starts at the first byte past the room: with a room of 10 the title buffer has 74 bytes, and
    // those from index 10 to 73 must still be guards.
    for (std::size_t i = static_cast<std::size_t>(std::max(room, 0)); i < buffer.size(); ++i) {
      if (buffer[i] != kGuard) return false;
    }
    return true;
  }
};

// Checks each field a successful call writes: the path, the title, the two offsets, the filter
// index and the flags.
TEST(CommonDialog, WritesTheChoiceIntoTheRecord) {
  struct Case {
    std::string path;
    // Both count characters from the start of the path, from 0. In "/roms/game.nes" the name
    // begins at 6 and the text after the dot at 11; an extension of 0 means there is none.
    std::uint16_t offset, extension;
    std::string title;
  };
  // "a.b.nes" shows that the last dot counts: the name starts at 6, its dots are at 7 and 9, and
  // the extension is at 10.
  const Case cases[] = {
      {"/roms/game.nes", 6, 11, "game.nes"},
      {"/roms/a.b.nes", 6, 10, "a.b.nes"},
      {"/roms/README", 6, 0, "README"},
      {"/roms.d/README", 8, 0, "README"},  // a dot in a folder is no extension
      {"/roms/game.", 6, 0, "game."},      // nor is a final dot
      {"game.nes", 0, 5, "game.nes"},
  };
  for (const Case& c : cases) {
    ScriptedFileDialog dialog;
    dialog.choose(c.path, 3, 0x20);
    Record r(260, 260);
    // Differs from the 0x20 the dialog answers with, so the check below proves that the flags were
    // replaced and not merged.
    r.ofn.Flags = 0x1000;
    ASSERT_NE(GetOpenFileNameA(&r.ofn), 0) << c.path;
    EXPECT_EQ(r.fileText(), c.path);
    EXPECT_EQ(r.ofn.nFileOffset, c.offset) << c.path;
    EXPECT_EQ(r.ofn.nFileExtension, c.extension) << c.path;
    EXPECT_EQ(r.titleText(), c.title);
    EXPECT_EQ(r.ofn.nFilterIndex, 3);
    EXPECT_EQ(r.ofn.Flags, 0x20);
    EXPECT_TRUE(Record::guarded(r.file, 260));
    EXPECT_TRUE(Record::guarded(r.title, 260));
  }
}

// Here choose gets the path alone, with no flags to report, and the caller's value has to survive
// the call.
TEST(CommonDialog, LeavesFlagsAsTheyWereUnlessTheDialogChangesThem) {
  ScriptedFileDialog dialog;
  dialog.choose("/roms/game.nes");
  Record r(260, 260);
  r.ofn.Flags = 0x1004;
  ASSERT_NE(GetSaveFileNameA(&r.ofn), 0);
  EXPECT_EQ(r.ofn.Flags, 0x1004);
  EXPECT_EQ(dialog.seen.at(0).request.kind, FileDialogKind::Save);
}

TEST(CommonDialog, CutsATitleToTheRoomAnnounced) {
  ScriptedFileDialog dialog;
  // The path of 46 characters fits its own buffer. Only the title is too long, and that shortens
  // it without making the call fail.
  dialog.choose("/roms/" + std::string(40, 't'));
  Record r(260, 10);
  ASSERT_NE(GetOpenFileNameA(&r.ofn), 0);
  // A room of 10 leaves nine characters and the closing NUL.
  EXPECT_EQ(r.titleText(), std::string(9, 't'));
  EXPECT_TRUE(Record::guarded(r.title, 10));
}

// The path is checked against the room before anything is written, so a failed call leaves no
// half-filled record: the old text, title, flags and filter index are all still there.
TEST(CommonDialog, APathThatDoesNotFitLeavesTheRecordAlone) {
  ScriptedFileDialog dialog;
  dialog.choose("/roms/game.nes");  // 14 characters and a NUL
  Record r(14, 260);
  // Seven bytes are the six characters and their NUL. The rest of the buffer stays guard bytes,
  // which the comparison of the whole vector covers too.
  std::memcpy(r.file.data(), "/start", 7);
  r.ofn.Flags = 0x4;
  const std::vector<char> fileBefore = r.file, titleBefore = r.title;
  EXPECT_EQ(GetOpenFileNameA(&r.ofn), 0);
  EXPECT_EQ(r.file, fileBefore);
  EXPECT_EQ(r.title, titleBefore);
  EXPECT_EQ(r.ofn.Flags, 0x4);
  EXPECT_EQ(r.ofn.nFilterIndex, 1);
  EXPECT_EQ(r.ofn.nFileOffset, 0);
  EXPECT_EQ(r.ofn.nFileExtension, 0);
}

// A choice is ready in the scripted dialog, so a call that got as far as asking would succeed and
// leave an entry in seen. An empty seen proves that the record was turned down first.
TEST(CommonDialog, RefusesARecordItCannotUseWithoutAskingTheUser) {
  struct Case {
    const char* what;
    // Makes one field of an otherwise usable record invalid. A plain function pointer is enough
    // since the lambdas capture nothing.
    void (*spoil)(OPENFILENAME&);
  };
  const Case cases[] = {
      {"size 0", [](OPENFILENAME& o) { o.lStructSize = 0; }},
      {"size 88", [](OPENFILENAME& o) { o.lStructSize = 88; }},
      {"no file buffer", [](OPENFILENAME& o) { o.lpstrFile = nullptr; }},
      {"no room", [](OPENFILENAME& o) { o.nMaxFile = 0; }},
      {"negative room", [](OPENFILENAME& o) { o.nMaxFile = -4; }},
  };
  for (const Case& c : cases) {
    ScriptedFileDialog dialog;
    dialog.choose("/roms/game.nes");
    Record r(260, 260);
    c.spoil(r.ofn);
    EXPECT_EQ(GetOpenFileNameA(&r.ofn), 0) << c.what;
    EXPECT_EQ(GetSaveFileNameA(&r.ofn), 0) << c.what;
    EXPECT_TRUE(dialog.seen.empty()) << c.what;
    EXPECT_EQ(r.file[0], '\0') << c.what;
  }
  // A null record is refused like the others, before any field of it is read.
  EXPECT_EQ(GetOpenFileNameA(nullptr), 0);
}

// Nothing is chosen here, so the scripted dialog cancels and the calls return 0. What matters is
// the request it was given.
TEST(CommonDialog, ReadsTheRequestFromTheRecord) {
  struct Case {
    std::string filter;
    std::vector<FileDialogFilter> pairs;
  };
  // The filter is a run of NUL-terminated strings read in pairs, description then pattern, until
  // an empty string is met. The s suffix keeps the NULs inside the literals, which a plain const
  // char* conversion would cut at the first one.
  const Case cases[] = {
      {"All Files (*.*)\0*.*\0\0"s, {{"All Files (*.*)", "*.*"}}},
      {"ROM\0*.nes;*.bin\0All\0*.*\0\0"s, {{"ROM", "*.nes;*.bin"}, {"All", "*.*"}}},
      {"\0\0"s, {}},
      {"\0*.*\0\0"s, {}},             // an empty description ends the list
      {"ROM\0*.nes\0All\0\0"s, {{"ROM", "*.nes"}}},  // so does one without a pattern
  };
  for (const Case& c : cases) {
    ScriptedFileDialog dialog;
    Record r(8, 260);
    r.filter = c.filter;
    // Set again because assigning to the string may have moved its characters, and the pointer
    // from the constructor would then be stale.
    r.ofn.lpstrFilter = r.filter.c_str();
    r.ofn.hwndOwner = 99;
    // Passed on unchanged even where the list has fewer than two pairs; a fitting filter is picked
    // later, when the dialog is configured.
    r.ofn.nFilterIndex = 2;
    r.ofn.lpstrInitialDir = "/roms";
    r.ofn.lpstrTitle = "Open ROM...";
    r.ofn.lpstrDefExt = "nes";
    r.ofn.Flags = 0x800;
    // The 15 bytes go past the announced 8 but stay within the 72 allocated, so reading must stop
    // at the announced size and not at the NUL.
    std::memcpy(r.file.data(), "/roms/game.nes", 15);  // longer than the 8 announced
    EXPECT_EQ(GetOpenFileNameA(&r.ofn), 0);  // cancelled

    ASSERT_EQ(dialog.seen.size(), 1u);
    const FileDialogRequest& q = dialog.seen[0].request;
    EXPECT_EQ(q.kind, FileDialogKind::Open);
    EXPECT_EQ(q.filters, c.pairs);
    EXPECT_EQ(q.owner, 99);
    EXPECT_EQ(q.filterIndex, 2);
    EXPECT_EQ(q.initialDir, "/roms");
    EXPECT_EQ(q.title, "Open ROM...");
    EXPECT_EQ(q.defaultExt, "nes");
    EXPECT_EQ(q.flags, 0x800);
    EXPECT_EQ(q.fileName, "/roms/ga");  // only what the dialog was given
  }
}

TEST(CommonDialog, InstallsAndRestoresBackends) {
  // The call returns the backend that was in place, and nullptr selects the Qt one. The second
  // call returning the same pointer shows that nullptr is not stored as it is.
  FileDialogBackend* const original = SetFileDialogBackend(nullptr);
  EXPECT_EQ(SetFileDialogBackend(nullptr), original);  // the Qt one both times
  {
    // A ScriptedFileDialog installs itself when built and puts back the one before it when
    // destroyed, so nested ones must end in reverse order, as scopes make them do.
    ScriptedFileDialog outer;
    {
      ScriptedFileDialog inner;
      Record r(260, 260);
      GetOpenFileNameA(&r.ofn);
      EXPECT_EQ(inner.seen.size(), 1u);
    }
    Record r(260, 260);
    GetOpenFileNameA(&r.ofn);
    // Still one entry: the call made while inner was alive did not reach outer.
    EXPECT_EQ(outer.seen.size(), 1u);
  }
  EXPECT_EQ(SetFileDialogBackend(nullptr), original);
}

// In a Qt wildcard "*.*" requires a dot and would hide a file such as README, so it is turned into
// "*". Other patterns are kept, split at semicolons and with spaces around them removed.
TEST(QtFileDialogMapping, StarDotStarMeansEveryFile) {
  struct Case {
    std::string pattern;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {"*.*", {"*"}},
      {"*.nes", {"*.nes"}},
      {"*.nes;*.NES", {"*.nes", "*.NES"}},
      {"*.nes; *.*", {"*.nes", "*"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtNamePatterns(c.pattern), c.patterns) << c.pattern;
  }
  const std::string every = QtNamePatterns("*.*").at(0);
  for (const char* name : {"README", "game.nes", ".hidden"}) {
    EXPECT_TRUE(QDir::match(QString::fromStdString(every), name)) << name;
  }
  EXPECT_EQ(QtNameFilter({"All Files (*.*)", "*.*"}), "All Files (*.*) (*)");
  EXPECT_EQ(QtNameFilter({"ROM images", "*.nes;*.bin"}), "ROM images (*.nes *.bin)");
  // A pair without patterns yields an empty list above, but as a name filter it has to show
  // everything.
  EXPECT_EQ(QtNameFilter({"Nothing", ""}), "Nothing (*)");
}

// $HOME pointed at a folder of the test's own for as long as it lives.
class ScopedHome {
 public:
  // saved_ is filled before the body runs, so it holds the old value and not the folder just set.
  ScopedHome() : saved_(qgetenv("HOME")) { qputenv("HOME", folder_.path().toLocal8Bit()); }
  // Runs before folder_ is destroyed, so HOME does not name a removed folder in between.
  ~ScopedHome() { qputenv("HOME", saved_); }
  std::string path() const { return folder_.path().toStdString(); }

 private:
  QTemporaryDir folder_;
  QByteArray saved_;
};

// Only a letter, a colon and a backslash with nothing after them count as a drive root, in either
// case of the letter. "C:" and "C:\roms" are left as they are.
TEST(QtFileDialogMapping, ADriveRootIsTheHomeFolder) {
  const ScopedHome home;
  struct Case {
    std::string folder, mapped;
  };
  const Case cases[] = {
      {"C:\\", home.path()},   {"d:\\", home.path()},
      {"C:\\roms", "C:\\roms"},  // passed as it is
      {"C:", "C:"},             {"/", "/"},
      {"/home/roms", "/home/roms"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QtStartFolder(c.folder), c.mapped) << c.folder;
}

TEST(QtFileDialogMapping, SetsUpTheDialogFromTheRequest) {
  const ScopedHome home;
  FileDialogRequest request;
  request.kind = FileDialogKind::Save;
  request.title = "Save ROM...";
  request.filters = {{"ROM images", "*.nes"}, {"All Files (*.*)", "*.*"}};
  // Counted from 1, so this is "All Files (*.*)".
  request.filterIndex = 2;
  request.initialDir = "C:\\";
  request.defaultExt = "nes";
  QFileDialog dialog;
  QtFileDialogBackend::configure(dialog, request);

  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.windowTitle(), "Save ROM...");
  // The description keeps its own "(*.*)" and the translated pattern follows in a second pair of
  // parentheses.
  EXPECT_EQ(dialog.nameFilters(), QStringList({"ROM images (*.nes)", "All Files (*.*) (*)"}));
  // Shown by their descriptions alone.
  EXPECT_EQ(dialog.selectedNameFilter(), "All Files (*.*)");
  EXPECT_EQ(dialog.directory().absolutePath().toStdString(), home.path()) << "C:\\ is home";
  EXPECT_EQ(dialog.defaultSuffix(), "nes");

  QFileDialog open;
  request.kind = FileDialogKind::Open;
  // The request is used again for the second dialog with only its kind and index changed.
  request.filterIndex = 5;  // out of range: the first
  QtFileDialogBackend::configure(open, request);
  EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(open.selectedNameFilter(), "ROM images");
}

// The patterns of a Qt name filter: what stands in its last parentheses.
QStringList PatternsOf(const QString& nameFilter) {
  // The last parentheses, because a description may have its own: "All Files (*.*) (*)" must give
  // "*" and not "*.*".
  const qsizetype open = nameFilter.lastIndexOf('(');
  const qsizetype close = nameFilter.lastIndexOf(')');
  // A missing parenthesis is found at -1; this covers that as well as a pair in the wrong order.
  if (open < 0 || close < open) return {};
  return nameFilter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
}

// The real dialog, answered through its public interface: "All Files (*.*)"
// lists a file without a dot, the chosen file comes back as a full path and
// the pair the user switched to as the filter index.
TEST(QtFileDialogMapping, TheQtDialogListsEveryFileAndReturnsTheChoice) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"README", "game.nes"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  FileDialogRequest request;
  request.title = "Open ROM...";
  request.filters = {{"ROM images", "*.nes"}, {"All Files (*.*)", "*.*"}};
  request.filterIndex = 1;
  request.initialDir = folder.path().toStdString();

  QString caption, firstFilter;
  std::vector<QStringList> listed;  // the folder's files under each filter
  // The timer goes on firing while the dialog closes, and this keeps the answer from being given
  // twice.
  bool answered = false;
  // run does not return until the dialog closes, so the answer has to come from inside its event
  // loop. The timer fires there, and does nothing until a file dialog is the active modal widget.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || answered) return;
    answered = true;
    caption = dialog->windowTitle();
    firstFilter = dialog->selectedNameFilter();
    const QDir shown = dialog->directory();
    // nameFilters still has the patterns, unlike selectedNameFilter, which gives the description
    // alone.
    for (const QString& filter : dialog->nameFilters()) {
      listed.push_back(shown.entryList(PatternsOf(filter), QDir::Files, QDir::Name));
    }
    // The user switches to the second pair, picks the file without a dot and
    // confirms.
    dialog->selectNameFilter(dialog->nameFilters().value(1));
    dialog->selectFile("README");
    // accept is protected in QFileDialog but public in QDialog. Being virtual, it still runs the
    // file dialog's own version through the base pointer.
    static_cast<QDialog*>(dialog)->accept();
  });
  poll.start(10);
  QtFileDialogBackend backend;
  const std::optional<FileDialogChoice> choice = backend.run(request);

  EXPECT_EQ(caption, "Open ROM...");
  EXPECT_EQ(firstFilter, "ROM images");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], QStringList({"game.nes"}));
  EXPECT_EQ(listed[1], QStringList({"README", "game.nes"}));
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, folder.filePath("README").toStdString());
  // The second pair, counted from 1, though the request started on the first.
  EXPECT_EQ(choice->filterIndex, 2);
}

}  // namespace
}  // namespace trinket
