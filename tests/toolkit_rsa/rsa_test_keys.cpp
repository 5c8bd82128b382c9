/*
 * Makes an RSA key pair on the first request for a bit size, then returns that same object.
 */
#include "tests/toolkit_rsa/rsa_test_keys.h"

#include <map>
#include <memory>

namespace toolkit_test {

TestKey& testKey(int bits) {
  static std::map<int, std::unique_ptr<TestKey>> keys;
  auto& slot = keys[bits];
  if (!slot) {
    slot = std::make_unique<TestKey>();
    slot->pkey = opensslGenerate(bits);
    fromOpenSsl(slot->pkey.get(), slot->keys);
    // Rounded up: 1025 bits need 129 bytes.
    slot->k = (bits + 7) / 8;
  }
  return *slot;
}

}  // namespace toolkit_test
