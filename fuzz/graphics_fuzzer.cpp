// Fuzz target: graphics import from a folder of patterns.png, a map-tiles
// map and sprites.json (graphics_input.h), into an image held in memory.
//
// Checked on the way, besides what the sanitizers catch:
// - a refusal names the folder's file;
// - an accepted folder writes exactly the bytes its plan lists, in order,
//   each to the value planned, and then the image holds the patterns and
//   map tiles read (and the sprite records, when their layout stands);
// - the image's art then exports and imports back with nothing to write.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "graphics/game_graphics.h"
#include "graphics_input.h"
#include "interop/project/graphics_files.h"
#include "fail_about.h"
#include "memory_file.h"
#include "sample_image.h"

namespace trinket::fuzz {
namespace {


// One image open for writing (a second would find the first's writer
// lock), holding the sample's bytes or the runaway table's as the input
// asks.
struct Image {
  Image() {
    if (!rom.OpenRomImage(kMemoryFilePath).ok() || rom.isReadOnly()) Fail("cannot open the image");
  }
  void hold(bool runawaySprites) {
    const std::vector<std::uint8_t>& wanted = runawaySprites ? runaway : sample;
    if (&wanted != held) file.bytes = wanted;
    held = &wanted;
  }
  const std::vector<std::uint8_t> sample = sample::MakeSampleImage();
  const std::vector<std::uint8_t> runaway = RunawaySpritesImage();
  const std::vector<std::uint8_t>* held = nullptr;
  MemoryFile file{sample};
  RomImage rom{file};
};

interop::FolderReader FolderOf(const std::map<QString, QByteArray>& files) {
  return [&files](const QString& path) {
    interop::FolderEntry e;
    const auto found = files.find(path);
    if (found == files.end()) return e;
    e.state = interop::FolderEntry::State::Read;
    e.bytes = found->second;
    return e;
  };
}

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trinket;
  using namespace trinket::fuzz;
  static Image image;

  const GraphicsInput in = SplitGraphicsInput(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  image.hold(in.runawaySprites);
  std::map<QString, QByteArray> files;
  const char* mapName = in.mapAsJson ? interop::kMapTilesJsonFileName : interop::kMapTilesFileName;
  const char* names[3] = {interop::kPatternsFileName, mapName, interop::kSpritesFileName};
  for (int i = 0; i < 3; ++i) {
    if (!in.parts[static_cast<std::size_t>(i)].isEmpty()) files[names[i]] = in.parts[static_cast<std::size_t>(i)];
  }

  const GameGraphics current = ReadGameGraphics(image.rom);
  const Result<interop::GraphicsFilesRead> readFiles =
      interop::ReadGraphicsFiles(current, FolderOf(files), QStringLiteral("art"));
  if (!readFiles) {
    const QString refusal = QString::fromStdString(readFiles.error().message());
    if (!refusal.startsWith(QStringLiteral("art"))) FailAbout("a refusal that names no file:", refusal);
    return 0;
  }
  const interop::GraphicsFilesRead& read = readFiles.value();
  if (files.empty() != read.filesRead.isEmpty()) Fail("files read that the folder does not hold, or none of its own");
  const Result<GraphicsPlan> planned =
      PlanGraphicsWrites(current, read.edit, static_cast<long long>(image.file.bytes.size()));
  if (!planned) return 0;
  const GraphicsPlan& plan = planned.value();

  image.file.log.clear();
  if (!WriteGraphicsBytes(image.rom, plan.writes)) Fail("the writes failed");
  if (image.file.log.size() != plan.writes.size()) Fail("other writes than planned", static_cast<long long>(image.file.log.size()));
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    if (image.file.log[i].offset != plan.writes[i].offset || image.file.log[i].value != plan.writes[i].value) {
      Fail("a write not as planned", plan.writes[i].offset, image.file.log[i].offset);
    }
  }
  const GameGraphics after = ReadGameGraphics(image.rom);
  if (read.edit.patterns && after.patterns != *read.edit.patterns) Fail("the patterns were not written");
  if (read.edit.metatiles && after.metatiles != *read.edit.metatiles) Fail("the map tiles were not written");
  if (read.edit.sprites) {
    bool layoutStands = after.sprites.size() == read.edit.sprites->size();
    for (std::size_t i = 0; layoutStands && i < after.sprites.size(); ++i) {
      layoutStands = after.sprites[i].offset == (*read.edit.sprites)[i].offset && after.sprites[i].size == (*read.edit.sprites)[i].size;
    }
    if (layoutStands && after.sprites != *read.edit.sprites) Fail("the sprite records were not written");
  }

  // The art as the image now holds it goes out and back with nothing to write.
  std::map<QString, QByteArray> exported;
  for (const interop::GraphicsFile& f : interop::WriteGraphicsFiles(after)) exported[f.name] = f.bytes;
  const Result<interop::GraphicsFilesRead> back =
      interop::ReadGraphicsFiles(after, FolderOf(exported), QStringLiteral("again"));
  if (!back) FailAbout("exported files were refused:", QString::fromStdString(back.error().message()));
  const Result<GraphicsPlan> again =
      PlanGraphicsWrites(after, back.value().edit, static_cast<long long>(image.file.bytes.size()));
  if (!again || !again.value().writes.empty()) {
    Fail("the exported files would change the image", again ? static_cast<long long>(again.value().writes.size()) : -1);
  }

  // Back to the original for the next input.
  for (const ByteWrite& w : plan.writes) image.file.bytes[w.offset] = (*image.held)[w.offset];
  image.file.log.clear();
  return 0;
}
