#include "toolkit_bridge.h"

#include "platform/random.h"

namespace qeln::base {
void toolkitStartup() {}
int toolkitRandom(uint8_t* out, size_t length) { return plat::randomBytes(out, length) ? 0 : 1; }
}  // namespace qeln::base
