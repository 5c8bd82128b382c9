/*
 * Turns the applet's SELECT reply into the slot count and cipher id that later commands read from
 * the library state.
 */
#include "tokenctl/fci.h"

#include <algorithm>

#include "tokenctl/library_state.h"

namespace tokenctl {

S_RESULT parseFci(const uint8_t* data, size_t length, Fci& out) {
  out = Fci{};
  // The cipher id at offset 23 is the last byte read, so 24 bytes are the minimum.
  if (data == nullptr || length <= kFciCipherIdOffset) return S_ERR_NO_TOKEN;
  out.version = data[kFciVersionOffset];
  if (out.version < kMinTokenAppletVersion) return S_ERR_NO_TOKEN;
  // A larger count must not let slot indexes beyond the seven slots through.
  out.keySlotCount = std::min(data[kFciSlotCountOffset], kMaxKeySlots);
  out.cipherId = data[kFciCipherIdOffset];
  return S_SUCCESS;
}

S_RESULT TOOL_FCIParsing() {
  ControlState& s = controlState();
  Fci fci;
  // Parsed into a local first, so a refused reply leaves the state unchanged.
  S_RESULT result = parseFci(s.response.data(), static_cast<size_t>(s.responseLength), fci);
  if (result != S_SUCCESS) return result;
  s.keySlotCount = fci.keySlotCount;
  s.cipherId = fci.cipherId;
  s.pinMode = 0;
  return S_SUCCESS;
}

}  // namespace tokenctl
