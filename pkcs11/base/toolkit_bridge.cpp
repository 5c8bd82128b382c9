#include "toolkit_bridge.h"

#include "crypto/toolkit.h"

namespace qeln::base {

void toolkitStartup() { QVToolkit_Startup(); }

void toolkitCleanup() { QVToolkit_Cleanup(); }

int toolkitRandom(uint8_t* out, size_t length) {
  auto generate = g_QVCryptoOps.randomGenerate;
  return generate != nullptr ? generate(out, length) : 15;
}

}  // namespace qeln::base
