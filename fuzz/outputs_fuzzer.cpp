// Fuzz target: the one writer of trinket-cli's output files over a random
// tree of names. Each input builds, in a scratch folder, two input files
// (read as a command reads them, so that they are held), then a few names of
// every kind: regular files, symbolic links (to the inputs, to other names,
// to folders, dangling, in chains), hard links to the inputs, FIFOs and
// folders; then writes one to four outputs whose paths are picked from those
// names, names below them and `..` through them, each a derived file or a
// user's, with or without --force.
//
// Checked, besides what the sanitizers catch:
// - the inputs hold what they held, at the names they had;
// - every name that was not a regular file is still what it was: a link
//   leads where it led, a FIFO is a FIFO, a folder a folder, and no file a
//   link led to changed, unless it was named as an output itself;
// - a refusal writes nothing at all: the tree is the same, name for name;
// - after a success each output holds its bytes, and no temporary file is
//   left anywhere.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/cli_support.h"

namespace trinket::fuzz {
namespace {

namespace fs = std::filesystem;

std::string gTrace;  // what this input built and wrote, for a failure's report

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "outputs_fuzzer: %s\n%s", what.c_str(), gTrace.c_str());
  std::abort();
}

const fs::path& Scratch() {
  static const fs::path dir = [] {
    // In memory where there is such a file system: every write is synced.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "trinket-outputs-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("no scratch folder");
    // Removed at exit by a name of its own: the path's destructor may have
    // run by then.
    static char name[4096];
    std::snprintf(name, sizeof name, "%s", pattern.c_str());
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::path(name), ignored);
    });
    return fs::path(pattern);
  }();
  return dir;
}

// What is at a name, links not followed: its kind, a link's target, and a
// regular file's bytes.
struct Entry {
  fs::file_type type = fs::file_type::none;
  std::string target;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};

std::string ReadAll(const fs::path& p) {
  std::string out;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

std::map<std::string, Entry> Tree() {
  std::map<std::string, Entry> tree;
  for (const auto& e : fs::recursive_directory_iterator(Scratch())) {
    Entry entry;
    entry.type = e.symlink_status().type();
    if (entry.type == fs::file_type::symlink) entry.target = fs::read_symlink(e.path()).string();
    if (entry.type == fs::file_type::regular) entry.bytes = ReadAll(e.path());
    tree[e.path().lexically_relative(Scratch()).string()] = entry;
  }
  return tree;
}

// The names a tree and an output are built from.
const char* const kNames[] = {"a", "b", "c", "d", "sub/e", "sub/f"};
const char* const kTargets[] = {"in0", "in1", "a", "b", "sub", "sub/e", "nowhere", "../in0", "sub/../in1", "/dev/null"};
// What outputs are named after: never a name outside the scratch folder.
const char* const kOutputNames[] = {"a", "b", "c", "d", "sub/e", "sub/f", "in0", "in1", "sub", "nowhere", "/dev/null"};

std::string Path(const std::string& name) { return (Scratch() / name).string(); }

void Build(FuzzedDataProvider& data) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Scratch())) fs::remove_all(e.path(), ec);
  fs::create_directory(Scratch() / "sub");
  for (const char* input : {"in0", "in1"}) {
    const std::string bytes = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<int>(0, 16));
    std::FILE* f = std::fopen(Path(input).c_str(), "wb");
    if (f == nullptr) Fail("cannot make an input");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const int count = data.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < count; ++i) {
    const std::string name = data.PickValueInArray(kNames);
    if (fs::exists(fs::symlink_status(Scratch() / name))) continue;
    const std::string where = Path(name);
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {
        std::FILE* f = std::fopen(where.c_str(), "wb");
        if (f != nullptr) {
          std::fputs("user's file", f);
          std::fclose(f);
        }
        break;
      }
      case 1:
      case 2: ::symlink(data.PickValueInArray(kTargets), where.c_str()); break;
      case 3: ::link(Path(data.ConsumeBool() ? "in0" : "in1").c_str(), where.c_str()); break;
      case 4: ::mkfifo(where.c_str(), 0644); break;
      case 5: ::mkdir(where.c_str(), 0755); break;
    }
  }
}

