// A failed check of a fuzz target that reads Tiled maps or other text: the
// check and the text that failed it on stderr, then an abort for libFuzzer.
#pragma once

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace trinket::fuzz {

[[noreturn]] inline void FailAbout(const char* what, const QString& detail) {
  std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.toUtf8().constData());
  std::abort();
}

}  // namespace trinket::fuzz
