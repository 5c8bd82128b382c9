// The key-pair exports: generation, key length, public key, raw signature
// and decryption with the PKCS#1 v1.5 padding removed.
#include <cstring>

#include "tokenctl/control_api.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/rsa_wrap.h"
#include "tokenctl/key_operations.h"
#include "tokenctl/library_state.h"
#include "tokenctl/secret_command.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/token_export.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

bool rsaBlockLength(int32_t length) { return length == 128 || length == 256; }

S_RESULT signature(int32_t slot, const uint8_t* in, int32_t length, uint8_t* out) {
  if (!validKeySlot(slot)) return S_ERR_BAD_KEY_SLOT;
  if (!rsaBlockLength(length)) return S_ERR_BAD_LENGTH;
  if (in == nullptr || out == nullptr) return S_ERR_BAD_ARGUMENT;
  S_RESULT result = TOOL_PrivateKeyOperation(slot, in, static_cast<size_t>(length));
  if (result != S_SUCCESS) return result;
  if (responseLength() != length) return S_ERR_STATUS_WORD;
  std::memcpy(out, responseData(), static_cast<size_t>(length));
  return S_SUCCESS;
}

// *outLength: the capacity of out on entry, the message length after. Every
// reply that does not unpad to a message that fits, a reply of another
// length than the block included, is one and the same 0xFA0 with out and
// *outLength untouched: the caller learns nothing about the block.
S_RESULT decrypt(int32_t slot, const uint8_t* in, int32_t length, int32_t flag, uint8_t* out, int32_t* outLength) {
  if (!validKeySlot(slot)) return S_ERR_BAD_KEY_SLOT;
  if (!rsaBlockLength(length) || (flag & 0xFF) != 1) return S_ERR_BAD_ARGUMENT;
  if (in == nullptr || out == nullptr || outLength == nullptr) return S_ERR_BAD_ARGUMENT;
  const size_t capacity = *outLength > 0 ? static_cast<size_t>(*outLength) : 0;
  S_RESULT result = TOOL_PrivateKeyOperation(slot, in, static_cast<size_t>(length));
  if (result == S_SUCCESS) {
    size_t messageLength = 0;
    if (responseLength() == length &&
        crypto::CRYPTO_RsaUnpad(1, responseData(), static_cast<size_t>(length), out, capacity, &messageLength) ==
            crypto::kCryptoOk) {
      *outLength = static_cast<int32_t>(messageLength);
    } else {
      result = S_ERR_CRYPTO;
    }
  }
  wipeReplyBuffers();  // the plain block
  return result;
}

}  // namespace
}  // namespace tokenctl

using namespace tokenctl;

TOKENCTL_EXPORT int32_t S_GenerateKeyPair(int32_t token, int32_t keyType, uint8_t* publicKeyBlob, int32_t* slot) {
  return tokenExport("S_GenerateKeyPair", token, [&]() -> S_RESULT {
    if (publicKeyBlob == nullptr || slot == nullptr) return S_ERR_BAD_ARGUMENT;
    return generateKeyPair(keyType, publicKeyBlob, slot);
  });
}

TOKENCTL_EXPORT int32_t S_GetKeyLength(int32_t token, int32_t slot, int32_t* bits) {
  return tokenExport("S_GetKeyLength", token, [&]() -> S_RESULT {
    if (!validKeySlot(slot)) return S_ERR_BAD_KEY_SLOT;
    return bits == nullptr ? S_ERR_BAD_ARGUMENT : getKeyLength(slot, bits);
  });
}

TOKENCTL_EXPORT int32_t S_GetPublicKey(int32_t token, int32_t slot, uint8_t* blob) {
  return tokenExport("S_GetPublicKey", token, [&]() -> S_RESULT {
    if (!validKeySlot(slot)) return S_ERR_BAD_KEY_SLOT;
    return blob == nullptr ? S_ERR_BAD_ARGUMENT : getPublicKey(slot, blob);
  });
}

TOKENCTL_EXPORT int32_t S_GenerateSignature(int32_t token, int32_t slot, const uint8_t* in, int32_t length,
                                            uint8_t* out) {
  return tokenExport("S_GenerateSignature", token, [&] { return signature(slot, in, length, out); });
}

TOKENCTL_EXPORT int32_t S_Decrypt(int32_t token, int32_t slot, const uint8_t* in, int32_t length, int32_t flag,
                                  uint8_t* out, int32_t* outLength) {
  return tokenExport("S_Decrypt", token, [&] { return decrypt(slot, in, length, flag, out, outLength); });
}
