// Fuzz target: the import of a Tiled map, TMX or JSON, into a level slot of
// an image held in memory. The input is the map file; its external
// tilesets and templates come from import_files.h.
//
// Checked on the way, besides what the sanitizers catch:
// - a refused map names the map and writes nothing: not one write reaches
//   the image, whose bytes stay as they were;
// - an accepted map, saved with SaveLevel, changes the slot's 530 bytes and
//   nothing else, and the level it gave exports and imports back to itself
//   in a form chosen by the input.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "import_files.h"
#include "interop/tiled_import.h"
#include "interop/tiled_map.h"
#include "memory_file.h"
#include "rom/level_records.h"
#include "sample_image.h"

namespace trinket::fuzz {
namespace {

[[noreturn]] void Fail(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "import_fuzzer: %s %s\n", what, detail.toUtf8().constData());
  std::abort();
}

struct Image {
  MemoryFile file{sample::MakeSampleImage()};
  RomImage rom{file};
  std::vector<std::uint8_t> original = file.bytes;
  Image() {
    if (rom.OpenRomImage(kMemoryFilePath) != OpenResult::Opened) Fail("cannot open the image");
  }
};

interop::LoadedFile Load(const QString& path) {
  interop::LoadedFile f;
  const auto found = ImportFiles().find(path);
  if (found == ImportFiles().end()) {
    f.error = QStringLiteral("no such file");
    return f;
  }
  f.ok = true;
  f.bytes = found->second;
  return f;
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
  const std::size_t writesBefore = image.file.writes;

  const interop::ImportResult result = interop::ImportTiledMap(map, name, slotObjects, loader);
  if (!result.ok) {
    if (!result.refusal.startsWith(name + ": ")) Fail("a refusal that does not name the map:", result.refusal);
    if (image.file.writes != writesBefore || image.file.bytes != image.original) Fail("a refused map wrote");
    return 0;
  }

  if (size == 0) Fail("an empty map was accepted");
  LevelObjectBuffer saved = result.objects;
  if (!SaveLevel(image.rom, level, std::nullopt, std::nullopt, result.tiles, saved)) Fail("the save failed");
  for (std::size_t i = 0; i < image.original.size(); ++i) {
    const RomOffset offset = static_cast<RomOffset>(i);
    const bool inSlot = (offset >= TileMapOffset(level) && offset < TileMapOffset(level) + kLevelTileCount) ||
                        (offset >= ObjectRecordOffset(level) && offset < ObjectRecordOffset(level) + kLevelObjectBytes);
    if (!inSlot && image.file.bytes[i] != image.original[i]) Fail("the save wrote outside the slot");
  }
  image.file.bytes = image.original;

  // What was accepted travels to Tiled and back unchanged.
  const bool tmx = data[0] % 2 == 0;
  const interop::LayerEncoding encoding = kEncodings[tmx ? data[size / 2] % 6 : 1 + data[size / 2] % 5];
  const QByteArray again = interop::WriteTiledMap(result.tiles, result.objects,
                                                  tmx ? interop::MapFormat::Tmx : interop::MapFormat::Json, encoding,
                                                  interop::TilesetImageNamesFor(QStringLiteral("again.tmx")));
  const interop::ImportResult back = interop::ImportTiledMap(again, QStringLiteral("again"), slotObjects, loader);
  if (!back.ok) Fail("an exported map was refused:", back.refusal);
  if (back.tiles != result.tiles || back.objects != result.objects) Fail("the round trip changed the level");
  if (!back.warnings.isEmpty()) Fail("an exported map warned:", back.warnings.join(' '));
  return 0;
}
