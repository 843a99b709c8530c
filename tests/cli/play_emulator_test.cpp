// The emulator command template, the choice of emulator and the played
// copy: what is run, and which bytes the emulator is given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <filesystem>

#include "interop/play/emulator.h"
#include "support/test_image.h"

namespace trinket::test {
namespace {

using interop::ProgramCall;

// One way of writing an emulator command and what it should expand to. The name becomes part of
// the test's name, so it has to be unique and made of letters, digits and underscores; expected is
// not read when valid is false.
struct TemplateCase {
  const char* name;
  const char* command;
  bool valid;
  ProgramCall expected;
};

// The rows expand with the path /r/a b.nes, whose space shows that the path is not split again:
// --rom=%f becomes the single word --rom=/r/a b.nes. Without a %f the path is added as the last
// argument. Three double quotes in a row give one literal quote, and a semicolon or $HOME passes
// through unchanged, as no shell reads the command.
const TemplateCase kTemplates[] = {
    {"no_percent_f_appends", "fceux", true, {"fceux", {"/r/a b.nes"}}},
    {"options_then_appended",
     "mednafen -force_module nes",
     true,
     {"mednafen", {"-force_module", "nes", "/r/a b.nes"}}},
    {"percent_f_in_place", "nestopia %f --fullscreen", true, {"nestopia", {"/r/a b.nes", "--fullscreen"}}},
    {"percent_f_twice",
     "emu --rom %f --title %f",
     true,
     {"emu", {"--rom", "/r/a b.nes", "--title", "/r/a b.nes"}}},
    {"percent_f_inside_a_word", "emu --rom=%f", true, {"emu", {"--rom=/r/a b.nes"}}},
    {"double_quotes_keep_spaces", "\"/opt/my emu/run\" -x", true, {"/opt/my emu/run", {"-x", "/r/a b.nes"}}},
    {"quoted_word_with_percent_f", "emu \"--rom %f\"", true, {"emu", {"--rom /r/a b.nes"}}},
    {"triple_quote_is_a_quote", "emu \"a\"\"\"b\"", true, {"emu", {"a\"b", "/r/a b.nes"}}},
    {"shell_syntax_stays_words",
     "emu ; rm -rf $HOME",
     true,
     {"emu", {";", "rm", "-rf", "$HOME", "/r/a b.nes"}}},
    {"single_quotes_are_plain_characters", "emu 'a b'", true, {"emu", {"'a", "b'", "/r/a b.nes"}}},
    {"empty", "", false, {}},
    {"blank", "   \t ", false, {}},
    {"empty_quotes", "\"\"", false, {}},
};

class EmulatorTemplate : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(EmulatorTemplate, SplitsLikeAShellWithoutOne) {
  const TemplateCase& c = GetParam();
  const std::optional<ProgramCall> call = interop::ExpandEmulatorCommand(c.command, "/r/a b.nes");
  ASSERT_EQ(call.has_value(), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(call->program, c.expected.program);
  EXPECT_EQ(call->arguments, c.expected.arguments);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmulatorTemplate, ::testing::ValuesIn(kTemplates),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder with executables of chosen names.
class FakeInstall {
 public:
  // Only the folder that comes with the TempFile is of use here. The scripts have no body because
  // these tests look programs up and do not run them.
  explicit FakeInstall(std::initializer_list<const char*> names) : dir_(Bytes{}, "unused") {
    for (const char* name : names) {
      const std::string path = dir_.directory() + "/" + name;
      QFile f(QString::fromStdString(path));
      f.open(QIODevice::WriteOnly);
      f.write("#!/bin/sh\n");
      f.close();
      ::chmod(path.c_str(), 0755);
    }
  }
  QString folder() const { return QString::fromStdString(dir_.directory()); }

 private:
  TempFile dir_;
};

TEST(EmulatorChoice, OptionThenEnvironmentThenSettingThenInstalled) {
  FakeInstall install({"nestopia", "mednafen"});
  QProcessEnvironment env;
  env.insert("PATH", install.folder());
  env.insert("TRINKET_EMULATOR", "from-env %f");

  // All the sources are filled in at first; the calls below take away one winner at a time, so
  // each shows the next in line.
  auto choice = interop::ChooseEmulator("from-option", "from-setting", env, {});
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->command, "from-option");
  EXPECT_EQ(choice->source, interop::EmulatorSource::Option);

  // Blanks alone count as no option, so the choice falls to the environment.
  choice = interop::ChooseEmulator("  ", "from-setting", env, {});
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->command, "from-env %f");
  EXPECT_EQ(choice->source, interop::EmulatorSource::Environment);

