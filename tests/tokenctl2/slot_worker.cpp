// One process of the concurrent key-slot tests: loads LumoraControl.so from
// the folder it is given, connects token 0 and logs in, then runs one step
// per line it reads on standard input, answering each on standard output:
//   (start)      "ready"
//   gen          "generated RC SLOT BLOBHEX"   S_GenerateKeyPair, 1024 bits
//   sign TEXT    "signed RC SIGHEX"            SHA-256 PKCS#1 v1.5 block of TEXT
//   push HEX     "pushed RC SLOT"              S_PushCertificate into the slot
// End of input ends the process without committing anything more.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "openssl_helpers.h"
#include "platform/settings.h"

using namespace tokenctl2_test;

namespace {

constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);

template <typename Fn>
Fn bind(void* handle, const char* name) {
  Fn fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (fn == nullptr) {
    fprintf(stderr, "slot worker: %s missing\n", name);
    exit(2);
  }
  return fn;
}

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test waits for it
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: slot_worker FOLDER\n");
    return 2;
  }
  void* handle = dlopen((std::string(argv[1]) + "/LumoraControl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    fprintf(stderr, "slot worker: %s\n", dlerror());
    return 2;
  }
  auto list = bind<int32_t (*)(char*, int32_t*)>(handle, "S_GetTokenList");
  auto open = bind<int32_t (*)(int32_t)>(handle, "S_OpenSession");
  auto login = bind<int32_t (*)(int32_t, const uint8_t*, int32_t)>(handle, "S_Login");
  auto generate = bind<int32_t (*)(int32_t, int32_t, uint8_t*, int32_t*)>(handle, "S_GenerateKeyPair");
  auto sign = bind<int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*)>(handle, "S_GenerateSignature");
  auto push = bind<int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t*)>(
      handle, "S_PushCertificate");
  auto finalize = bind<int32_t (*)(int32_t)>(handle, "S_Finalize");

  std::vector<char> names(256);
  int32_t length = 256;
  const std::string& pin = plat::settings().resetPin;
  if (list(names.data(), &length) != 0 || open(kNoPrompt) != 0 ||
      login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())) != 0) {
    fprintf(stderr, "slot worker: token 0 not connected\n");
    return 3;
  }
  say("ready");

  int32_t slot = -1;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string verb = line.substr(0, line.find(' '));
    const std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
    if (verb == "gen") {
      Bytes blob(262);
      const int32_t rc = generate(0, 0x11, blob.data(), &slot);
      say("generated " + std::to_string(rc) + " " + std::to_string(slot) + " " + toHex(blob));
    } else if (verb == "sign") {
      const Bytes block = pkcs1Sha256Block(Bytes(argument.begin(), argument.end()), 128);
      Bytes signature(128);
      const int32_t rc = sign(0, slot, block.data(), 128, signature.data());
      say("signed " + std::to_string(rc) + " " + toHex(signature));
    } else if (verb == "push") {
      const Bytes der = hexBytes(argument);
      const Bytes r(20, 0x5A);
      int32_t pushed = -1;
      const int32_t rc = push(0, slot, der.data(), static_cast<int32_t>(der.size()), 0, r.data(), &pushed);
      say("pushed " + std::to_string(rc) + " " + std::to_string(pushed));
    } else {
      say("unknown " + verb);
    }
  }
  finalize(0);
  dlclose(handle);
  return 0;
}
