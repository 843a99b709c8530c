// Where trinket-cli writes, tried as an attacker and a careless user would:
// outputs that are links (chains past the kernel's limit, `..` through a
// linked folder, dangling ones), FIFOs, device nodes, a name swapped while
// the command runs, batches with one bad name among them; standard output;
// files that are no image of the game; files whose every read fails; and
// two writers of one image at once. In every case no input changes and
// nothing but a regular file the command means to write is replaced.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <csignal>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "patch/bps.h"
#include "patch/ips.h"
#include "rom/level_records.h"
#include "rom/rom_image.h"
#include "sample_image.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/test_image.h"

namespace trinket {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::RunResult;

// A scratch folder holding an image, an edited image and a patch between
// them; the tool runs inside it, so messages name files as they are given.
class OutputSafety : public ::testing::Test, protected test::ScratchFolder {
 protected:
  OutputSafety() : ScratchFolder("trinket-output-safety") {}
  void SetUp() override {
    image_ = sample::MakeSampleImage();
    edited_ = image_;
    edited_[kStartLevelOffset] ^= 0x05;
    edited_[TileMapOffset(2) + 7] ^= 0x11;
    patch_ = patch::CreateBps(image_, edited_).value();
    put("img.nes", image_);
    put("edited.nes", edited_);
    put("hack.bps", patch_);
    fs::create_directory(dir() / "victim");
    put("victim/passwd", Text("root:x:0:0\n"));
  }
  static Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }
  void link(const std::string& target, const std::string& name) const {
    ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0) << name;
  }
  bool isLink(const std::string& name) const { return fs::is_symlink(fs::symlink_status(dir() / name)); }
  // Every name in the folder and below, links not followed.
  std::set<std::string> tree() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir())) names.insert(e.path().lexically_relative(dir()).string());
    return names;
  }

  RunResult cli(const std::vector<std::string>& args) const {
    test::RunOptions options;
    options.workingDirectory = dir().string();
    return test::RunProgram(TRINKET_CLI_PATH, args, options);
  }

  // The inputs and the victim are as they were.
  void expectInputsUnchanged() const {
    // These compare contents read through the name, not what kind of file it is; a test that cares
    // whether a link survived has to ask isLink as well.
    EXPECT_TRUE(get("img.nes") == image_);
    EXPECT_TRUE(get("edited.nes") == edited_);
    EXPECT_TRUE(get("hack.bps") == patch_);
    EXPECT_TRUE(get("victim/passwd") == Text("root:x:0:0\n"));
  }

  Bytes image_, edited_, patch_;
};

// The commands that write one output, with OUT for the output's name.
std::vector<std::vector<std::string>> SingleOutputCommands(const std::string& out) {
  // The patch commands get --force so that an existing file is no reason to refuse, and only what
  // the name is can be. The format is spelled out because names such as chain1 have no extension
  // to tell it by.
  return {
      {"render", "img.nes", "--tiles", "-o", out},
      {"render", "img.nes", "--level", "3", "-o", out},
      {"patch", "apply", "img.nes", "hack.bps", "-o", out, "--force"},
      {"patch", "create", "img.nes", "edited.nes", "-o", out, "--format", "bps", "--force"},
  };
}

TEST_F(OutputSafety, NoOutputNameThatIsNotARegularFileIsEverReplacedOrFollowed) {
  // A chain of 45 links: past the kernel's 40, so that following it fails.
  link("img.nes", "chain45");
  for (int i = 44; i >= 1; --i) link("chain" + std::to_string(i + 1), "chain" + std::to_string(i));
  link("hack.bps", "pchain45");
  for (int i = 44; i >= 1; --i) link("pchain" + std::to_string(i + 1), "pchain" + std::to_string(i));
  // `..` through a linked folder: the system resolves it inside victim/, a
  // folding of the text would make it the image.
  fs::create_directory(dir() / "victim" / "sub");
  link("victim/sub", "a");
  link("a/../img.nes", "folded");
  link("victim/passwd", "to-victim");
  link("nowhere/new-file", "dangling");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  fs::create_directory(dir() / "folder");
  const bool root = test::RunningAsRoot();
  if (root) {
    ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  ASSERT_EQ(::link(path("img.nes").c_str(), path("hard.nes").c_str()), 0);

  struct Case {
    std::string name;
    std::string said;  // what the refusal says the name is
  };
  std::vector<Case> cases = {
      {"chain1", "it is a symbolic link"},
      {"pchain1", "it is a symbolic link"},
      {"folded", "it is a symbolic link"},
      {"to-victim", "it is a symbolic link"},
      {"dangling", "it is a symbolic link"},
      {"fifo", "it is a FIFO (named pipe)"},
      {"folder", "it is a folder"},
      {"hard.nes", "it is the same file as"},
  };
  if (root) cases.push_back({"null", "it is a character device"});
  for (const Case& c : cases) {
    for (const auto& args : SingleOutputCommands(c.name)) {
      SCOPED_TRACE(args[0] + " " + args[1] + " -o " + c.name);
      const RunResult r = cli(args);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(".trinket-"), std::string::npos) << "no temporary name in a message: " << r.err;
      expectInputsUnchanged();
    }
  }
  for (const char* name : {"chain1", "pchain1", "folded", "to-victim", "dangling"}) EXPECT_TRUE(isLink(name)) << name;
  EXPECT_FALSE(fs::exists(dir() / "nowhere")) << "a dangling link's target is never made";
  EXPECT_TRUE(fs::is_fifo(dir() / "fifo"));
  if (root) {
    EXPECT_TRUE(fs::is_character_file(dir() / "null"));
  }
  EXPECT_TRUE(fs::is_empty(dir() / "folder"));

  // The same `..` given as the output: the system's answer, not the text's.
  ASSERT_EQ(cli({"render", "img.nes", "--tiles", "-o", "a/../img.nes"}).exitCode, 0);
  EXPECT_TRUE(fs::is_regular_file(dir() / "victim" / "img.nes"));
  expectInputsUnchanged();
}