  // A variable that is set but empty counts as not set.
  env.insert("TRINKET_EMULATOR", "");
  choice = interop::ChooseEmulator("", "from-setting", env, {});
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->command, "from-setting");
  EXPECT_EQ(choice->source, interop::EmulatorSource::Setting);

  // mednafen comes before nestopia, whatever the folder's order.
  choice = interop::ChooseEmulator("", "", env, {});
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->source, interop::EmulatorSource::Installed);
  // An installed program comes back as a command template like the others, so it goes through the
  // same expansion; the result is its full path with the image appended.
  const std::optional<ProgramCall> call = interop::ExpandEmulatorCommand(choice->command, "/x.nes");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->program, install.folder() + "/mednafen");
  EXPECT_EQ(call->arguments, QStringList{"/x.nes"});
}

TEST(EmulatorChoice, SearchesTheGameFoldersAfterPathAndNeverTheCurrentFolder) {
  FakeInstall games({"fceux"});
  FakeInstall onPath({"nestopia"});
  QProcessEnvironment env;
  // Three entries: a relative one, an empty one between the colons, which by POSIX means the
  // current folder, and an absolute one. nestopia has to be found past the first two.
  env.insert("PATH", "relative/bin::" + onPath.folder());
  // fceux is preferred, also when it lies in a game folder.
  EXPECT_EQ(interop::FindInstalledEmulator(env.value("PATH"), {games.folder()}), games.folder() + "/fceux");
  EXPECT_EQ(interop::FindInstalledEmulator(env.value("PATH"), {}), onPath.folder() + "/nestopia");

  // The current folder belongs to the whole process, so it is put back afterwards. The check in
  // between is an EXPECT, which does not leave the function, so the restore runs after a failure
  // too.
  const QString current = QDir::currentPath();
  QDir::setCurrent(games.folder());
  // Both the dot and the empty entry after the colon mean the folder that now holds fceux, and it
  // must still not be found.
  EXPECT_EQ(interop::FindInstalledProgram("fceux", ".:", {}), "");
  QDir::setCurrent(current);
}

TEST(EmulatorChoice, NoneFoundSaysWhichPackagesProvideOne) {
  QProcessEnvironment env;
  env.insert("PATH", "/nonexistent");
  EXPECT_FALSE(interop::ChooseEmulator("", "", env, {}));
  const QString text = interop::NoEmulatorText();
  // The last two are not packages but the other ways to name an emulator, which the text has to
  // mention as well.
  for (const char* package : {"fceux", "mednafen", "nestopia", "TRINKET_EMULATOR", "--emulator"}) {
    EXPECT_TRUE(text.contains(package)) << package;
  }
}

// The copy's bytes against the image's: only the slot and the start byte may differ.
class PlayedCopyTest : public ::testing::TestWithParam<bool> {};

