// trinket-cli patch, run as a user runs it: patches made and applied give
// the edited image exactly; every refusal exits 1 with the file, the offset
// and the reason, and leaves no output and the image untouched; outputs
// never overwrite an input; info shows what a patch holds.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "patch/bps.h"
#include "patch/crc32.h"
#include "patch/ips.h"
#include "rom/level_records.h"
#include "sample_image.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/test_image.h"

namespace trinket {
namespace {

namespace fs = std::filesystem;
using patch::Bytes;

// Expected checksums come from the patch library's own Crc32 and Crc32Text, so the messages below
// are checked against the library's format rather than against fixed numbers.
std::string CrcOf(const Bytes& b) { return patch::Crc32Text(patch::Crc32(b)); }

// Appends the parts in order, and an empty part adds nothing. Byte lists in braces and Text() can
// be mixed, which lets a test spell out a patch record by record.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The length comes from the string_view, so no terminating zero is added: Text("PATCH") is exactly
// 5 bytes. The offsets expected in the refusal messages count on this.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A fresh folder for each test; the tool runs inside it, so messages name
// the files as they are given.
class PatchCli : public ::testing::Test, protected test::ScratchFolder {
 protected:
  PatchCli() : ScratchFolder("trinket-patch-cli") {}

  bool exists(const std::string& name) const {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link left behind still counts as
    // existing. With the error_code a failed lookup gives false instead of an exception.
    return fs::exists(fs::symlink_status(dir() / name, ec));
  }
  // The files in the folder, to see that a refusal left nothing behind (not
  // even a temporary file).
  std::set<std::string> files() const {
    // Holds names only. A file whose contents were rewritten under the same name does not show
    // here, so the tests compare contents separately with get().
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.insert(e.path().filename().string());
    return names;
  }

