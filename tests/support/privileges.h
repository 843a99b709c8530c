// Tests that need a file the process cannot write run as root in CI, where
// permission bits alone stop nothing. This guard drops the capabilities that
// override file permissions from the calling thread while it lives.
#pragma once

namespace trinket::test {

class WithoutFileOverride {
 public:
  WithoutFileOverride();
  ~WithoutFileOverride();
  WithoutFileOverride(const WithoutFileOverride&) = delete;
  WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

 private:
  unsigned int saved_[2]{};
  bool changed_ = false;
};

}  // namespace trinket::test
