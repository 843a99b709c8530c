// A map import's refusal in words, for assertions and their messages.
#pragma once

#include <QString>

#include "interop/tiled/tiled_import.h"

namespace trinket::test {

// "MAP: where: what is wrong", or "" for a map that was read.
inline QString RefusalOf(const Result<interop::ImportedLevel>& read) {
  return read ? QString() : QString::fromStdString(read.error().message());
}

}  // namespace trinket::test
