// The token control library's reply path: the token's replies to every S_
// call (61xx chaining and GET RESPONSE, status words, the FCI, token
// information, the certificate list, chunked file reads, R values, key
// blobs, private-key results) come from the input, through a controller in
// place of the HID one (the library's TokenDevice seam).
//
// Replies: a length byte L and L bytes each. L 0xFE: two more length bytes
// (big-endian) for a reply longer than a short APDU's; L 0xFF: the HID
// exchange fails; L 0xFD: the token is stuck and gives the previous reply
// to every command from then on. A used-up input fails every exchange.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "token_operations.h"
#include "tokenctl/fingerprint_login.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/token_device.h"
#include "tokenctl/token_records.h"

namespace {

struct Replies {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  std::vector<uint8_t> last;
  bool stuck = false;

  bool next(std::vector<uint8_t>& reply) {
    if (!stuck && at < size && data[at] == 0xFD) {
      stuck = true;
      ++at;
    }
    if (stuck) {
      reply = last;
      return true;
    }
    if (at >= size) return false;
    size_t length = data[at++];
    if (length == 0xFF) return false;
    if (length == 0xFE) {
      if (size - at < 2) return false;
      length = (size_t{data[at]} << 8) | data[at + 1];
      at += 2;
    }
    length = std::min(length, size - at);
    reply.assign(data + at, data + at + length);
    last = reply;
    at += length;
    return true;
  }
};

Replies g_replies;

class ScriptedDevice : public tokenctl::TokenDevice {
 public:
  int deviceCount() override { return 1; }
  int selectDevice(int n) override { return n == 0 ? 0 : -1; }
  void markNotOpened() override {}
  void dropDevice() override {}
  bool transmitRaw(const uint8_t*, size_t, std::vector<uint8_t>& reply) override { return g_replies.next(reply); }
  void* loginController() override { return this; }
};

std::unique_ptr<tokenctl::TokenDevice> makeScriptedDevice() { return std::make_unique<ScriptedDevice>(); }

int32_t loginOk(void*) { return 0; }
int32_t logoutOk() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library's named mutex: apart from any other process's.
  const std::string space = "fuzz-" + std::to_string(getpid());
  setenv("LUMORA_OBJECT_NAMESPACE", space.c_str(), 0);
  setenv("LUMORA_DEBUG", "file:/dev/null", 0);
  tokenctl::setTokenDeviceFactory(&makeScriptedDevice);
  tokenctl::setFingerprintLoginForTest(&loginOk, &logoutOk);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t operations = std::min<size_t>(data[0], fuzzops::kMaxTokenOperations);
  if (size < 1 + operations) return 0;
  tokenctl::resetControlState();
  tokenctl::resetTokenRecords();
  tokenctl::resetKeyStorage();
  g_replies = Replies{data + 1 + operations, size - 1 - operations, 0, {}, false};
  fuzzops::connectToken();
  for (size_t i = 0; i < operations; ++i) fuzzops::runTokenOperation(data[1 + i]);
  S_Finalize(0);
  if (tokenctl::controlState().keySlotCount > tokenctl::kMaxKeySlots) abort();
  return 0;
}