// An output path: a name, a name below one, or `..` through one.
std::string OutputPath(FuzzedDataProvider& data) {
  static const char* const kForms[] = {"%s", "%s/x", "%s/../c", "sub/../%s", "%s/", "./%s"};
  const char* form = data.PickValueInArray(kForms);
  const char* name = data.PickValueInArray(kOutputNames);
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, form, name);
  std::string path = buffer;
  if (path.front() == '/') return path;  // /dev/null as it is: never replaced
  return data.ConsumeBool() ? Path(path) : (Scratch() / path).lexically_relative(fs::current_path()).string();
}

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace trinket;
  using namespace trinket::fuzz;
  FuzzedDataProvider data(bytes, size);
  cli::ReleaseInputs();
  Build(data);
  try {
    cli::ReadFileWhole(QString::fromStdString(Path("in0")), 1 << 20, "the first input");
    cli::ReadFileWhole(QString::fromStdString(Path("in1")), 1 << 20, "the second input");
  } catch (const cli::CommandError&) {
    Fail("an input cannot be read");
  }
  std::vector<cli::OutputFile> outputs;
  const int n = data.ConsumeIntegralInRange<int>(1, 4);
  for (int i = 0; i < n; ++i) {
    cli::OutputFile out;
    out.path = QString::fromStdString(OutputPath(data));
    out.bytes = QByteArray::fromStdString("output " + std::to_string(i));
    out.kind = data.ConsumeBool() ? cli::OutputKind::UserFile : cli::OutputKind::Derived;
    outputs.push_back(out);
  }
  const bool force = data.ConsumeBool();

  const std::map<std::string, Entry> before = Tree();
  gTrace = "tree:\n";
  for (const auto& [name, entry] : before) {
    gTrace += "  " + name + " type " + std::to_string(static_cast<int>(entry.type)) + " -> " + entry.target + "\n";
  }
  gTrace += force ? "outputs, --force:\n" : "outputs:\n";
  for (const cli::OutputFile& out : outputs) {
    gTrace += "  " + out.path.toStdString() + (out.kind == cli::OutputKind::UserFile ? " (user's)\n" : "\n");
  }
  bool written = true;
  try {
    cli::WriteFilesWhole(outputs, force);
  } catch (const cli::CommandError&) {
    written = false;
  }
  const std::map<std::string, Entry> after = Tree();
  gTrace += written ? "written; tree after:\n" : "refused; tree after:\n";
  for (const auto& [name, entry] : after) {
    gTrace += "  " + name + " type " + std::to_string(static_cast<int>(entry.type)) + " -> " + entry.target + "\n";
  }

  for (const char* input : {"in0", "in1"}) {
    if (after.count(input) == 0 || !(after.at(input) == before.at(input))) Fail(std::string(input) + " changed");
  }
  if (!written && after != before) Fail("a refusal changed the tree");
  for (const auto& [name, entry] : after) {
    if (name.find(".trinket-") != std::string::npos) Fail("a temporary file was left: " + name);
  }
  for (const auto& [name, entry] : before) {
    if (entry.type == fs::file_type::regular) continue;
    const auto it = after.find(name);
    if (it == after.end() || it->second.type != entry.type || it->second.target != entry.target) {
      Fail(name + " was not a regular file and was replaced");
    }
  }
  if (written) {
    for (const cli::OutputFile& out : outputs) {
      const std::string path = out.path.toStdString();
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) Fail(path + " is not a regular file after a write");
      if (ReadAll(path) != out.bytes.toStdString()) {
        // Two outputs may name one file through different folders' links
        // only if the writer refused them; a later one may replace an
        // earlier one under another spelling.
        bool replacedByLater = false;
        for (const cli::OutputFile& other : outputs) {
          if (&other != &out && ReadAll(path) == other.bytes.toStdString()) replacedByLater = true;
        }
        if (!replacedByLater) Fail(path + " does not hold what was written");
      }
    }
  }
  // Whatever a link led to before (a file other than an output) holds what it held.
  for (const auto& [name, entry] : before) {
    if (entry.type != fs::file_type::regular) continue;
    bool named = false;
    for (const cli::OutputFile& out : outputs) {
      std::error_code ec;
      if (fs::equivalent(out.path.toStdString(), Path(name), ec)) named = true;
    }
    const auto it = after.find(name);
    if (!named && (it == after.end() || !(it->second == entry))) Fail(name + " changed without being named");
  }
  return 0;
}