  // Arguments name files relative to the scratch folder, because the tool is started with that
  // folder as its working directory. A test that needs a write to fail partway passes a
  // fileSizeLimit in bytes smaller than the output.
  test::RunResult cli(const std::vector<std::string>& args, long long fileSizeLimit = -1) const {
    test::RunOptions options;
    options.workingDirectory = dir().string();
    options.fileSizeLimit = fileSizeLimit;
    return test::RunProgram(TRINKET_CLI_PATH, args, options);
  }

};

// An edit saved by the editor's own save routine: level 5 repainted and an
// object moved, the starting level changed.
Bytes EditorSave(const Bytes& image) {
  // Works on a temporary copy through RomImage, so the caller's bytes stay as they are. The checks
  // are EXPECT and not ASSERT because ASSERT may only be used in a function returning void; after
  // a failure the function goes on and still returns the file's bytes.
  test::TempFile file(image);
  RomImage rom;
  EXPECT_TRUE(rom.OpenRomImage(file.path()).ok());
  LevelTileBuffer tiles{};
  LevelObjectBuffer objects{};
  EXPECT_TRUE(LoadLevel(rom, 5, tiles, objects));
  // Repaints 40 cells, 100 to 139, with a single value, which gives the patch makers a run of
  // equal bytes beside the scattered record changes.
  for (int i = 100; i < 140; ++i) tiles[i] = 0x21;
  objects[4] = 3;
  objects[5] = 4;
  EXPECT_TRUE(SaveLevel(rom, 5, 1, std::nullopt, tiles, objects));
  EXPECT_TRUE(rom.WriteRomByte(kStartLevelOffset, 7));
  // The image is closed before the file is read back, so the bytes returned are those of the
  // finished save.
  rom.CloseRomImage();
  return file.read();
}

// Runs each edited image through create and apply in both formats. The pairs cover an edit that
// keeps the size, one that adds a tail and one that cuts the image short, since each format has to
// record a change of size as well as changed bytes.
TEST_F(PatchCli, CreateThenApplyGivesTheEditedImage) {
  const Bytes original = sample::MakeSampleImage();
  Bytes grown = original;
  // The 3000 new bytes are zeros except the one at +10, so the patch has to carry both the growth
  // and a changed byte inside the new tail.
  grown.resize(original.size() + 3000, 0);
  grown[original.size() + 10] = 0x42;
  // Needs a sample image of at least 50000 bytes, or the iterator would run past its end.
  const Bytes shrunk(original.begin(), original.begin() + 50000);
  struct Pair {
    const char* name;
    Bytes edited;
  };
  // Level 5 taken to Tiled and brought back into level 10's slot.
  put("imported.nes", original);
  const test::RunResult exported = cli({"export", "imported.nes", "--level", "5", "-o", "level5.tmx"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  const test::RunResult imported = cli({"import", "imported.nes", "--level", "10", "level5.tmx"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  // import edits its image in place. If it had changed nothing, the "import" pair would only
  // exercise an empty patch, so the test stops here.
  ASSERT_FALSE(get("imported.nes") == original);
  const Pair pairs[] = {{"editor_save", EditorSave(original)},
                        {"import", get("imported.nes")},
                        {"grown", grown},
                        {"shrunk", shrunk}};
  put("original.nes", original);
  for (const Pair& p : pairs) {
    for (const char* ext : {"ips", "bps"}) {
      SCOPED_TRACE(std::string(p.name) + "." + ext);
      put("edited.nes", p.edited);
      const std::string patchName = std::string("hack.") + ext;
      // --force is needed because the pairs share file names: from the second pair on, hack.ips
      // and hack.bps are already there and create would refuse to replace them.
      const test::RunResult made = cli({"patch", "create", "original.nes", "edited.nes", "-o", patchName, "--force"});
      ASSERT_EQ(made.exitCode, 0) << made.err;
      EXPECT_EQ(made.err, "");
      // The checksums of both images, so a user can say which image the
      // patch is for.
      EXPECT_EQ(made.out, patchName + ": " + (ext[0] == 'i' ? "IPS" : "BPS") + " patch, " +
                              std::to_string(get(patchName).size()) + " bytes\noriginal.nes: " +
                              std::to_string(original.size()) + " bytes, CRC32 " + CrcOf(original) +
                              "\nedited.nes: " + std::to_string(p.edited.size()) + " bytes, CRC32 " +
                              CrcOf(p.edited) + "\n");
      // The same bytes as the core makes, every time.
      const Bytes expected = ext[0] == 'i' ? patch::CreateIps(original, p.edited).value()
                                           : patch::CreateBps(original, p.edited).value();
      // Compared apart from the round trip below, because different patch bytes could still
      // rebuild the same image.
      EXPECT_TRUE(get(patchName) == expected);

      // out.nes is left over from the previous round, hence --force. A stale file cannot pass for
      // a result, because the exit code and the contents are both checked.
      const test::RunResult applied = cli({"patch", "apply", "original.nes", patchName, "-o", "out.nes", "--force"});
      ASSERT_EQ(applied.exitCode, 0) << applied.err;
      EXPECT_EQ(applied.err, "");
      EXPECT_EQ(applied.out, "out.nes: " + std::to_string(p.edited.size()) + " bytes, CRC32 " + CrcOf(p.edited) + "\n");
      EXPECT_TRUE(get("out.nes") == p.edited);
      EXPECT_TRUE(get("original.nes") == original);
    }
  }
}

TEST_F(PatchCli, TheFormatFollowsTheExtensionOrFormat) {
  // The first argument is the image size in bytes. The second only has to differ between a and b,
  // so that there is something to patch.
  const Bytes a = test::ImageBuilder(100, 1).bytes();
  const Bytes b = test::ImageBuilder(100, 2).bytes();
  put("a.nes", a);
  put("b.nes", b);
  // An upper-case extension must select the format just as a lower-case one does.
  const test::RunResult upper = cli({"patch", "create", "a.nes", "b.nes", "-o", "HACK.IPS"});
  ASSERT_EQ(upper.exitCode, 0) << upper.err;
  EXPECT_TRUE(get("HACK.IPS") == patch::CreateIps(a, b).value());
  // The .patch extension names neither format, so --format alone decides here.
  const test::RunResult named = cli({"patch", "create", "a.nes", "b.nes", "-o", "hack.patch", "--format", "bps"});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_TRUE(get("hack.patch") == patch::CreateBps(a, b).value());
  // apply tells the format from the bytes, whatever the name.
  const test::RunResult applied = cli({"patch", "apply", "a.nes", "hack.patch", "-o", "out.nes"});
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_TRUE(get("out.nes") == b);

  // The same image twice: the empty patch, and a warning that it changes
  // nothing.
  const test::RunResult same = cli({"patch", "create", "a.nes", "a.nes", "-o", "same.ips"});
  ASSERT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.err, "trinket-cli: warning: a.nes and a.nes are the same: the patch changes nothing\n");
  // With no records between them the header and footer meet: 5 bytes of "PATCH" and 3 of "EOF", 8
  // in all.
  EXPECT_TRUE(get("same.ips") == Text("PATCHEOF"));

  // Command lines that are wrong in themselves. They exit 2, which sets them apart from the
  // refusals in the other tests, where the command is well formed but the files are not acceptable
  // and the exit code is 1.
  struct Usage {
    std::vector<std::string> args;
    std::string message;
  };
  const Usage usages[] = {
      {{"patch", "create", "a.nes", "b.nes", "-o", "x.bin"},
       "patch create: cannot tell the format from x.bin: name it .ips or .bps, or give --format"},
      {{"patch", "create", "a.nes", "b.nes", "-o", "x.ips", "--format", "bps"},
       "patch create: --format bps does not match the extension of x.ips"},
      {{"patch", "create", "a.nes", "b.nes", "-o", "x.ips", "--format", "ups"},
       "patch create: unknown format 'ups': give ips or bps"},
      {{"patch", "create", "a.nes", "b.nes"}, "patch create: give the patch to write with -o"},
      {{"patch", "apply", "a.nes", "hack.patch"}, "patch apply: give the patched image to write with -o"},
      {{"patch", "create", "a.nes", "-o", "x.ips"}, "patch create: missing arguments"},
      {{"patch"}, "patch: give a sub-command: create, apply or info"},
      {{"patch", "make"}, "patch: unknown sub-command 'make': give create, apply or info"},
  };
  const std::set<std::string> before = files();
  for (const Usage& u : usages) {
    SCOPED_TRACE(u.message);
    const test::RunResult r = cli(u.args);
    EXPECT_EQ(r.exitCode, 2);
    // Only the first line is compared, so help text may follow it. Without a newline, find gives
    // npos and substr takes the whole output.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "trinket-cli: " + u.message);
  }
  // One comparison after the loop covers all the cases: none of them may have created x.bin, x.ips
  // or any other file.
  EXPECT_EQ(files(), before);
}

// Refusals of apply: each names the patch, the offset and the reason, exits
// 1, writes nothing, and leaves the image as it was.
TEST_F(PatchCli, RefusedPatchesWriteNothing) {
  const Bytes image = test::ImageBuilder(64, 3).bytes();
  const Bytes other = test::ImageBuilder(64, 4).bytes();
  // Made from `other` into a third image: `image` is neither of the two.
  const Bytes bps = patch::CreateBps(other, test::ImageBuilder(64, 5).bytes()).value();
  // A valid patch for `image`, kept as the reference for the damaged copy: its checksum is the one
  // the damaged patch still states.
  const Bytes good = patch::CreateBps(image, other).value();
  Bytes damaged = good;
  // Flips one bit ahead of the last four bytes, which hold the patch's checksum. The stored value
  // therefore stays as it was while the bytes before it now give another one.
  damaged[8] ^= 1;
  // The CRC of everything but the last four bytes, the part a BPS patch's own checksum covers. For
  // `good` this equals the stored value, for `damaged` it is what the tool computes. The input
  // must hold at least 4 bytes, or the subtraction would wrap.
  auto prefixCrc = [](const Bytes& b) { return patch::Crc32Text(patch::Crc32(patch::ByteSpan(b).first(b.size() - 4))); };
  // BPS1, source 64, target 2^60, no metadata, with correct checksums.
  Bytes huge = Join({Text("BPS1"), {0xC0, 0x00, 0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x8E, 0x80}});
  // The target size sits at offset 5, seven bits to a byte, low bits first, with the high bit
  // marking the last byte. BPS also adds the next place value after each byte that is not the
  // last: 0x00 gives 128, 0x7F brings it to 2^14 and then 2^15 with the carry, six 0x7E bytes take
  // it to 2^57, and 0x8E adds 14 * 2^56, which makes 2^60.
  for (std::uint32_t crc : {patch::Crc32(image), 0u}) {
    // Checksums are stored lowest byte first: 0x12345678 would go in as 78 56 34 12. The source
    // checksum comes first, then the target's.
    for (int i = 0; i < 4; ++i) huge.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  }
  // Has to come after both checksums are appended, since the patch checksum covers them too. With
  // it correct, the patch is not refused as damaged and the huge target size is what remains to
  // refuse.
  const std::uint32_t hugeCrc = patch::Crc32(huge);
  for (int i = 0; i < 4; ++i) huge.push_back(static_cast<std::uint8_t>(hugeCrc >> (8 * i)));

  // `message` is what follows "trinket-cli: " on the last line of the error output. It starts with
  // "p" because every case is saved under that name.
  struct Case {
    const char* name;
    Bytes patch;
    std::string message;
  };
  // Offsets count from the start of the patch. In the first case the header takes bytes 0 to 4 and
  // the first record 6 bytes (3 offset, 2 length, 1 data), so the bad record starts at 5 + 6 = 11,
  // 0xB. A BPS patch ends with 12 bytes of checksums, source, target and patch: a wrong image is
  // reported at size - 12, a damaged patch at size - 4.
  const Case cases[] = {
      {"rle_of_length_zero", Join({Text("PATCH"), {0, 0, 1, 0, 1, 0xAA}, {0, 0, 9, 0, 0, 0, 0, 0xFF}, Text("EOF")}),
       "p: offset 0xB: RLE record of length 0"},
      {"missing_footer", Join({Text("PATCH"), {0, 0, 1, 0, 2, 0xAA, 0xBB}}),
       "p: offset 0xC: the patch ends without the \"EOF\" footer"},
      {"record_cut_short", Join({Text("PATCH"), {0, 0, 1, 0, 9, 0xAA}}),
       "p: offset 0x5: record cut short: it holds 1 of its 9 bytes"},
      {"bytes_after_the_footer", Join({Text("PATCH"), Text("EOF"), {1, 2}}),
       "p: offset 0x8: 2 unexpected bytes after the \"EOF\" footer"},
      {"not_a_patch", Text("hello, world"),
       "p: offset 0x0: not an IPS or BPS patch: it starts with neither \"PATCH\" nor \"BPS1\""},
      {"empty", {}, "p: offset 0x0: not an IPS or BPS patch: it starts with neither \"PATCH\" nor \"BPS1\""},
      {"bps_for_another_image", bps,
       "p: offset " + patch::HexText(bps.size() - 12) + ": this patch is for another image: it was made for 64 bytes with CRC32 " +
           CrcOf(other) + ", the image is 64 bytes with CRC32 " + CrcOf(image) + " (--ignore-checksum applies it anyway)"},
      {"bps_damaged", damaged,
       "p: offset " + patch::HexText(damaged.size() - 4) + ": the patch is damaged: it states CRC32 " + prefixCrc(good) +
           ", its bytes give " + prefixCrc(damaged)},
      {"bps_target_of_2_to_the_60", huge,
       "p: offset 0x5: the target size 1152921504606846976 is larger than the limit of 67108864 bytes"},
  };
  put("image.nes", image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("p", c.patch);
    // Taken after p is written, so the patch itself is part of the expected set and anything new
    // must come from the tool.
    const std::set<std::string> before = files();
    // --ignore-checksum lets an image with the wrong checksum through
    // (tested below), never any of the others.
    const bool overridable = std::string_view(c.name) == "bps_for_another_image";
    for (bool ignore : {false, true}) {
      if (ignore && overridable) continue;
      std::vector<std::string> args{"patch", "apply", "image.nes", "p", "-o", "out.nes"};
      if (ignore) args.push_back("--ignore-checksum");
      const test::RunResult r = cli(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      // Only the last message is compared, because a warning may come before it, such as the one
      // that --ignore-checksum has no effect on an IPS patch.
      const std::string last = r.err.substr(r.err.rfind("trinket-cli: "));
      EXPECT_EQ(last, "trinket-cli: " + c.message + "\n");
      EXPECT_EQ(files(), before);
      EXPECT_FALSE(exists("out.nes"));
      EXPECT_TRUE(get("image.nes") == image);
    }
  }
}

TEST_F(PatchCli, IgnoreChecksumAppliesToAnotherImageWithAWarning) {
  const Bytes original = test::ImageBuilder(64, 3).bytes();
  Bytes edited = original;
  edited[10] = 0xEE;
  // Differs from the original at byte 40 only, a place the patch does not change, so the edit and
  // the difference can be told apart in the result.
  Bytes other = original;
  other[40] ^= 0xFF;
  put("other.nes", other);
  put("hack.bps", patch::CreateBps(original, edited).value());
  const test::RunResult r = cli({"patch", "apply", "other.nes", "hack.bps", "-o", "out.nes", "--ignore-checksum"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Unchanged bytes are taken from the image the user gives, not from the original. The result
  // therefore keeps the flipped byte 40 of other.nes and gains 0xEE at byte 10.
  Bytes expected = other;
  expected[10] = 0xEE;
  EXPECT_TRUE(get("out.nes") == expected);
  // Two warnings, in the order the checks are made: the source checksum does not fit the image,
  // and then the patched image does not have the target checksum the patch states.
  EXPECT_EQ(r.err, "trinket-cli: warning: hack.bps: this patch is for another image: it was made for 64 bytes with CRC32 " +
                       CrcOf(original) + ", the image is 64 bytes with CRC32 " + CrcOf(other) +
                       "; applied anyway (--ignore-checksum)\n"
                       "trinket-cli: warning: hack.bps: the patched image has CRC32 " +
                       CrcOf(expected) + ", the patch states " + CrcOf(edited) + "; applied anyway (--ignore-checksum)\n");

  // IPS has no checksums to ignore: said, and applied as always.
  put("hack.ips", patch::CreateIps(original, edited).value());
  // Written to out2.nes because out.nes exists by now and this run gives no --force.
  const test::RunResult ips = cli({"patch", "apply", "other.nes", "hack.ips", "-o", "out2.nes", "--ignore-checksum"});
  ASSERT_EQ(ips.exitCode, 0) << ips.err;
  EXPECT_EQ(ips.err, "trinket-cli: warning: --ignore-checksum has no effect: an IPS patch carries no checksums\n");
  EXPECT_TRUE(get("out2.nes") == expected);
}

TEST_F(PatchCli, TheOutputIsNeverAnInputAndExistingFilesNeedForce) {
  const Bytes image = test::ImageBuilder(64, 3).bytes();
  Bytes edited = image;
  edited[0] = 0;
  const Bytes ips = patch::CreateIps(image, edited).value();
  put("image.nes", image);
  put("edited.nes", edited);
  put("hack.ips", ips);
  // Two more ways to reach image.nes. A hard link has a path of its own that resolves to nothing
  // else, so comparing paths would miss it; the files themselves have to be compared.
  fs::create_hard_link(path("image.nes"), path("hard.nes"));
  // The link's target is relative and is resolved from the folder the link is in, so it finds
  // image.nes there.
  fs::create_symlink("image.nes", path("soft.nes"));

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases that name an input as output all pass --force, to show that it does not lift this
  // rule; the last two leave it out and name an unrelated existing file. The create cases that
  // write to a .nes name also give --format, because that extension does not tell the format.
  const Case cases[] = {
      {{"patch", "apply", "image.nes", "hack.ips", "-o", "image.nes", "--force"},
       "refusing to write image.nes: it is the same file as the image image.nes"},
      {{"patch", "apply", "image.nes", "hack.ips", "-o", "hard.nes", "--force"},
       "refusing to write hard.nes: it is the same file as the image image.nes"},
      {{"patch", "apply", "image.nes", "hack.ips", "-o", "soft.nes", "--force"},
       "refusing to write soft.nes: it is the same file as the image image.nes"},
      {{"patch", "apply", "soft.nes", "hack.ips", "-o", "./image.nes", "--force"},
       "refusing to write ./image.nes: it is the same file as the image soft.nes"},
      {{"patch", "apply", "image.nes", "hack.ips", "-o", "hack.ips", "--force"},
       "refusing to write hack.ips: it is the same file as the patch hack.ips"},
      {{"patch", "create", "image.nes", "edited.nes", "-o", "edited.nes", "--format", "ips", "--force"},
       "refusing to write edited.nes: it is the same file as the edited image edited.nes"},
      {{"patch", "create", "image.nes", "edited.nes", "-o", "hard.nes", "--format", "bps", "--force"},
       "refusing to write hard.nes: it is the same file as the original image image.nes"},
      {{"patch", "apply", "image.nes", "hack.ips", "-o", "edited.nes"}, "edited.nes exists: give --force to replace it"},
      {{"patch", "create", "image.nes", "edited.nes", "-o", "hack.ips"}, "hack.ips exists: give --force to replace it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const test::RunResult r = cli(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "trinket-cli: " + c.message + "\n");
    // The contents are checked after each case, so a wrong write is reported under the case that
    // made it and not at the end.
    EXPECT_TRUE(get("image.nes") == image);
    EXPECT_TRUE(get("edited.nes") == edited);
    EXPECT_TRUE(get("hack.ips") == ips);
    // Moving a finished file over soft.nes would leave image.nes intact but turn the link into a
    // plain file, which the comparison of contents would not show.
    EXPECT_TRUE(fs::is_symlink(dir() / "soft.nes"));
  }

  // --force replaces another file.
  const test::RunResult forced = cli({"patch", "apply", "image.nes", "hack.ips", "-o", "edited.nes", "--force"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_TRUE(get("edited.nes") == edited);
  // image.nes and hard.nes must still be two names of one file. Had either been replaced by a new
  // file, the count would have dropped to 1; the symbolic link does not count.
  EXPECT_EQ(fs::hard_link_count(path("image.nes")), 2u);
}

TEST_F(PatchCli, AFailedWriteLeavesNoOutputAndAnOldOutputAsItWas) {
  const Bytes image = test::ImageBuilder(20000, 3).bytes();
  Bytes edited = image;
  edited[5] ^= 1;
  put("image.nes", image);
  put("hack.bps", patch::CreateBps(image, edited).value());
  const std::set<std::string> before = files();
  // The output would be 20000 bytes and the limit is 4096, so the write fails partway. The patch
  // was written by the test itself, outside the limit.
  const test::RunResult r = cli({"patch", "apply", "image.nes", "hack.bps", "-o", "out.nes"}, 4096);
  EXPECT_EQ(r.exitCode, 1);
  // rfind with position 0 tests how the text starts. The reason after the file name is left open,
  // as it may depend on the system.
  EXPECT_EQ(r.err.rfind("trinket-cli: out.nes: ", 0), 0u) << r.err;
  // The full set of names also catches a half-written temporary file, which a check for out.nes
  // alone would miss.
  EXPECT_EQ(files(), before);

  put("old.nes", Bytes(10, 0xAB));
  const test::RunResult forced = cli({"patch", "apply", "image.nes", "hack.bps", "-o", "old.nes", "--force"}, 4096);
  EXPECT_EQ(forced.exitCode, 1);
  // The old output must survive whole, so it may not be truncated or overwritten before the new
  // contents are completely written.
  EXPECT_TRUE(get("old.nes") == Bytes(10, 0xAB));
  EXPECT_TRUE(get("image.nes") == image);
}

TEST_F(PatchCli, FilesAboveTheLimitAreRefusedUnread) {
  put("small.nes", Bytes(16, 1));
  // Sparse: 64 MiB and one byte, without writing them.
  put("huge.nes", {});
  // Sets the length one byte past the limit without storing any data, so the test needs no 64 MiB
  // of disk space.
  ASSERT_EQ(::truncate(path("huge.nes").c_str(), static_cast<off_t>(patch::kMaxImageSize) + 1), 0);
  // A well-formed patch with no records, so the size of the image is the only thing apply can
  // refuse.
  put("hack.ips", Join({Text("PATCH"), Text("EOF")}));
  // create is given the large file as the edited image and apply as the image to patch, so the
  // limit is tested on both arguments.
  const test::RunResult create = cli({"patch", "create", "small.nes", "huge.nes", "-o", "x.bps"});
  EXPECT_EQ(create.exitCode, 1);
  EXPECT_EQ(create.err, "trinket-cli: huge.nes: larger than the limit of 64 MiB\n");
  const test::RunResult apply = cli({"patch", "apply", "huge.nes", "hack.ips", "-o", "out.nes"});
  EXPECT_EQ(apply.exitCode, 1);
  EXPECT_EQ(apply.err, "trinket-cli: huge.nes: larger than the limit of 64 MiB\n");
  EXPECT_FALSE(exists("x.bps"));
  EXPECT_FALSE(exists("out.nes"));
}

TEST_F(PatchCli, IpsRefusesChangesPastSixteenMebibytes) {
  Bytes original(std::size_t{17} << 20, 0);
  put("a.nes", original);
  // a.nes is already written, so from here on `original` holds the edited image, and the last
  // check compares with that. The changed byte is at 0x1000000 + 3 = 0x1000003, while the 3-byte
  // offset of an IPS record ends at 0xFFFFFF.
  original[(std::size_t{16} << 20) + 3] = 1;
  put("b.nes", original);
  const test::RunResult ips = cli({"patch", "create", "a.nes", "b.nes", "-o", "x.ips"});
  EXPECT_EQ(ips.exitCode, 1);
  EXPECT_EQ(ips.err, "trinket-cli: b.nes: offset 0x1000003: IPS cannot hold changes at or past 16 MiB: make a BPS patch\n");
  EXPECT_FALSE(exists("x.ips"));
  // The same change goes into a BPS patch, which has no such offset limit, so the advice in the
  // IPS message holds.
  const test::RunResult bps = cli({"patch", "create", "a.nes", "b.nes", "-o", "x.bps"});
  ASSERT_EQ(bps.exitCode, 0) << bps.err;
  const test::RunResult applied = cli({"patch", "apply", "a.nes", "x.bps", "-o", "out.nes"});
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_TRUE(get("out.nes") == original);
}

TEST_F(PatchCli, InfoShowsFormatSizesChecksumsAndRanges) {
  // The values under the edit are fixed so that every edited byte really changes: 0x11 becomes 0
  // across 0x20 to 0x3F, and 0x40 becomes 0x41 at 0x80. That makes 32 + 1 = 33 cells and two
  // ranges.
  const Bytes original = test::ImageBuilder(0x100, 3).fill(0x20, 0x20, 0x11).set(0x80, 0x40).bytes();
  Bytes edited = original;
  for (int i = 0x20; i < 0x40; ++i) edited[i] = 0;
  edited[0x80] ^= 1;
  // Cuts 16 bytes off the end, 256 to 240. These appear as the truncation or the target size, not
  // as a changed range.
  edited.resize(0xF0);
  put("hack.ips", patch::CreateIps(original, edited).value());
  put("hack.bps", patch::CreateBps(original, edited).value());

  const test::RunResult ips = cli({"patch", "info", "hack.ips"});
  ASSERT_EQ(ips.exitCode, 0) << ips.err;
  // The 32 zeros form one RLE record and the byte at 0x80 a plain one, hence 2 records of which 1
  // is RLE.
  EXPECT_EQ(ips.out, "hack.ips: IPS patch, " + std::to_string(get("hack.ips").size()) + " bytes, CRC32 " +
                         CrcOf(get("hack.ips")) +
                         "\n"
                         "image: not named (IPS carries no sizes or checksums)\n"
                         "records: 2 (1 RLE)\n"
                         "last byte written: 0x0080\n"
                         "truncates to: 240 bytes\n"
                         "touches:\n"
                         "  level 1: 33 cells\n"
                         "changed ranges: 2\n"
                         "  0x0020..0x003F (32 bytes)\n"
                         "  0x0080 (1 byte)\n");

  const test::RunResult bps = cli({"patch", "info", "hack.bps"});
  ASSERT_EQ(bps.exitCode, 0) << bps.err;
  const Bytes bpsBytes = get("hack.bps");
  // The action counts follow from the edit. SourceRead covers the three unchanged stretches,
  // before 0x20, from 0x40 to 0x7F and from 0x81 to 0xEF. The zero run takes a TargetRead to start
  // it and a TargetCopy to repeat it, and the byte at 0x80 takes the second TargetRead.
  EXPECT_EQ(bps.out, "hack.bps: BPS patch, " + std::to_string(bpsBytes.size()) +
                         " bytes\n"
                         "source: 256 bytes, CRC32 " + CrcOf(original) +
                         "\n"
                         "target: 240 bytes, CRC32 " + CrcOf(edited) +
                         "\n"
                         "patch CRC32: " + CrcOf(Bytes(bpsBytes.begin(), bpsBytes.end() - 4)) +
                         " (correct)\n"
                         "metadata: none\n"
                         "actions: 3 SourceRead, 2 TargetRead, 0 SourceCopy, 1 TargetCopy\n"
                         "touches:\n"
                         "  level 1: 33 cells\n"
                         "changed ranges: 2\n"
                         "  0x0020..0x003F (32 bytes)\n"
                         "  0x0080 (1 byte)\n");

  const test::RunResult json = cli({"patch", "info", "hack.bps", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // Text that is not JSON gives an empty object here, so the checks below fail on their values
  // instead of crashing.
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  EXPECT_EQ(doc.value("format").toString().toStdString(), "bps");
  EXPECT_EQ(doc.value("source_crc32").toString().toStdString(), CrcOf(original));
  EXPECT_EQ(doc.value("target_size").toInteger(), 240);
  EXPECT_EQ(doc.value("ranges").toArray().size(), 2);
  const QJsonArray touched = doc.value("touches").toObject().value("levels").toArray();
  ASSERT_EQ(touched.size(), 1);
  EXPECT_EQ(touched[0].toObject().value("level").toInt(), 1);
  EXPECT_EQ(touched[0].toObject().value("cells").toInt(), 33);

  // A damaged patch: where and why, exit 1.
  put("bad.ips", Join({Text("PATCH"), {0, 0, 1, 0, 0, 0, 0, 7}, Text("EOF")}));
  const test::RunResult bad = cli({"patch", "info", "bad.ips"});
  EXPECT_EQ(bad.exitCode, 1);
  // The patch is examined before anything is printed, so a script reading standard output never
  // gets half a report.
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "trinket-cli: bad.ips: offset 0x5: RLE record of length 0\n");
}

// What a patch touches in the game's terms: a level's cells and record
// fields, the starting level and the graphics, as diff names them.
TEST_F(PatchCli, InfoNamesWhatAPatchTouchesInTheGamesTerms) {
  const Bytes original = sample::MakeSampleImage();
  Bytes edited = original;
  // Flipping bits instead of storing values makes sure each byte changes, whatever the sample
  // image holds there. The index 33 counts from zero and is reported as level 34.
  edited[TileMapOffset(33) + 7] ^= 1;
  edited[ObjectRecordOffset(33) + kTuneByte] ^= 1;
  edited[ObjectRecordOffset(33) + 2] ^= 1;  // the Player's column
  edited[kStartLevelOffset] ^= 1;
  for (int i = 0; i < 16; ++i) edited[kSpritePatternBase + i] ^= 0xFF;
  put("a.nes", original);
  put("b.nes", edited);
  ASSERT_EQ(cli({"patch", "create", "a.nes", "b.nes", "-o", "x.ips"}).exitCode, 0);
  const test::RunResult r = cli({"patch", "info", "x.ips"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The expected text runs from "touches:" to the start of "changed ranges:", so an extra line
  // between them, such as another level, would fail the test too.
  EXPECT_NE(r.out.find("touches:\n"
                       "  level 34: 1 cell, 2 record bytes (tune, Player)\n"
                       "  starting level: 1 byte written\n"
                       "  graphics: 16 bytes written\n"
                       "changed ranges: "),
            std::string::npos)
      << r.out;
}

// Given the image a patch makes, BPS says so instead of "another image", and
// IPS, which cannot tell, warns when every byte it writes is already there.
TEST_F(PatchCli, APatchGivenItsOwnResultSaysSo) {
  const Bytes original = test::ImageBuilder(0x200, 4).bytes();
  Bytes edited = original;
  // XOR with a nonzero value changes both bytes for sure, so b.nes cannot equal a.nes and the IPS
  // patch is not empty.
  edited[0x30] ^= 0x5A;
  edited[0x31] ^= 0x5A;
  put("a.nes", original);
  put("b.nes", edited);
  ASSERT_EQ(cli({"patch", "create", "a.nes", "b.nes", "-o", "x.bps"}).exitCode, 0);
  ASSERT_EQ(cli({"patch", "create", "a.nes", "b.nes", "-o", "x.ips"}).exitCode, 0);

  const test::RunResult bps = cli({"patch", "apply", "b.nes", "x.bps", "-o", "out.nes"});
  EXPECT_EQ(bps.exitCode, 1);
  EXPECT_NE(bps.err.find("x.bps: offset 0x"), std::string::npos) << bps.err;
  EXPECT_NE(bps.err.find(": this image is already the patch's result: it is 512 bytes with CRC32 " + CrcOf(edited) +
                         ", what the patch makes from 512 bytes with CRC32 " + CrcOf(original) + "\n"),
            std::string::npos)
      << bps.err;
  // The checksum refusal for an unrelated image names --ignore-checksum as a way on; this message
  // must not.
  EXPECT_EQ(bps.err.find("ignore-checksum"), std::string::npos) << "applying it again is no remedy";
  EXPECT_FALSE(fs::exists(path("out.nes")));

  const test::RunResult ips = cli({"patch", "apply", "b.nes", "x.ips", "-o", "out.nes"});
  // The bytes already match, and an IPS patch states no checksum of its result, so this can only
  // be a warning: the output is written and the exit code is 0.
  EXPECT_EQ(ips.exitCode, 0) << ips.err;
  EXPECT_EQ(ips.err, "trinket-cli: warning: b.nes already holds every byte x.ips writes: it may have been "
                     "applied already, and out.nes is the same image\n");
  EXPECT_TRUE(get("out.nes") == edited);
  // The counterpart: on the image the patch was made from, at least one byte still differs and the
  // warning must not appear.
  const test::RunResult fresh = cli({"patch", "apply", "a.nes", "x.ips", "-o", "out2.nes"});
  EXPECT_EQ(fresh.exitCode, 0);
  EXPECT_EQ(fresh.err, "");
}

TEST_F(PatchCli, EachSubCommandHasItsOwnHelp) {
  for (const char* sub : {"create", "apply", "info"}) {
    SCOPED_TRACE(sub);
    const test::RunResult r = cli({"patch", sub, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The help must begin with the usage line of that very sub-command, not with the general help.
    EXPECT_EQ(r.out.rfind(std::string("Usage: trinket-cli patch ") + sub, 0), 0u) << r.out;
  }
  // Asking for help exits 0, while a bare "patch" with no sub-command is a usage error and exits
  // 2.
  const test::RunResult r = cli({"patch", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("create ORIGINAL EDITED"), std::string::npos);
  const test::RunResult general = cli({"--help"});
  EXPECT_NE(general.out.find("patch"), std::string::npos);
}

}  // namespace
}  // namespace trinket
