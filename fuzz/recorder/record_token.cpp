// Records a seed for the token-reply fuzzer: makes the given S_ calls on
// token 0 through the library's own controller (the emulator's hidapi
// stand-in first on LD_LIBRARY_PATH) and writes every reply it got.
//   record_token OUT_FILE OP...   (ops as hex bytes)
#include <cstdio>

#include "seed_file.h"
#include "token_operations.h"
#include "tokenctl/controller_device.h"
#include "tokenctl/fingerprint_login.h"
#include "tokenctl/token_device.h"

namespace {

// Puts a recording layer between the token operations and the real controller: calls pass through
// to g_controller, and what transmitRaw returns is appended to g_seed on the way back. The
// operation count and codes go in first, before connectToken, so replies to the connection itself
// are recorded too, ahead of those to the operations.
fuzzrec::SeedFile g_seed;
std::unique_ptr<tokenctl::TokenDevice> g_controller;

// The length prefix is one byte up to 0xFD; from 0xFE on it is the marker 0xFE and two bytes, high
// byte first. A 300-byte reply starts FE 01 2C. 0xFF is left free to mark a failed transmission.
void putReply(const std::vector<uint8_t>& reply) {
  if (reply.size() >= 0xFE) {
    g_seed.put(0xFE);
    g_seed.put(static_cast<uint8_t>(reply.size() >> 8));
    g_seed.put(static_cast<uint8_t>(reply.size()));
  } else {
    g_seed.put(static_cast<uint8_t>(reply.size()));
  }
  g_seed.put(reply.data(), reply.size());
}

class RecordingDevice : public tokenctl::TokenDevice {
 public:
  int deviceCount() override { return std::min(g_controller->deviceCount(), 1); }
  int selectDevice(int n) override { return g_controller->selectDevice(n); }
  void markNotOpened() override { g_controller->markNotOpened(); }
  bool transmitRaw(const uint8_t* apdu, size_t length, std::vector<uint8_t>& reply) override {
    if (!g_controller->transmitRaw(apdu, length, reply)) {
      g_seed.put(0xFF);
      return false;
    }
    putReply(reply);
    return true;
  }
  void* loginController() override { return g_controller->loginController(); }
};

std::unique_ptr<tokenctl::TokenDevice> makeRecordingDevice() { return std::make_unique<RecordingDevice>(); }

int32_t loginOk(void*) { return 0; }
int32_t logoutOk() { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: record_token OUT_FILE OP...\n");
    return 2;
  }
  const std::vector<uint8_t> codes = fuzzrec::operationCodes(argc, argv, 2);
  tokenctl::installControllerEdition();
  // Must be set before any RecordingDevice is used, since its methods dereference g_controller
  // without a check.
  g_controller = tokenctl::makeTokenDevice();
  tokenctl::setTokenDeviceFactory(&makeRecordingDevice);
  tokenctl::setFingerprintLoginForTest(&loginOk, &logoutOk);

  g_seed.put(static_cast<uint8_t>(codes.size()));
  g_seed.put(codes.data(), codes.size());
  fuzzops::connectToken();
  for (uint8_t code : codes) fuzzops::runTokenOperation(code);
  S_Finalize(0);
  return g_seed.write(argv[1]) ? 0 : 1;
}
