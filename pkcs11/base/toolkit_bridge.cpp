#include "toolkit_bridge.h"

#include "crypto/toolkit.h"

namespace qeln::base {

void toolkitStartup() { QVToolkit_Startup(); }

void toolkitCleanup() { QVToolkit_Cleanup(); }

int toolkitRandom(uint8_t* out, size_t length) {
  auto generate = g_QVCryptoOps.randomGenerate;
  return generate != nullptr ? generate(out, length) : 15;
}

int toolkitSeed(const uint8_t* data, size_t length) {
  auto seed = g_QVCryptoOps.randomSeed;
  return seed != nullptr ? seed(data, length) : 15;
}

}  // namespace qeln::base
