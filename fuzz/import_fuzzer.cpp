// Fuzz target: the import of a Tiled map, TMX or JSON, into a level slot of
// an image held in memory. The input is the map file; its external
// tilesets and templates come from import_files.h.
//
// Checked on the way, besides what the sanitizers catch:
// - a refused map names the map (the import itself never holds the image:
//   what it gives back is saved, or not, by its caller);
// - an accepted map, saved with SaveLevel, writes the slot's 530 bytes in
//   order with the level it gave, and nothing else; and that level exports
//   and imports back to itself in a form chosen by the input.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "import_files.h"
#include "interop/tiled/tiled_import.h"
#include "interop/tiled/tiled_map.h"
#include "level_oracle.h"
#include "fail_about.h"
#include "memory_file.h"
#include "rom/level_records.h"
#include "sample_image.h"

namespace trinket::fuzz {
namespace {

struct Image {
  MemoryFile file{sample::MakeSampleImage()};
  RomImage rom{file};
  const std::vector<std::uint8_t> original = file.bytes;
  Image() {
    if (!rom.OpenRomImage(kMemoryFilePath).ok() || rom.isReadOnly()) Fail("cannot open the image");
  }
};

Result<interop::LoadedFile> Load(const QString& path, std::size_t) {
  const auto found = ImportFiles().find(path);
  if (found == ImportFiles().end()) return interop::NotLoaded(QStringLiteral("no such file"));
  return interop::LoadedFile{found->second, {}};
}

constexpr interop::LayerEncoding kEncodings[] = {
    interop::LayerEncoding::Xml,        interop::LayerEncoding::Csv,        interop::LayerEncoding::Base64,
    interop::LayerEncoding::Base64Zlib, interop::LayerEncoding::Base64Gzip, interop::LayerEncoding::Base64Zstd,
};

}  // namespace
}  // namespace trinket::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trinket;
  using namespace trinket::fuzz;
  static Image image;
  static const interop::FileLoader loader = Load;

  const QByteArray map(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const int level = static_cast<int>(size % kLevelCount);
  const QString name = size % 2 == 0 ? QStringLiteral("fuzz.tmx") : QStringLiteral("fuzz.tmj");

  LevelTileBuffer slotTiles{};
  LevelObjectBuffer slotObjects{};
  LoadLevel(image.rom, level, slotTiles, slotObjects);

  const Result<interop::ImportedLevel> imported = interop::ImportTiledMap(map, name, slotObjects, loader);
  if (!imported) {
    const QString refusal = QString::fromStdString(imported.error().message());
    if (!refusal.startsWith(name + ": ")) FailAbout("a refusal that does not name the map:", refusal);
    return 0;
  }
  const interop::ImportedLevel& result = imported.value();

  if (size == 0) Fail("an empty map was accepted");
  const LevelOracle oracle(image.file);
  const LevelOracle::Mark mark = oracle.mark();
  LevelObjectBuffer saved = result.objects;
  if (!SaveLevel(image.rom, level, std::nullopt, std::nullopt, result.tiles, saved)) Fail("the save failed");
  if (oracle.checkSaveWrites(mark, level, SlotBytes{result.tiles, result.objects}) != kSlotBytes) {
    Fail("the save stopped short");
  }
  // Back to the sample for the next input: only the slot was written.
  for (int i = 0; i < kSlotBytes; ++i) {
    const RomOffset at = SlotOffset(level, i);
    image.file.bytes[at] = image.original[at];
  }
  image.file.log.clear();

  // What was accepted travels to Tiled and back unchanged.
  const bool tmx = data[0] % 2 == 0;
  const interop::LayerEncoding encoding = kEncodings[tmx ? data[size / 2] % 6 : 1 + data[size / 2] % 5];
  const QByteArray again = interop::WriteTiledMap(result.tiles, result.objects,
                                                  tmx ? interop::TiledFormat::Xml : interop::TiledFormat::Json, encoding,
                                                  interop::TilesetImageNamesFor(QStringLiteral("again.tmx")));
  const Result<interop::ImportedLevel> backRead =
      interop::ImportTiledMap(again, QStringLiteral("again"), slotObjects, loader);
  if (!backRead) FailAbout("an exported map was refused:", QString::fromStdString(backRead.error().message()));
  const interop::ImportedLevel& back = backRead.value();
  if (back.tiles != result.tiles || back.objects != result.objects) Fail("the round trip changed the level");
  if (!back.warnings.isEmpty()) FailAbout("an exported map warned:", back.warnings.join(' '));
  return 0;
}
