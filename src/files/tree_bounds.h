// A project tree's bounds: which paths lie inside the folder a tree is read
// from or written into, so that no link inside it takes a read out of it or
// a write anywhere at all.
#pragma once

#include <optional>
#include <string>

#include "files/result.h"

namespace trinket::files {

// `path` made absolute against the current folder and folded as text: "."
// dropped, ".." taking away the part before it. No link is looked at.
std::string LexicalPath(const std::string& path);

// The part of `path` below `root`, as text ("levels/level-01.tmx"); none when
// `path` does not lie below `root` as written.
std::optional<std::string> PathBelow(const std::string& root, const std::string& path);

// A file of a tree, read as ReadFile reads it (regular, bounded, held).
// `linkedTo` is the file a link inside the tree led to, when one did.
struct TreeFile {
  std::string bytes;
  std::string linkedTo;
};

// Reads `path`, which names a file of the tree at `root` or one outside it.
// A path that lies below `root` as written but whose file, once every link
// is followed, does not, is refused naming the link's target: a tree's link
// never leads out of it.
Result<TreeFile> ReadTreeFile(const std::string& root, const std::string& path, std::size_t limit,
                              const std::string& role);

}  // namespace trinket::files
