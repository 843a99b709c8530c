// The one file access: bounded reads of regular files (and pipes where a
// caller allows them), the held inputs every read records and every write
// checks, the writer's lock on each file a batch replaces, and folders.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "files/file_reader.h"
#include "files/held_inputs.h"
#include "files/safe_writer.h"
#include "files/writer_lock.h"
#include "support/scratch_folder.h"

namespace trinket::files {
namespace {

using test::Bytes;
using test::ScratchFolder;

Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

class FileAccess : public ::testing::Test {
 protected:
  // The held inputs belong to the process, not to the fixture. Without a release before and after
  // each test, a file read in one test could be refused as an output in another.
  void SetUp() override { ReleaseInputs(); }
  void TearDown() override { ReleaseInputs(); }

  std::string path(const std::string& name) const { return scratch_.path(name); }
  // The parent folders are made first, so a test can name a file such as "art/tiles.tsx" straight
  // away.
  void put(const std::string& name, std::string_view text) const {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    scratch_.put(name, Of(text));
  }
  std::string get(const std::string& name) const {
    const Bytes b = scratch_.get(name);
    return std::string(b.begin(), b.end());
  }
  // A batch of one output. The tests that replace an existing file pass force; those that write a
  // new one can leave the options at their defaults.
  Status write(const std::string& name, std::string_view bytes, WriteOptions options = {}) const {
    return WriteOutputs({Output{path(name), bytes, OutputKind::UserFile}}, options);
  }

