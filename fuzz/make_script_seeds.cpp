// make_script_seeds <folder>: writes the seeds of fuzz_script into
// <folder>/script: lists of calls (five bytes each, see script_fuzzer.cpp)
// that use every operation in range and past it, and Lua sources ('#' and
// the text): the example scripts and hostile ones.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "seed_folder.h"

// Builds one valid call list, extends copies of it with a bad call, then adds the Lua texts; the
// folder argument is required, and a wrong argument count returns 2 before anything is written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_script_seeds FOLDER\n";
    return 2;
  }
  trinket::fuzz::SeedFolder seeds(std::filesystem::path(argv[1]) / "script");
  std::vector<unsigned char> every;
  for (int op = 0; op < 10; ++op) {
    // The second byte grows with the operation, from 1 for operation 0 to 55 for operation 9, so
    // the calls don't all share one value.
    const unsigned char call[5] = {static_cast<unsigned char>(op), static_cast<unsigned char>(1 + op * 6), 3, 4, 5};
    every.insert(every.end(), call, call + 5);
  }
  seeds.add("every-call", every);
  for (int op = 0; op < 10; ++op) {
    // Each copy keeps the ten good calls in front, so the bad one comes last: 50 bytes, then 5
    // more.
    std::vector<unsigned char> past = every;
    const unsigned char wrong[5] = {static_cast<unsigned char>(op), 2, 0xE1, 0xFF, 0xFF};
    past.insert(past.end(), wrong, wrong + 5);
    seeds.add("past-range-" + std::to_string(op), past);
  }
  // The doubled backslash leaves \27 for Lua to turn into the escape byte that starts a
  // precompiled chunk.
  const char* const sources[] = {
      "for n = 1, #image.levels do local l = image:level(n) print(l.width, l:tile(0, 0)) end",
      "local l = image:level(2) l:paste(3, 3, l:copy(0, 0, 4, 4)) print(l:fill(0, 0, 9), l:replace(9, 10))",
      "image.startingLevelByte = 200 image:level(64):setItemType(19, 9) image:level(1):moveObject(0, 0, 0)",
      "while true do end",
      "local t = {} while true do t[#t + 1] = ('x'):rep(1000) end",
      "print(pcall(load, '\\27Lua'), io, os, require)",
      "local function f() return f() + 1 end print(pcall(f))",
      "print(xpcall(function() while true do end end, function() while true do end end))",
  };
  int i = 0;
  // Names follow position, so a source inserted in the middle renames those after it.
  for (const char* source : sources) seeds.add("source-" + std::to_string(i++), "#" + std::string(source));
  for (const char* example : {"replace-tile.lua", "tile-statistics.lua", "shuffle-items.lua"}) {
    std::ifstream in(std::string(TRINKET_SOURCE_DIR) + "/examples/scripts/" + example);
    std::stringstream text;
    text << in.rdbuf();
    // An example that can't be opened leaves the text empty and is skipped without an error; only
    // the printed count shows it.
    if (!text.str().empty()) seeds.add(std::string("example-") + example, "#" + text.str());
  }
  std::cout << seeds.count() << " seeds\n";
  return 0;
}
