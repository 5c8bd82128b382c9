// The user API's reading of the token's READ DIRECTORY reply: the length
// check, the MAC, the block decryption, the store into the shared block and
// the lookups on what was stored (finger ids, key indexes).
//
// Input: a flag byte, the 16-byte session key, the 16-byte challenge, then
// the reply. Flag bit 0: give the reply's last 4 bytes the MAC it needs, so
// that the decryption and the store are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "userapi/directory.h"
#include "userapi/shared_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 33) return 0;
  const bool fixMac = (data[0] & 1) != 0;
  userapi::Block key{};
  std::memcpy(key.data(), data + 1, 16);
  uint8_t challenge[16];
  std::memcpy(challenge, data + 17, 16);
  std::vector<uint8_t> reply(data + 33, data + size);
  if (fixMac && reply.size() == userapi::kDirectoryReplyLength) {
    uint8_t input[userapi::kMacInputLength];
    std::memcpy(input, challenge, 16);
    std::memcpy(input + 16, reply.data(), userapi::kDirectoryLength);
    uint8_t mac[16];
    if (userapi::aesCbcMac(key.data(), input, mac) == 0) std::memcpy(reply.data() + userapi::kDirectoryLength, mac, 4);
  }
  const auto plain = userapi::openDirectoryReply(reply.data(), reply.size(), key, challenge);
  if (!plain) return 0;
  uint8_t block[userapi::state::kSize];
  userapi::StateBytes bytes(block);
  bytes.initialise();
  userapi::storeDirectory(bytes, *plain);
  for (int slot = 0; slot < 256; ++slot) (void)userapi::personForFinger(bytes, static_cast<uint8_t>(slot));
  for (size_t i = 0; i < userapi::state::kDirectoryBytes; ++i) (void)userapi::directoryKeySlot(bytes.byte(i));
  return 0;
}
