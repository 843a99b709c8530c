// Fuzz target: the import of a whole project tree into an image held in
// memory. The input is a world file, then optionally a NUL byte and a map
// that takes the place of one level's map; the other maps, and the tileset
// files they all name, are the sample image's tree (game_tree_files.h).
//
// Checked on the way, besides what the sanitizers catch:
// - every refusal names the world or the map it is about;
// - a tree with no refusal is written with the levels' own saves: exactly
//   the bytes the same plan gives applied in memory, 530 single-byte writes
//   per changed level and one for the starting level, none outside those
//   slots; a map that matches its level is not written at all.
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game_tree_files.h"
#include "interop/project/game_import.h"
#include "interop/project/game_tree.h"
#include "interop/tiled/tiled_reader.h"
#include "fail_about.h"
#include "session/editing_session.h"
#include "memory_file.h"
#include "sample_image.h"

namespace trinket::fuzz {
namespace {

struct Image {
  MemoryFile file{sample::MakeSampleImage()};
  EditingSession session{file};
  const std::vector<std::uint8_t> original = file.bytes;
  const std::map<QString, QByteArray> tree = TreeFilesOf(original);
  std::vector<bool> allowed;  // kept from one input to the next for its memory
  Image() {
    if (!session.openImage(kMemoryFilePath).ok()) Fail("cannot open the image");
  }
};

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trinket;
  using namespace trinket::fuzz;
  static Image image;

  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype cut = input.indexOf('\0');
  const QByteArray worldBytes = cut < 0 ? input : input.left(cut);
  std::map<QString, QByteArray> files = image.tree;
  if (cut >= 0) files[interop::LevelMapPath(static_cast<int>(size % kLevelCount))] = input.mid(cut + 1);

  interop::World world;
  try {
    world = interop::ReadWorld(worldBytes, interop::WorldLimits());
  } catch (const interop::FileError&) {
    return 0;
  }
  const QString worldName = QStringLiteral("fuzz.world");
  QStringList refusals;
  const std::vector<interop::WorldLevel> levels = interop::LevelsOfWorld(world, worldName, refusals);
  for (const QString& r : refusals) {
    if (!r.startsWith(worldName + ": ")) FailAbout("a refusal that does not name the world:", r);
  }

  std::vector<interop::TreeMap> maps;
  for (const interop::WorldLevel& l : levels) {
    const QString path = QDir::cleanPath(l.fileName);
    const auto found = files.find(path);
    if (found == files.end()) continue;  // not there: the level is left alone
    const QString folder = interop::FolderOf(path);
    maps.push_back({l.level, path, found->second, [&files, folder](const QString& p, std::size_t) -> Result<interop::LoadedFile> {
                      const auto it = files.find(QDir::cleanPath(interop::JoinPath(folder, p)));
                      if (it == files.end()) return interop::NotLoaded(QStringLiteral("no such file"));
                      return interop::LoadedFile{it->second, {}};
                    },
                    path});
  }
  interop::GameInfo info;
  if (size % 3 == 0) info.startingLevel = static_cast<std::uint8_t>(size * 7);
  const interop::GameImportPlan plan = interop::PlanGameImport(image.session.rom(), maps, info);
  for (const QString& r : plan.refusals) {
    bool named = false;
    for (const interop::TreeMap& m : maps) named = named || r.startsWith(m.name + ": ");
    if (!named) FailAbout("a refusal that names no map:", r);
  }
  if (!refusals.isEmpty() || !plan.ok()) return 0;
  if (plan.changed.size() + static_cast<std::size_t>(plan.unchanged) != maps.size()) Fail("a map was lost");

  std::vector<std::uint8_t> expected = image.original;
  interop::ApplyGameImport(expected, plan);
  // A flag for every byte of the image: whether the changed slots hold it.
  std::vector<bool>& allowed = image.allowed;
  allowed.assign(image.original.size(), false);
  const auto allow = [&](RomOffset from, int count) {
    for (int i = 0; i < count; ++i) {
      if (from + static_cast<RomOffset>(i) < allowed.size()) allowed[from + static_cast<RomOffset>(i)] = true;
    }
  };
  for (const interop::GameImportPlan::Level& l : plan.changed) {
    if (l.changes.empty()) Fail("a level without changes is written", l.level);
    allow(TileMapOffset(l.level), kLevelTileCount);
    allow(ObjectRecordOffset(l.level), kLevelObjectBytes);
  }
  if (plan.startingLevel) allow(kStartLevelOffset, 1);

  image.file.log.clear();
  const interop::GameWriteResult written = interop::WriteGameImport(image.session, plan);
  if (!written.ok) FailAbout("the write failed:", written.message);
  const std::size_t writes = image.file.log.size();
  const std::size_t wanted = plan.changed.size() * (kLevelTileCount + kLevelObjectBytes) + (plan.startingLevel ? 1u : 0u);
  if (writes != wanted) Fail("the writes are not the changed slots' bytes", static_cast<long long>(writes),
                             static_cast<long long>(wanted));
  for (const LoggedWrite& w : image.file.log) {
    if (w.offset >= allowed.size() || !allowed[w.offset]) Fail("a write outside the changed slots", w.offset);
  }
  if (image.file.bytes != expected) Fail("the image is not what the plan applied in memory gives");

  // Back to the sample for the next input.
  for (const LoggedWrite& w : image.file.log) image.file.bytes[w.offset] = image.original[w.offset];
  image.file.log.clear();
  return 0;
}
