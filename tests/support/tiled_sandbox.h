// Where the tests run Debian's Tiled: its own settings, extensions and
// caches kept out of the run, in throw-away folders under `home`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trinket::test {

// Makes home/config, data, cache and runtime (private, mode 0700, as XDG
// wants it) and gives the environment entries that point Tiled at them, on
// the offscreen platform.
std::vector<std::string> TiledSandbox(const std::filesystem::path& home);

}  // namespace trinket::test
