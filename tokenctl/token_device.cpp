/*
 * Keeps one process-wide factory pointer; makeTokenDevice returns null while no factory is
 * installed.
 */
#include "tokenctl/token_device.h"

namespace tokenctl {
namespace {
TokenDeviceFactory gFactory = nullptr;
}

void setTokenDeviceFactory(TokenDeviceFactory factory) { gFactory = factory; }

std::unique_ptr<TokenDevice> makeTokenDevice() {
  if (gFactory == nullptr) return nullptr;
  return gFactory();
}

}  // namespace tokenctl
