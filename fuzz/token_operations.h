// The S_ calls the token-reply fuzzer makes and its recorder replays against
// the emulated token: each reads replies of another shape (the FCI, token
// information, the certificate list, chunked file reads, R values, key
// blobs, private-key results, PIN and challenge replies).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tokenctl/control_api.h"

namespace fuzzops {

// Input layout shared by the fuzzer and the recorder: byte 0 the number of
// operations, then one byte per operation (low nibble the call, high nibble
// the key slot; 7 is none of the token's), then the replies.
constexpr size_t kMaxTokenOperations = 16;
constexpr int kTokenOperationCount = 16;

// A certificate-like DER blob under the key-encipherment-only key usage.
inline std::vector<uint8_t> sampleCertificate() {
  std::vector<uint8_t> der = {0x30, 0x82, 0x00, 0x30};
  const uint8_t keyUsage[] = {0x30, 0x0E, 0x06, 0x03, 0x55, 0x1D, 0x0F, 0x01,
                              0x01, 0xFF, 0x04, 0x04, 0x03, 0x02, 0x05, 0x20};
  der.insert(der.end(), keyUsage, keyUsage + sizeof keyUsage);
  der.resize(52, 0x5A);
  return der;
}

// Lists the tokens and connects token 0 without the fingerprint step.
inline void connectToken() {
  char names[256] = {};
  int32_t length = sizeof names;
  S_GetTokenList(names, &length);
  S_OpenSession(static_cast<int32_t>(0x80000000u));
}

// What a caller relies on after a call that succeeded; a token's reply
// must never break it.
inline void require(bool holds) {
  if (!holds) abort();
}

inline void runTokenOperation(uint8_t code) {
  const int32_t slot = (code >> 4) % 8;
  std::vector<uint8_t> out(4096, 0);
  int32_t a = 0, b = 0, c = 0;
  int32_t index[7] = {}, lengths[7] = {};
  switch ((code & 0x0F) % kTokenOperationCount) {
    case 0: {
      int32_t infoLength = 0;
      if (S_GetTokenInfo(0, out.data(), &infoLength, &a, &b) == 0)
        require(infoLength >= 0 && infoLength <= 94 && a >= 0 && b >= 0 && b <= 15);
      break;
    }
    case 1:
      if (S_GetCertificateList(0, &a, index, lengths) == 0) {
        require(a >= 0 && a <= 7);
        for (int i = 0; i < a; ++i) require(index[i] >= 0 && index[i] < 7 && lengths[i] >= 0);
      }
      break;
    case 2:
      S_GetCertificate(0, slot, out.data());
      break;
    case 3:
      S_GetCertificateR(0, slot, out.data());
      break;
    case 4:
      S_GetKeyLength(0, slot, &a);
      break;
    case 5:
      S_GetPublicKey(0, slot, out.data());
      break;
    case 6:
      if (S_GenerateKeyPair(0, slot & 1 ? 0x01 : 0x02, out.data(), &a) == 0) require(a >= 0 && a < 7);
      break;
    case 7: {
      const std::vector<uint8_t> block(128, 0x11);
      S_GenerateSignature(0, slot, block.data(), static_cast<int32_t>(block.size()), out.data());
      break;
    }
    case 8: {
      const std::vector<uint8_t> block(256, 0x22);
      int32_t outLength = 256;
      if (S_Decrypt(0, slot, block.data(), static_cast<int32_t>(block.size()), 1, out.data(), &outLength) == 0)
        require(outLength >= 0 && outLength <= 256);
      break;
    }
    case 9:
      S_GetKeyPinStatus(0, &a, &b, &c);
      break;
    case 10: {
      static constexpr uint8_t kPin[] = {'4', '7', '1', '2', '0', '3', '5', '9'};
      S_Login(0, kPin, sizeof kPin);
      break;
    }
    case 11:
      S_GetChallenge(0, slot & 1, 8, out.data());
      break;
    case 12: {
      const std::vector<uint8_t> certificate = sampleCertificate();
      S_PushCertificate(0, slot == 7 ? -1 : slot, certificate.data(), static_cast<int32_t>(certificate.size()), 0,
                        nullptr, &a);
      break;
    }
    case 13:
      S_DeleteCertificate(0, slot);
      break;
    case 14: {
      // A caller room of 4 << slot bytes, from less than any reply to all.
      const std::vector<uint8_t> cryptogram(16, 0x33);
      const int32_t capacity = 4 << slot;
      int32_t room = capacity;
      if (S_MutualAuthenticate(0, cryptogram.data(), static_cast<int32_t>(cryptogram.size()), out.data(), &room) == 0)
        require(room >= 0 && room <= capacity);
      break;
    }
    case 15: {
      const std::vector<uint8_t> part(64, 0x44);
      S_StorePrivateKeyCRT(0, slot == 7 ? -1 : slot, 1024, part.data(), part.data(), part.data(), part.data(),
                           part.data(), &a);
      break;
    }
  }
}

}  // namespace fuzzops