TEST_F(OutputSafety, ANameSwappedBetweenLinksWhileTheCommandRunsNeverLetsItWriteTheImage) {
  put("harmless.png", Text("harmless"));
  std::atomic<bool> stop{false};
  // Two prepared links renamed in turn over out.png: each swap is atomic.
  std::thread swapper([&] {
    // Even rounds point swap-0 at harmless.png, odd ones point swap-1 at the image. The old swap
    // name is unlinked first because symlink fails on an existing name. Rounds 0, 3, 6 and so on
    // also delete out.png, and as these are even and odd in turn, the name vanishes after links of
    // both kinds.
    for (std::uint64_t i = 0; !stop; ++i) {
      const std::string tmp = path("swap-" + std::to_string(i % 2));
      ::unlink(tmp.c_str());
      if (::symlink(i % 2 == 0 ? "harmless.png" : "img.nes", tmp.c_str()) != 0) continue;
      ::rename(tmp.c_str(), path("out.png").c_str());
      if (i % 3 == 0) ::unlink(path("out.png").c_str());  // now and then no name at all
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  // Runs for three seconds, and longer on a slow machine until ten runs are done. Use only EXPECT
  // between starting and joining the thread: an ASSERT would return from the test with the thread
  // still joinable, and its destructor would end the whole program.
  while (std::chrono::steady_clock::now() < end || runs < 10) {
    const RunResult r = cli({"render", "img.nes", "--tiles", "-o", "out.png"});
    // Both codes are right: 0 if the command found no name or a regular file, 1 if it met a link.
    // What counts is the state of the inputs afterwards.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.err;
    ++runs;
  }
  stop = true;
  swapper.join();
  expectInputsUnchanged();
  EXPECT_TRUE(get("harmless.png") == Text("harmless"));
}

TEST_F(OutputSafety, ABatchWithOneBadNameWritesNoneOfItsFiles) {
  // render of a list: level-02.png leads to the victim.
  fs::create_directory(dir() / "levels");
  link("../victim/passwd", "levels/level-02.png");
  const RunResult list = cli({"render", "img.nes", "--level", "1-6", "-o", "levels"});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_NE(list.err.find("levels/level-02.png"), std::string::npos) << list.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir() / "levels"), {}), 1) << "level-01.png is not written either";

  // export: the third picture leads to the victim.
  link("victim/passwd", "e-sprites-16x16.png");
  const std::set<std::string> before = tree();
  const RunResult exported = cli({"export", "img.nes", "--level", "1", "-o", "e.tmx", "--force"});
  EXPECT_EQ(exported.exitCode, 1);
  EXPECT_NE(exported.err.find("e-sprites-16x16.png: it is a symbolic link"), std::string::npos) << exported.err;
  EXPECT_EQ(tree(), before) << "neither the map nor the first two pictures";
  expectInputsUnchanged();

  // A map you may have edited is replaced only with --force; the pictures
  // beside it are made afresh every time.
  fs::remove(dir() / "e-sprites-16x16.png");
  ASSERT_EQ(cli({"export", "img.nes", "--level", "1", "-o", "e.tmx"}).exitCode, 0);
  put("e.tmx", Text("edited in Tiled"));
  put("e-tiles.png", Text("old picture"));
  const RunResult again = cli({"export", "img.nes", "--level", "2", "-o", "e.tmx"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("e.tmx exists: give --force to replace it"), std::string::npos) << again.err;
  EXPECT_TRUE(get("e.tmx") == Text("edited in Tiled"));
  EXPECT_TRUE(get("e-tiles.png") == Text("old picture"));
  ASSERT_EQ(cli({"export", "img.nes", "--level", "2", "-o", "e.tmx", "--force"}).exitCode, 0);
  EXPECT_FALSE(get("e.tmx") == Text("edited in Tiled"));
  EXPECT_FALSE(get("e-tiles.png") == Text("old picture"));

  // A rendered picture is replaced, and keeps its permissions.
  fs::remove(dir() / "levels" / "level-02.png");
  ASSERT_EQ(cli({"render", "img.nes", "--level", "1-2", "-o", "levels"}).exitCode, 0);
  ASSERT_EQ(::chmod(path("levels/level-01.png").c_str(), 0600), 0);
  ASSERT_EQ(cli({"render", "img.nes", "--level", "1-2", "-o", "levels"}).exitCode, 0);
  EXPECT_EQ(fs::status(dir() / "levels" / "level-01.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A command interrupted at any moment leaves the old files or the new ones,
// and no new file half made beside them.
TEST_F(OutputSafety, AnInterruptedBatchLeavesNoTemporaryFile) {
  fs::create_directory(dir() / "levels");
  int interruptedWhileWriting = 0;
  for (int run = 0; run < 16; ++run) {
    const std::string folder = path("levels");
    std::vector<std::string> args = {TRINKET_CLI_PATH, "render", path("img.nes"), "--level", "all", "-o", folder};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, TRINKET_CLI_PATH, nullptr, nullptr, argv.data(), environ), 0);
    // From before the pictures are drawn to after the last is renamed.
    std::this_thread::sleep_for(std::chrono::milliseconds(40 * run));
    for (bool seen = false; !seen;) {
      for (const auto& e : fs::directory_iterator(dir() / "levels")) {
        seen = seen || e.path().filename().string().find(".trinket-") != std::string::npos;
      }
      if (seen || run % 2 == 0) break;  // every other run: as soon as a new file shows
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        break;
      }
    }
    if (pid == 0) continue;
    ::kill(pid, run % 3 == 0 ? SIGTERM : SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++interruptedWhileWriting;
    for (const auto& e : fs::directory_iterator(dir() / "levels")) {
      EXPECT_EQ(e.path().filename().string().find(".trinket-"), std::string::npos) << e.path();
    }
  }
  expectInputsUnchanged();
  EXPECT_GT(interruptedWhileWriting, 0) << "some runs were stopped midway";
}

// Runs each command twice, once into a file and once to standard output, and compares the bytes. A
// progress line or a newline added to standard output would make them differ. A list of levels is
// several files, which one stream cannot hold, so it is refused as wrong usage with code 2.
TEST_F(OutputSafety, DashAndDevStdoutWriteOneOutputToStandardOutput) {
  struct Case {
    std::vector<std::string> toFile;
    std::vector<std::string> toStdout;
  };
  const Case cases[] = {
      {{"render", "img.nes", "--tiles", "-o", "f.png"}, {"render", "img.nes", "--tiles", "-o", "-"}},
      {{"render", "img.nes", "--level", "5", "-o", "f.png"}, {"render", "img.nes", "--level", "5", "-o", "/dev/stdout"}},
      {{"patch", "create", "img.nes", "edited.nes", "-o", "f.bps"},
       {"patch", "create", "img.nes", "edited.nes", "-o", "-", "--format", "bps"}},
      {{"patch", "apply", "img.nes", "hack.bps", "-o", "f.nes"}, {"patch", "apply", "img.nes", "hack.bps", "-o", "/dev/stdout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toStdout.back());
    const RunResult file = cli(c.toFile);
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const RunResult out = cli(c.toStdout);
    ASSERT_EQ(out.exitCode, 0) << out.err;
    // Relies on the file's name being the last argument of every toFile list.
    const Bytes written = get(c.toFile[c.toFile.size() - 1]);
    EXPECT_TRUE(Bytes(out.out.begin(), out.out.end()) == written) << "stdout holds the output and nothing else";
    fs::remove(path(c.toFile.back()));
  }
  const RunResult list = cli({"render", "img.nes", "--level", "1-3", "-o", "-"});
  EXPECT_EQ(list.exitCode, 2);
  EXPECT_EQ(list.out, "");
}

TEST_F(OutputSafety, MessagesNameTheMissingFolderAndShowNoControlCharacters) {
  const RunResult missing = cli({"render", "img.nes", "--tiles", "-o", "missing/deeper/out.png"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "trinket-cli: missing/deeper/out.png: folder missing/deeper/ does not exist\n");

  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\r";
  const RunResult escaped = cli({"info", hostile + ".nes"});
  EXPECT_EQ(escaped.exitCode, 1);
  EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos) << escaped.err;
  EXPECT_EQ(escaped.err.find('\r'), std::string::npos);
  EXPECT_NE(escaped.err.find("\\x1B]0;owned\\x07\\x1B[2J\\r.nes"), std::string::npos) << escaped.err;
  // Characters that hide or turn text around, and bytes that are no UTF-8.
  const RunResult invisible = cli({"info", "a\u200Bb\uFEFF\u202E\xFF.nes"});
  EXPECT_EQ(invisible.exitCode, 1);
  EXPECT_NE(invisible.err.find("a\\u200Bb\\uFEFF\\u202E"), std::string::npos) << invisible.err;
  EXPECT_EQ(invisible.err.find("\u200B"), std::string::npos) << invisible.err;
  EXPECT_EQ(invisible.err.find("\xFF"), std::string::npos) << invisible.err;

  const std::string longName(100000, 'n');
  const RunResult shortened = cli({"render", "img.nes", "--tiles", "-o", "missing/" + longName});
  EXPECT_EQ(shortened.exitCode, 1);
  EXPECT_LT(shortened.err.size(), 2100u);
  EXPECT_NE(shortened.err.find("\xE2\x80\xA6"), std::string::npos) << "shortened in the middle";
}

// Commands that write into an image, and whether the file given is one.
TEST_F(OutputSafety, OnlyTheGamesImagesAreWrittenWithoutForce) {
  ASSERT_EQ(cli({"export", "img.nes", "--level", "4", "-o", "level.tmx"}).exitCode, 0);
  put("notes.txt", Text("hello\n"));
  Bytes shortImage = image_;
  // Cutting the end leaves the header intact, so size is the only thing wrong: 73744 - 1024 =
  // 72720, the number in the expected message.
  shortImage.resize(image_.size() - 1024);
  put("short.nes", shortImage);
  Bytes headless = image_;
  headless[0] = 'X';
  put("headless.nes", headless);
  struct Case {
    std::string image;
    std::string found;
  };
  const Case cases[] = {
      {"notes.txt", "it starts with the bytes 68 65 6C 6C instead of the iNES header"},
      {"level.tmx", "it starts with the bytes 3C 3F 78 6D instead of the iNES header"},  // given in the wrong order
      {"short.nes", "it is 72720 bytes, not the game's 73744"},
      {"headless.nes", "it starts with the bytes 58 45 53 1A instead of the iNES header (4E 45 53 1A)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const Bytes before = get(c.image);
    const RunResult r = cli({"import", c.image, "--level", "4", "level.tmx"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.image + " does not look like an image of the game: " + c.found), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("give --force"), std::string::npos);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(get(c.image) == before);
  }
  // Level 4 goes back into the slot it was exported from, so a forced import succeeds and leaves
  // the short file byte for byte the same, neither padded nor cut.
  const RunResult forced = cli({"import", "short.nes", "--level", "4", "level.tmx", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_TRUE(get("short.nes") == shortImage) << "the level it holds already";
}

TEST_F(OutputSafety, AFileWhoseReadsFailIsReportedNotReadAsZeros) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info", "/proc/self/mem"},
           {"info", "/proc/self/mem", "--json"},
           {"render", "/proc/self/mem", "--level", "1", "-o", "mem.png"},
           {"render", "/proc/self/mem", "--tiles", "-o", "mem.png"},
           {"diff", "/proc/self/mem", "img.nes"},
       }) {
    SCOPED_TRACE(args[0]);
    const RunResult r = cli(args);
    EXPECT_EQ(r.exitCode, args[0] == "diff" ? 2 : 1);
    EXPECT_NE(r.err.find("/proc/self/mem: "), std::string::npos);
    EXPECT_NE(r.err.find("could not be read: input/output error"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir() / "mem.png"));
  }
}

TEST_F(OutputSafety, DiffAndPatchInfoListTheFirstRangesAndCountTheRest) {
  // Every other byte of the program area outside the levels differs.
  Bytes other = image_;
  int changed = 0;
  for (RomOffset at = 0xC010; at < 0xD010; at += 2, ++changed) other[at] ^= 0xFF;
  put("other.nes", other);
  const RunResult text = cli({"diff", "img.nes", "other.nes"});
  EXPECT_EQ(text.exitCode, 1) << text.err;
  EXPECT_NE(text.out.find("other: " + std::to_string(changed) + " bytes in " + std::to_string(changed) + " ranges"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\xE2\x80\xA6 and " + std::to_string(changed - 100) + " more (--all lists them)"),
            std::string::npos);
  EXPECT_LT(std::count(text.out.begin(), text.out.end(), '\n'), 120);
  const RunResult all = cli({"diff", "img.nes", "other.nes", "--all"});
  EXPECT_GT(std::count(all.out.begin(), all.out.end(), '\n'), changed);
  const RunResult json = cli({"diff", "img.nes", "other.nes", "--json"});
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  const QJsonObject region = doc["regions"].toArray().at(0).toObject();
  EXPECT_EQ(region["ranges"].toArray().size(), 100);
  EXPECT_EQ(region["more_ranges"].toInt(), changed - 100);

  // An IPS patch of 300 scattered records, given in reverse order.
  Bytes ips = Text("PATCH");
  for (int i = 299; i >= 0; --i) {
    const std::uint32_t at = 0x1000 + 4u * static_cast<std::uint32_t>(i);
    ips.insert(ips.end(), {static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 8),
                           static_cast<std::uint8_t>(at), 0, 1, 0xAA});
  }
  ips.insert(ips.end(), {'E', 'O', 'F'});
  put("many.ips", ips);
  const RunResult info = cli({"patch", "info", "many.ips"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("changed ranges: 300\n  0x1000 (1 byte)\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\xE2\x80\xA6 and 200 more (--all lists them)"), std::string::npos) << info.out;
  const RunResult infoAll = cli({"patch", "info", "many.ips", "--all", "--json"});
  const QJsonObject infoDoc = QJsonDocument::fromJson(QByteArray::fromStdString(infoAll.out)).object();
  EXPECT_EQ(infoDoc["ranges"].toArray().size(), 300);
  EXPECT_EQ(infoDoc["more_ranges"].toInt(), 0);
  // What the patch touches counts every range, listed or not.
  const RunResult infoFirst = cli({"patch", "info", "many.ips", "--json"});
  const QJsonObject firstDoc = QJsonDocument::fromJson(QByteArray::fromStdString(infoFirst.out)).object();
  EXPECT_EQ(firstDoc["more_ranges"].toInt(), 200);
  EXPECT_EQ(firstDoc["touches"], infoDoc["touches"]);
  const QJsonArray touchedLevels = infoDoc["touches"].toObject()["levels"].toArray();
  ASSERT_FALSE(touchedLevels.isEmpty());
  EXPECT_GT(touchedLevels.last().toObject()["level"].toInt(), 10) << infoFirst.out;

  // An image past the limit is refused before it is read.
  const std::string huge = path("huge.nes");
  std::FILE* f = std::fopen(huge.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  fs::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
  const RunResult tooLarge = cli({"diff", "img.nes", "huge.nes"});
  EXPECT_EQ(tooLarge.exitCode, 2);
  EXPECT_NE(tooLarge.err.find("huge.nes: larger than the limit of 64 MiB"), std::string::npos) << tooLarge.err;
  // Every command reads its image whole: the same limit, and nothing written.
  ASSERT_EQ(cli({"export", "img.nes", "--level", "4", "-o", "level.tmx"}).exitCode, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info", "huge.nes"},
           {"check", "huge.nes"},
           {"find", "huge.nes", "--tile", "1"},
           {"render", "huge.nes", "--level", "1", "-o", "huge.png"},
           {"export", "huge.nes", "--level", "1", "-o", "huge.tmx"},
           {"import", "huge.nes", "--level", "4", "level.tmx", "--force"},
       }) {
    SCOPED_TRACE(args[0]);
    const RunResult r = cli(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("huge.nes: larger than the limit of 64 MiB for an image"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir() / "huge.png") || fs::exists(dir() / "huge.tmx"));
  }
  EXPECT_EQ(fs::file_size(huge), (std::uintmax_t{64} << 20) + 1);
}

// A command run in the background, as a second program beside this one.
class CommandInBackground {
 public:
  explicit CommandInBackground(std::function<RunResult()> run)
      : thread_([this, run = std::move(run)] {
          result_ = run();
          ended_ = true;
        }) {}
  ~CommandInBackground() {
    if (thread_.joinable()) thread_.join();
  }
  bool ended() const { return ended_; }
  RunResult wait() {
    thread_.join();
    return result_;
  }

 private:
  std::atomic<bool> ended_ = false;
  RunResult result_;
  std::thread thread_;
};

// Waits until /proc/locks shows a process waiting for the writer's lock of
// the file at `file`: then the command has reached the lock. False when the
// command ended first (it did not wait), or after four minutes: a loaded
// machine may take long to get there, but never that long.
bool WaitsForTheLockOf(const std::string& file, const CommandInBackground& command) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));  // as /proc/locks names the file
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (!command.ended() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(std::string(id) + ' ') != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The writer's lock: held here as the editor holds it, by an open image.
TEST_F(OutputSafety, AWriterIsRefusedAtOnceWhileAnotherHoldsTheImageOrWaitsWithWait) {
  ASSERT_EQ(cli({"export", "img.nes", "--level", "4", "-o", "level.tmx"}).exitCode, 0);
  Bytes expected = image_;
  auto holder = std::make_unique<RomImage>();
  ASSERT_TRUE(holder->OpenRomImage(path("img.nes")).ok());
  ASSERT_FALSE(holder->isReadOnly());

  CommandInBackground refusing([&] { return cli({"import", "img.nes", "--level", "9", "level.tmx"}); });
  if (WaitsForTheLockOf(path("img.nes"), refusing)) {
    holder.reset();  // so that it can end
    FAIL() << "refused, not waiting";
  }
  const RunResult refused = refusing.wait();
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("img.nes: cli_tests (process " + std::to_string(::getpid()) + ") is writing to it"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--wait"), std::string::npos);
  EXPECT_TRUE(get("img.nes") == expected);
  // Reading needs no lock.
  EXPECT_EQ(cli({"import", "img.nes", "--level", "9", "level.tmx", "--dry-run"}).exitCode, 0);
  EXPECT_EQ(cli({"info", "img.nes"}).exitCode, 0);

  // A second image opened for writing in the same program: read-only.
  RomImage second;
  ASSERT_TRUE(second.OpenRomImage(path("img.nes")).ok());
  EXPECT_TRUE(second.lockedElsewhere());
  const Status written = second.WriteRomByte(0, 0);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().reason.find("is writing to the file"), std::string::npos) << written.error().reason;
  second.CloseRomImage();

  // A device is shared by every program: it is never locked.
  RomImage nullA, nullB;
  ASSERT_TRUE(nullA.OpenRomImage("/dev/null").ok());
  ASSERT_TRUE(nullB.OpenRomImage("/dev/null").ok());
  EXPECT_FALSE(nullA.lockedElsewhere());
  EXPECT_FALSE(nullB.lockedElsewhere());
  EXPECT_FALSE(nullB.isReadOnly());

  CommandInBackground waiter([&] { return cli({"import", "img.nes", "--level", "9", "level.tmx", "--wait"}); });
  EXPECT_TRUE(WaitsForTheLockOf(path("img.nes"), waiter));
  EXPECT_TRUE(get("img.nes") == expected) << "nothing written while the lock is held";
  holder.reset();
  const RunResult waited = waiter.wait();
  EXPECT_EQ(waited.exitCode, 0) << waited.err;
  EXPECT_NE(waited.err.find("waiting until it is done"), std::string::npos) << waited.err;
  EXPECT_TRUE(test::LevelIn(get("img.nes"), 8) == test::LevelIn(image_, 3));
}

TEST_F(OutputSafety, TwoImportsIntoOneSlotNeverLeaveAMixOfTheirMaps) {
  ASSERT_EQ(cli({"export", "img.nes", "--level", "2", "-o", "a.tmx"}).exitCode, 0);
  ASSERT_EQ(cli({"export", "img.nes", "--level", "7", "-o", "b.tmx"}).exitCode, 0);
  const test::LevelBytes a = test::LevelIn(image_, 1);
  const test::LevelBytes b = test::LevelIn(image_, 6);
  // If the two maps were equal, no mix of them could be told from a whole one.
  ASSERT_FALSE(a == b);
  for (const bool wait : {false, true}) {
    for (int run = 0; run < 25; ++run) {
      SCOPED_TRACE(testing::Message() << (wait ? "--wait" : "at once") << ", run " << run);
      // Restores the image before each run, so that the slot cannot still hold the winner of the
      // run before.
      put("img.nes", image_);
      RunResult first, second;
      std::vector<std::string> argsA = {"import", "img.nes", "--level", "12", "a.tmx"};
      std::vector<std::string> argsB = {"import", "img.nes", "--level", "12", "b.tmx"};
      if (wait) {
        argsA.push_back("--wait");
        argsB.push_back("--wait");
      }
      std::thread other([&] { second = cli(argsB); });
      first = cli(argsA);
      other.join();
      const test::LevelBytes slot = test::LevelIn(get("img.nes"), 11);
      EXPECT_TRUE(slot == a || slot == b) << "one map whole, never a mix";
      for (const RunResult* r : {&first, &second}) {
        // Without --wait a refusal is a fair result, but only because of the other writer; any
        // other error fails. Both may also succeed if they happen not to overlap.
        EXPECT_TRUE(r->exitCode == 0 || (!wait && r->err.find("is writing to it") != std::string::npos)) << r->err;
      }
      if (wait) {
        EXPECT_EQ(first.exitCode, 0);
        EXPECT_EQ(second.exitCode, 0);
      }
      // When just one import succeeded, the slot must hold that one's map. When both did, either
      // may have been last, and the check for a whole map is all that can be asked.
      if (first.exitCode == 0 && second.exitCode != 0) {
        EXPECT_TRUE(slot == a);
      }
      if (second.exitCode == 0 && first.exitCode != 0) {
        EXPECT_TRUE(slot == b);
      }
    }
  }
}

// A command that renames a new file over one another program is writing
// into (the editor saving into its image) would make that program's writes
// go to a file no name leads to: it takes the file's writer lock first.
TEST_F(OutputSafety, ACommandThatReplacesAFileTakesItsLockFirstOrWaitsWithWait) {
  ASSERT_EQ(cli({"export", "img.nes", "--level", "all", "-o", "tree"}).exitCode, 0) << "the tree to build from";
  struct Case {
    std::vector<std::string> command;
    std::string held;  // the file another program is writing into
  };
  const Case cases[] = {
      {{"build", "tree", "--base", "img.nes", "-o", "out.nes", "--force"}, "out.nes"},
      {{"build", "tree", "--base", "img.nes", "-o", "other.nes", "--patch", "out.bps", "--force"}, "out.bps"},
      {{"patch", "apply", "img.nes", "hack.bps", "-o", "out.nes", "--force"}, "out.nes"},
      {{"play", "img.nes", "--level", "2", "--emulator", "true", "--keep", "out.nes", "--force"}, "out.nes"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string>& command = c.command;
    SCOPED_TRACE(command[0] + " " + command[1] + ", " + c.held);
    const Bytes theirs = Text("the editor's image, being saved into");
    put(c.held, theirs);
    auto holder = std::make_unique<RomImage>();
    ASSERT_TRUE(holder->OpenRomImage(path(c.held)).ok());
    ASSERT_FALSE(holder->lockedElsewhere());

    const RunResult refused = cli(command);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(c.held + ": cli_tests (process " + std::to_string(::getpid()) +
                               ") is writing to it; nothing was written (give --wait"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(get(c.held) == theirs);
    EXPECT_FALSE(fs::exists(path("other.nes"))) << "nothing of the batch is written";

    std::vector<std::string> waiting = command;
    waiting.push_back("--wait");
    CommandInBackground waiter([&] { return cli(waiting); });
    EXPECT_TRUE(WaitsForTheLockOf(path(c.held), waiter));
    EXPECT_TRUE(get(c.held) == theirs) << "nothing replaced while the lock is held";
    holder.reset();
    const RunResult waited = waiter.wait();
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_NE(waited.err.find(c.held + ": cli_tests (process " + std::to_string(::getpid()) +
                              ") is writing to it; waiting until it is done"),
              std::string::npos)
        << waited.err;
    EXPECT_FALSE(get(c.held) == theirs);
    fs::remove(path("other.nes"));
  }
  expectInputsUnchanged();
}

// Two builds of different trees into the same image and patch at once: each
// batch is written whole under the locks of both files, so the patch always
// gives the image beside it.
TEST_F(OutputSafety, TwoBuildsIntoTheSameOutputsNeverLeaveAPatchThatDoesNotGiveTheImage) {
  ASSERT_EQ(cli({"export", "img.nes", "--level", "all", "-o", "a"}).exitCode, 0);
  ASSERT_EQ(cli({"export", "edited.nes", "--level", "all", "-o", "b"}).exitCode, 0);
  put("out.nes", image_);
  put("out.bps", patch_);
  for (const bool wait : {false, true}) {
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE(testing::Message() << (wait ? "--wait" : "at once") << ", round " << round);
      std::vector<std::string> argsA = {"build", "a", "--base", "img.nes", "-o", "out.nes", "--patch", "out.bps", "--force"};
      std::vector<std::string> argsB = {"build", "b", "--base", "img.nes", "-o", "out.nes", "--patch", "out.bps", "--force"};
      if (wait) {
        argsA.push_back("--wait");
        argsB.push_back("--wait");
      }
      RunResult first, second;
      std::thread other([&] { second = cli(argsB); });
      first = cli(argsA);
      other.join();
      for (const RunResult* r : {&first, &second}) {
        EXPECT_TRUE(r->exitCode == 0 || (!wait && r->err.find("is writing to it") != std::string::npos)) << r->err;
      }
      const Bytes built = get("out.nes");
      const patch::Outcome<patch::BpsApplied> applied = patch::ApplyBps(image_, get("out.bps"));
      ASSERT_TRUE(applied) << applied.error().reason;
      EXPECT_TRUE(applied.value().target == built) << "the patch gives the image beside it";
      EXPECT_TRUE(built == image_ || built == edited_);
      if (first.exitCode == 0 && second.exitCode != 0) {
        EXPECT_TRUE(built == image_);
      }
      if (second.exitCode == 0 && first.exitCode != 0) {
        EXPECT_TRUE(built == edited_);
      }
    }
  }
  for (const auto& entry : fs::directory_iterator(dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".trinket-"), std::string::npos) << entry.path();
  }
}

// Every file a command reads is held against its outputs: here a tileset
// outside the tree that only the graphics' map of the map tiles names.
TEST_F(OutputSafety, AFileOnlyTheTreesGraphicsNameIsNoOutputEither) {
  ASSERT_EQ(cli({"export", "img.nes", "--level", "all", "-o", "t4"}).exitCode, 0);
  fs::create_directory(dir() / "t4" / "mywork");
  const Bytes tileset = Text(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<tileset version=\"1.10\" name=\"patterns\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"512\" columns=\"16\">\n"
      " <image source=\"../graphics/patterns.png\" width=\"128\" height=\"256\"/>\n"
      "</tileset>\n");
  put("t4/mywork/patterns.tsx", tileset);
  Bytes map = get("t4/graphics/map-tiles.tmx");
  std::string text(map.begin(), map.end());
  const std::size_t start = text.find("<tileset firstgid=\"1\"");
  const std::size_t end = text.find("</tileset>", start);
  ASSERT_NE(end, std::string::npos);
  text.replace(start, end + std::string("</tileset>").size() - start, "<tileset firstgid=\"1\" source=\"../mywork/patterns.tsx\"/>");
  put("t4/graphics/map-tiles.tmx", Text(text));
  ASSERT_EQ(cli({"build", "t4", "--base", "img.nes", "-o", "built.nes"}).exitCode, 0) << "the tree builds";

  for (const char* out : {"t4/mywork/patterns.tsx", "t4/graphics/patterns.png", "t4/graphics/map-tiles.tmx"}) {
    SCOPED_TRACE(out);
    const Bytes before = get(out);
    const RunResult r = cli({"build", "t4", "--base", "img.nes", "-o", out, "--force"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(std::string("refusing to write ") + out + ": it is"), std::string::npos) << r.err;
    EXPECT_TRUE(get(out) == before);
  }
}

// A cloned repository can carry symbolic links. Inside the folder a tree is
// written into, none is written through; reading a tree, none leads out of
// it; one to another file of the tree is read, and said.
TEST_F(OutputSafety, LinksInsideATreeAreNeverWrittenThroughNorFollowedOutOfIt) {
  const auto victimFiles = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir() / "victim")) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> victimBefore = victimFiles();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> command;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"a tree's folder linked out",
       [&] {
         fs::remove_all(dir() / "tree" / "tilesets");
         link("../victim", "tree/tilesets");
       },
       {"export", "img.nes", "--level", "all", "-o", "tree", "--force"}, 1,
       "tree/tilesets is a symbolic link inside the tree being written"},
      {"a map linked out",
       [&] {
         fs::remove(dir() / "tree" / "levels" / "level-05.tmx");
         link("../../victim/passwd", "tree/levels/level-05.tmx");
       },
       {"export", "img.nes", "--level", "all", "-o", "tree", "--force"}, 1,
       "refusing to replace tree/levels/level-05.tmx: it is a symbolic link"},
      {"a map read through a link out of the tree",
       [&] {
         fs::copy_file(dir() / "tree" / "levels" / "level-05.tmx", dir() / "victim" / "map.tmx");
         fs::remove(dir() / "tree" / "levels" / "level-05.tmx");
         link("../../victim/map.tmx", "tree/levels/level-05.tmx");
       },
       {"import", "img.nes", "tree", "--dry-run"}, 1, "tree/levels/level-05.tmx: a link leads out of the tree"},
      {"the graphics read through a linked folder",
       [&] {
         fs::copy(dir() / "tree" / "graphics", dir() / "victim" / "art");
         fs::remove_all(dir() / "tree" / "graphics");
         link("../victim/art", "tree/graphics");
       },
       {"build", "tree", "--base", "img.nes", "-o", "built.nes"}, 1, "a link leads out of the tree"},
      {"a link to another map of the tree",
       [&] {
         fs::remove(dir() / "tree" / "levels" / "level-05.tmx");
         link("level-06.tmx", "tree/levels/level-05.tmx");
       },
       {"import", "img.nes", "tree", "--dry-run"}, 0, "tree/levels/level-05.tmx is a link to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir() / "tree");
    fs::remove_all(dir() / "victim" / "art");
    fs::remove(dir() / "victim" / "map.tmx");
    ASSERT_EQ(cli({"export", "img.nes", "--level", "all", "-o", "tree"}).exitCode, 0);
    c.arrange();
    const std::set<std::string> arranged = victimFiles();
    const RunResult r = cli(c.command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(victimFiles(), arranged) << "nothing made outside the tree";
    EXPECT_FALSE(fs::exists(path("built.nes")));
    expectInputsUnchanged();
  }
  fs::remove_all(dir() / "victim" / "art");
  fs::remove(dir() / "victim" / "map.tmx");
  EXPECT_EQ(victimFiles(), victimBefore);
}

}  // namespace
}  // namespace trinket