TEST_P(PlayedCopyTest, HoldsTheLevelAsSavingWritesItAndTheStartingLevel) {
  const bool vertical = GetParam();
  // Counted from 0, unlike --level: 40 is level 41. Neither value equals the 9 the image starts
  // with, so the start byte has to change.
  const int level = vertical ? 40 : 5;  // the second run of maps, and the first
  const Bytes original = ImageBuilder(kImageSize, 17).startLevel(9).bytes();
  TempFile image(original);
  struct stat before {};
  ASSERT_EQ(::stat(image.path().c_str(), &before), 0);

  interop::PlayedLevel played;
  played.level = level;
  // The cast keeps the low eight bits: cell 37 gives 259, stored as 3.
  for (int i = 0; i < kLevelTileCount; ++i) played.tiles[i] = static_cast<std::uint8_t>(i * 7);
  // This also fills the orientation and tune bytes, with values that must not survive: the
  // separate fields set below have to win when the slot is written.
  for (int i = 0; i < kLevelObjectBytes; ++i) played.objects[i] = static_cast<std::uint8_t>(200 + i);
  played.orientation = vertical ? 1 : 0;
  played.tune = 2;
  const interop::PlayedLevel asGiven = played;

  // Declared outside the block so that the path can still be checked after the copy is destroyed
  // at the closing brace.
  QString folder;
  {
    auto made = interop::PlayedCopy::Make(QString::fromStdString(image.path()), kImageSize, played);
    ASSERT_TRUE(made) << made.error().message();
    const std::unique_ptr<interop::PlayedCopy> copy = std::move(made).value();
    folder = copy->folder();
    struct stat mode {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &mode), 0);
    // The mask drops the file type and keeps the permissions with the setuid, setgid and sticky
    // bits, so none of those three may be set either.
    EXPECT_EQ(mode.st_mode & 07777, 0700u) << "the folder is private";
    const Bytes bytes = ReadWholeFile(copy->path().toStdString());
    ASSERT_EQ(bytes.size(), original.size());

    std::set<RomOffset> allowed = SlotOffsets(level);
    allowed.insert(kStartLevelOffset);
    // A subset check, not equality: a byte of the slot may already have held its new value and
    // then does not differ. The checks below cover what the slot holds.
    for (RomOffset at : Differences(original, bytes)) EXPECT_TRUE(allowed.count(at)) << "offset " << at;
    EXPECT_EQ(bytes[kStartLevelOffset], level);
    const LevelBytes slot = LevelIn(bytes, level);
    EXPECT_EQ(slot.tiles, played.tiles);
    LevelObjectBuffer expected = played.objects;
    expected[kOrientationByte] = vertical ? 1 : 0;
    expected[kTuneByte] = 2;
    EXPECT_EQ(slot.objects, expected);
  }
  EXPECT_FALSE(QFileInfo::exists(folder)) << "the private folder goes with the copy";
  EXPECT_EQ(played.objects, asGiven.objects) << "the caller's buffers are left alone";
  EXPECT_EQ(image.read(), original);
  struct stat after {};
  ASSERT_EQ(::stat(image.path().c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(Orientations, PlayedCopyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "vertical" : "horizontal"; });

TEST(PlayedCopyRefusals, SayWhyAndMakeNothing) {
  TempFile image(ImageBuilder(kImageSize, 3).bytes());
  const QString path = QString::fromStdString(image.path());
  // A blocking open of a pipe for reading waits for a writer. There is none here, so the refusal
  // has to come without such an open, or the test would hang.
  const std::string fifo = image.directory() + "/pipe.nes";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    QString path;
    long long expectedSize;
    // Counted from 0, while the message counts from 1: 64 is refused as level 65.
    int level;
    const char* reason;
  };
  const Case cases[] = {
      {path, kImageSize - 1, 0, "changed size"},
      {QString::fromStdString(image.directory() + "/missing.nes"), -1, 0, "missing.nes: no such file"},
      {QString::fromStdString(fifo), -1, 0, "pipe.nes: not a regular file"},
      {QString::fromStdString(image.directory()), -1, 0, "is a directory"},
      {path, -1, 64, "no level 65"},
  };
  for (const Case& c : cases) {
    interop::PlayedLevel played;
    played.level = c.level;
    const auto made = interop::PlayedCopy::Make(c.path, c.expectedSize, played);
    ASSERT_FALSE(made) << c.reason;
    EXPECT_TRUE(interop::FailureText(made.error()).contains(c.reason)) << made.error().message();
  }
}

TEST(ScreenshotScript, QuotesAnyPathAndRunsTheFrames) {
  // The path has a quote, a backslash and a newline, which would break a plain Lua string. The
  // script is expected to write its bytes as decimal escapes instead: the slash is 47, the quote
  // 34, the backslash 92 and the newline 10.
  const QByteArray script = interop::ScreenshotScript(90, "/t/a\"b\\c\n.png");
  EXPECT_TRUE(script.contains("for i = 1, 90 do emu.frameadvance() end"));
  EXPECT_TRUE(
      script.contains("gui.savescreenshotas(\"\\47\\116\\47\\97\\34\\98\\92\\99\\10\\46\\112\\110\\103\")"));
  EXPECT_TRUE(script.endsWith("emu.exit()\n"));
}