  ScratchFolder scratch_{"trinket-files"};
};

TEST_F(FileAccess, ReadsOnlyWhatItMayAndSaysWhyNot) {
  put("ten", "0123456789");
  // Nobody ever opens this FIFO for writing. An ordinary blocking open for reading would wait for
  // a writer, so the read has to notice the file's kind without hanging.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // The target is relative and is looked up from the link's own folder, so it leads to the file
  // "ten" beside it.
  ASSERT_EQ(::symlink("ten", path("link").c_str()), 0);
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
  ReadOptions noLinks;
  noLinks.followLinks = false;
  ReadOptions streams;
  streams.streams = true;
  struct Case {
    const char* name;
    std::string file;
    std::size_t limit;
    ReadOptions options;
    int error;  // 0: read
    const char* reason;
  };
  // The limit itself is allowed: 10 bytes pass with a limit of 10 and fail with 9. The message
  // gives the limit in whole MiB, so 9 bytes read as 0 MiB and 1 << 20 bytes as 1 MiB.
  const Case cases[] = {
      {"exactly at the limit", path("ten"), 10, {}, 0, ""},
      {"one byte over", path("ten"), 9, {}, EFBIG, "larger than the limit of 0 MiB"},
      {"missing", path("none"), 10, {}, ENOENT, "no such file or directory"},
      {"a folder", path("folder"), 10, {}, EISDIR, "is a directory"},
      {"a FIFO, without waiting for a writer", path("fifo"), 10, {}, EINVAL, "not a regular file"},
      {"a link, followed", path("link"), 10, {}, 0, ""},
      {"a link, not followed", path("link"), 10, noLinks, ELOOP, "a symbolic link"},
      {"a device, not a stream here", "/dev/zero", 10, {}, EINVAL, "not a regular file"},
      {"an endless stream, never read past the limit", "/dev/zero", 1 << 20, streams, EFBIG, "larger than the limit of 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> read = ReadFile(c.file, c.limit, "the input", c.options);
    if (c.error == 0) {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(read.value(), "0123456789");
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().error, c.error);
    // The error names the path as the caller gave it, so a refused link is reported under its own
    // name and not under its target's.
    EXPECT_EQ(read.error().subject, c.file);
    EXPECT_NE(read.error().reason.find(c.reason), std::string::npos) << read.error().reason;
  }
}

TEST_F(FileAccess, APipeIsReadToItsEndOnlyWhereStreamsAreAllowed) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Five bytes fit into the pipe's buffer, so the write returns with nobody reading. Closing this
  // end next gives the reader its end of file; while it stayed open, a read to the end would wait.
  ASSERT_EQ(::write(ends[1], "patch", 5), 5);
  ::close(ends[1]);
  const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
  // The refusal must come before any byte is taken. A pipe's data can be read just once, and the
  // second read below still expects all of "patch".
  EXPECT_FALSE(ReadFile(name, 100, "the patch"));
  ReadOptions streams;
  streams.streams = true;
  const Result<std::string> read = ReadFile(name, 100, "the patch", streams);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read.value(), "patch");
  ::close(ends[0]);
}

// Whatever reads a file, no output may then replace it: by its name, by a
// hard link, through a linked folder. A file read only to compare it is no
// input.
TEST_F(FileAccess, EveryReadHoldsItsFileAgainstEveryOutput) {
  put("map.tmx", "map");
  put("art/tiles.tsx", "tileset");
  put("compared.png", "old");
  // A hard link is a second name for the same file, and the symbolic link below gives a second
  // path to the folder. Comparing path strings would miss both.
  ASSERT_EQ(::link(path("map.tmx").c_str(), path("hard.tmx").c_str()), 0);
  ASSERT_EQ(::symlink("art", path("linked").c_str()), 0);
  // The third argument is how a later refusal describes the file: "the map" here becomes "it is
  // the same file as the map" there.
  ASSERT_TRUE(ReadFile(path("map.tmx"), 100, "the map"));
  const Folder art(path("art"));
  ASSERT_TRUE(art.read("tiles.tsx", 100, "a tileset of the map"));
  ReadOptions compareOnly;
  compareOnly.hold = false;
  ASSERT_TRUE(ReadFile(path("compared.png"), 100, "", compareOnly));

  struct Case {
    const char* output;
    const char* refusal;  // nullptr: written
  };
  // hard.tmx and linked/tiles.tsx were not read under these names, yet both must be refused,
  // because the file behind each of them was read.
  const Case cases[] = {
      {"map.tmx", "it is the same file as the map "},
      {"hard.tmx", "it is the same file as the map "},
      {"art/tiles.tsx", "it is the same file as a tileset of the map "},
      {"linked/tiles.tsx", "it is the same file as a tileset of the map "},
      {"compared.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string before = get(c.output);
    WriteOptions force;
    // Replacing is permitted on purpose, so a refusal here comes from the held input and not from
    // the file being there already.
    force.force = true;
    const Status written = write(c.output, "new", force);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(written) << written.error().message();
      EXPECT_EQ(get(c.output), "new");
      continue;
    }
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find(c.refusal), std::string::npos) << written.error().message();
    EXPECT_EQ(get(c.output), before);
  }
  ReleaseInputs();
  WriteOptions force;
  force.force = true;
  EXPECT_TRUE(write("map.tmx", "new", force)) << "released inputs are no longer held";
}

