// Throw-away homes for Tiled.
#include "support/tiled_sandbox.h"

#include <sys/stat.h>

namespace trinket::test {

std::vector<std::string> TiledSandbox(const std::filesystem::path& home) {
  // Each call also makes `home` itself and any missing parents, and leaves folders that already
  // exist as they are.
  for (const char* d : {"config", "data", "cache", "runtime"}) std::filesystem::create_directories(home / d);
  ::chmod((home / "runtime").c_str(), 0700);
  // The entries are NAME=value strings, with paths under `home` as the caller spelled it: a
  // relative `home` stays relative.
  return {"QT_QPA_PLATFORM=offscreen",
          "HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_RUNTIME_DIR=" + (home / "runtime").string()};
}

}  // namespace trinket::test
