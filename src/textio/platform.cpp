// The platform the I/O layer and the failure report use.
#include "textio/platform.h"

#include "textio/posix_platform.h"

namespace nf {
namespace {

Platform* g_platform = nullptr;

}  // namespace

Platform& current_platform() {
  if (g_platform == nullptr) {
    // Until the program names its platform, the process's own descriptors
    // with an empty command tail.
    static PosixPlatform fallback;
    g_platform = &fallback;
  }
  return *g_platform;
}

void use_platform(Platform* platform) {
  g_platform = platform;
}

}  // namespace nf