TEST_F(FileAccess, AFolderReadsRelativeToItselfAndMissingFilesAreAbsent) {
  put("tree/graphics/patterns.png", "png");
  put("tree/tilesets/tiles.tsx", "tsx");
  const Folder graphics(path("tree/graphics"));
  ASSERT_TRUE(graphics.exists());
  // Looked up from tree/graphics, this leads to tree/tilesets/tiles.tsx: a folder's reads may go
  // up out of it.
  const Result<std::string> beside = graphics.read("../tilesets/tiles.tsx", 100, "a tileset");
  ASSERT_TRUE(beside) << beside.error().message();
  EXPECT_EQ(beside.value(), "tsx");
  const Result<std::string> missing = graphics.read("sprites.json", 100, "a graphics file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error, ENOENT);
  EXPECT_EQ(missing.error().subject, path("tree/graphics") + "/sprites.json");

  // Making a Folder for a path that is missing is no error. exists() tells it, and a read gives
  // the same ENOENT as a missing file, so a caller can treat both alike.
  const Folder none(path("tree/none"));
  EXPECT_FALSE(none.exists());
  const Result<std::string> inNone = none.read("patterns.png", 100, "a graphics file");
  ASSERT_FALSE(inNone);
  EXPECT_EQ(inNone.error().error, ENOENT) << "a folder that is not there holds nothing";
}

// A file being replaced is locked first: another writer holding it (the
// editor saving into it) makes the batch refuse at once, naming it, or wait.
TEST_F(FileAccess, AFileAnotherWriterHoldsIsNotReplacedUntilItIsDone) {
  put("out.nes", "old");
  const int holder = ::open(path("out.nes").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // The lock is taken through a descriptor of this same process and still stops the writer, so the
  // test needs no second program. That is also why the message below carries this process's own
  // number.
  ASSERT_EQ(TryWriterLock(holder), 0);

  WriteOptions options;
  options.force = true;
  // This adds the advice about --wait to the refusal; it does not make the writer wait. Waiting
  // needs the wait option, set further down.
  options.waitOffered = true;
  const Status refused = write("out.nes", "new", options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), path("out.nes") + ": files_tests (process " + std::to_string(::getpid()) +
                                           ") is writing to it; nothing was written (give --wait to wait until it "
                                           "is done)");
  EXPECT_EQ(get("out.nes"), "old");

  // Waiting: the holder renames a file of its own over the name, locked,
  // before it lets go of the old one, as a second batch would; the waiting
  // batch then waits for that file too, and replaces it once it is free.
  options.wait = true;
  // Atomic because the callback counts up while the other thread polls the value to see how far
  // the writer has come.
  std::atomic<int> waits = 0;
  options.onWait = [&](const std::string& name, const std::string& who) {
    EXPECT_EQ(name, path("out.nes"));
    EXPECT_NE(who.find("files_tests"), std::string::npos);
    ++waits;
  };
  std::string seenWhileLocked;
  std::thread other([&] {
    while (waits == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    put("theirs.nes", "theirs");
    const int theirs = ::open(path("theirs.nes").c_str(), O_RDWR | O_CLOEXEC);
    // The new file is locked before it is renamed, so out.nes at no time names a file that is free
    // to replace. A writer that locks the old file after the holder closes it must notice that the
    // name now leads elsewhere.
    ASSERT_EQ(TryWriterLock(theirs), 0);
    ASSERT_EQ(::rename(path("theirs.nes").c_str(), path("out.nes").c_str()), 0);
    ::close(holder);
    // Bounded, so that a writer that does not wait again fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Holds the second lock until the writer reports its second wait, or until 10 seconds have
    // passed.
    while (waits == 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read while the second lock is still held; the close after it lets the writer go on.
    seenWhileLocked = get("out.nes");
    ::close(theirs);
  });
  const Status written = write("out.nes", "new", options);
  // seenWhileLocked is a plain string written by the other thread, so it may be read only after
  // the join.
  other.join();
  ASSERT_TRUE(written) << written.error().message();
  // One wait for the original file and one for the file renamed over it.
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(seenWhileLocked, "theirs") << "the file renamed in was not replaced while its writer held it";
  EXPECT_EQ(get("out.nes"), "new");
  // No entry with ".trinket-" in its name may be left beside the output once the batch is done.
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".trinket-"), std::string::npos) << entry.path();
  }
}