// What a push writes for the agent: the bytes that differ, a restart unless
// only pattern data changed, never the header, and nothing at all when
// nothing changed.
TEST(PlayedCopyPush, WritesTheDifferingBytesAndARestartUnlessOnlyPatternsChanged) {
  const Bytes original = ImageBuilder(kImageSize, 11).bytes();
  // The length is passed because an image may hold zero bytes, at which a C string would end.
  const QByteArray image(reinterpret_cast<const char*>(original.data()), static_cast<qsizetype>(original.size()));
  auto made = interop::PlayedCopy::FromImage(image, interop::LevelOfImage(image, 2));
  ASSERT_TRUE(made);
  const std::unique_ptr<interop::PlayedCopy> copy = std::move(made).value();
  EXPECT_EQ(QFileInfo(copy->path()).fileName(), "level-3.nes");

  struct Case {
    const char* name;
    std::vector<std::pair<RomOffset, std::uint8_t>> changes;
    bool restart;  // asked for
    int sequence;  // 0: nothing written
    const char* text;  // the update's lines after "sequence N"
  };
  const RomOffset pattern = kBackgroundPatternBase + 5;
  const RomOffset cell = TileMapOffset(2) + 7;
  // The order of the rows matters: changes pile up in now, and the numbers run on. A push that
  // writes nothing uses no number, so 3 follows 2 across the header row. Neighbouring bytes share
  // a line under the decimal offset of the first: 0102 covers 983 and 984.
  const Case cases[] = {
      {"nothing changed", {}, false, 0, ""},
      {"a pattern byte alone", {{pattern, 0xA5}}, false, 1, "restart 0\n69653 a5\nend\n"},
      {"a map cell, and the next", {{cell, 0x01}, {cell + 1, 0x02}}, false, 2,
       "restart 1\n983 0102\nend\n"},
      {"the header alone", {{4, 0x09}}, false, 0, ""},
      {"no change, a restart asked", {}, true, 3, "restart 1\nend\n"},
  };
  QByteArray now = copy->bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [at, value] : c.changes) now[at] = static_cast<char>(value);
    const int before = copy->sequence();
    const Result<int> pushed = copy->push(now, c.restart);
    ASSERT_TRUE(pushed) << pushed.error().message();
    const int sequence = pushed.value();
    ASSERT_GE(sequence, 0);
    EXPECT_EQ(sequence, c.sequence == 0 ? 0 : c.sequence);
    if (c.sequence == 0) {
      EXPECT_EQ(copy->sequence(), before);
      // before + 1 is the number the next update would take, so no such file may be there yet.
      EXPECT_FALSE(QFileInfo::exists(copy->filePath(QStringLiteral("update-%1").arg(before + 1))));
      continue;
    }
    QFile update(copy->filePath(QStringLiteral("update-%1").arg(sequence)));
    ASSERT_TRUE(update.open(QIODevice::ReadOnly));
    EXPECT_EQ(update.readAll(), "trinket-update\nsequence " + QByteArray::number(sequence) + "\n" + c.text);
    // The copy on disk is what the game now holds, the header as it started.
    QByteArray expected = now;
    // The header row left 9 in byte 4 of now and the last row pushes it again; the file on disk
    // must still have the image's own header.
    expected.replace(0, kHeaderSize, image.left(kHeaderSize));
    const Bytes onDisk = ReadWholeFile(copy->path().toStdString());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(onDisk.data()), static_cast<qsizetype>(onDisk.size())), expected);
  }

  // One byte short: a changed length is an error, not an update.
  const Result<int> refused = copy->push(now.left(now.size() - 1), false);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("bytes now"), std::string::npos) << refused.error().message();
  EXPECT_EQ(copy->acknowledged(), -1) << "no agent has answered";
}

}  // namespace
}  // namespace trinket::test
