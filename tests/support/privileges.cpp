// Per-thread capability switch for permission tests.
#include "support/privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace trinket::test {

namespace {
// Clears three capabilities from the calling thread's effective set on construction and puts the
// saved set back on destruction. The permitted set stays as it was, which is what allows them to
// be raised again. If nothing was dropped, the destructor does nothing.
constexpr unsigned int kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) |
                                    (1u << CAP_FOWNER);

bool Get(__user_cap_data_struct (&data)[2]) {
  // Version 3 of this interface uses two 32-bit data elements, and pid 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}
bool Set(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}
}  // namespace

WithoutFileOverride::WithoutFileOverride() {
  __user_cap_data_struct data[2]{};
  if (!Get(data)) return;
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  if ((data[0].effective & kOverrides) == 0) return;
  data[0].effective &= ~kOverrides;
  changed_ = Set(data);
}

WithoutFileOverride::~WithoutFileOverride() {
  if (!changed_) return;
  __user_cap_data_struct data[2]{};
  if (!Get(data)) return;
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  Set(data);
}

}  // namespace trinket::test