TEST_F(FileAccess, ALockedFileStopsTheWholeBatch) {
  put("a.nes", "old a");
  put("b.bps", "old b");
  const int holder = ::open(path("b.bps").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A plain flock from any program counts as a writer's lock. It belongs to the open file, not the
  // process, so the writer's own open of b.bps conflicts with it even here.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  WriteOptions options;
  options.force = true;
  // The locked file comes second. That a.nes stays "old a" shows that the batch is stopped before
  // its first file is replaced, not halfway through.
  const Status refused = WriteOutputs({{path("a.nes"), "new a", OutputKind::UserFile}, {path("b.bps"), "new b", OutputKind::UserFile}}, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().find("--wait"), std::string::npos) << "no advice for a command without --wait";
  EXPECT_EQ(get("a.nes"), "old a") << "nothing of the batch is written";
  EXPECT_EQ(get("b.bps"), "old b");
  ::close(holder);
  // Closing the descriptor released the lock, so the same batch now goes through in full.
  EXPECT_TRUE(WriteOutputs({{path("a.nes"), "new a", OutputKind::UserFile}, {path("b.bps"), "new b", OutputKind::UserFile}}, options));
  EXPECT_EQ(get("a.nes"), "new a");
  EXPECT_EQ(get("b.bps"), "new b");
}

TEST_F(FileAccess, NewFilesGetTheModeAskedForAndReplacedOnesKeepTheirs) {
  put("kept.nes", "old");
  // 0640 differs from the 0600 asked for below, so the check can tell a kept mode from a newly set
  // one. chmod sets it exactly, whatever the umask.
  ASSERT_EQ(::chmod(path("kept.nes").c_str(), 0640), 0);
  WriteOptions force;
  force.force = true;
  ASSERT_TRUE(WriteOutputs({{path("private.nes"), "copy", OutputKind::UserFile, 0600},
                            {path("kept.nes"), "new", OutputKind::UserFile, 0600}},
                           force));
  struct stat st {};
  ASSERT_EQ(::stat(path("private.nes").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path("kept.nes").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileAccess, FoldersAreMadeAsAskedAndAFileInTheWayIsNamed) {
  put("file", "x");
  struct Case {
    const char* name;
    bool parents;
    const char* reason;  // nullptr: made
  };
  // The rows run in order in one folder: the second row needs the first, and shows that a folder
  // already there counts as made. The flag says whether missing parents are made too, and without
  // it "missing/child" fails.
  const Case cases[] = {
      {"a/b/c", true, nullptr},
      {"a/b/c", true, nullptr},  // there already
      {"single", false, nullptr},
      {"missing/child", false, "the folder cannot be made: no such file or directory"},
      {"file/child", true, "the folder cannot be made: not a directory"},
      {"file", true, "not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status made = MakeFolder(path(c.name), c.parents);
    if (c.reason == nullptr) {
      EXPECT_TRUE(made) << made.error().message();
      EXPECT_TRUE(std::filesystem::is_directory(path(c.name)));
      continue;
    }
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), path(c.name) + ": " + c.reason);
  }
}

// A tree's file is written into the folders of the tree as its path names
// them, none of them a link and none of them "..".
TEST_F(FileAccess, ATreesFileIsWrittenThroughNoLinkedFolderOfTheTree) {
  put("tree/levels/old.tmx", "old");
  put("victim/keep", "keep");
  // The link lies in tree/, so "../victim" leads to the folder beside the tree. A write through
  // tree/tilesets would land outside the tree.
  ASSERT_EQ(::symlink("../victim", path("tree/tilesets").c_str()), 0);
  struct Case {
    std::string output;
    const char* refusal;  // nullptr: written
  };
  // A "." and a doubled slash are accepted, since they stay within the tree, but a ".." is
  // refused. A missing folder is refused as well: the writer does not make it.
  const Case cases[] = {
      {"tree/levels/level-01.tmx", nullptr},
      {"tree/./levels//level-02.tmx", nullptr},
      {"tree/game.json", nullptr},
      {"tree/tilesets/tiles.png", "tree/tilesets is a symbolic link inside the tree being written"},
      {"tree/levels/../tilesets/tiles.tsx", "it goes up out of a folder of the tree"},
      {"tree/missing/level.tmx", "folder " },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Output output{path(c.output), "bytes", OutputKind::Derived};
    // Naming the tree asks for the check of each folder below it; the outputs in the other tests
    // leave this unset.
    output.tree = path("tree");
    const Status written = WriteOutputs({output}, {});
    if (c.refusal == nullptr) {
      ASSERT_TRUE(written) << written.error().message();
      EXPECT_EQ(get(c.output), "bytes");
      continue;
    }
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find(c.refusal), std::string::npos) << written.error().message();
  }
  EXPECT_EQ(std::filesystem::directory_iterator(path("victim"))->path().filename(), "keep");
  // With the check above, this shows that the victim folder still holds "keep" and nothing else.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("victim")), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace trinket::files
