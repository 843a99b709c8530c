// make_sample_image <output path>: writes the sample image, a game image of
// our own making, to the given file (replacing it if it exists).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "sample_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_image <output path>\n";
    return 2;
  }
  const char* path = argv[1];
  const std::vector<std::uint8_t> image = trinket::sample::MakeSampleImage();

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "make_sample_image: cannot open " << path << " for writing: " << std::strerror(errno)
              << "\n";
    return 1;
  }
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::cerr << "make_sample_image: writing " << path << " failed: " << std::strerror(errno) << "\n";
    return 1;
  }
  std::cout << path << "\n";
  return 0;
}
