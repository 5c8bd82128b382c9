// One-shot encryption and decryption, and the CBC-MAC of CMP protection.
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/module_state.h"
#include "crypto/cipher/cipher_engine.h"
#include "platform/secure.h"

namespace {

// Wraps the cipher engine's init, update and final steps into single calls. Encryption and
// decryption keep the context on the stack and chain a status, so a failed step skips the later
// ones yet still reaches the shared cleanup. The MAC function returns early instead, relying on
// this deleter to clear the heap context before freeing it.
struct ContextWiper {
  void operator()(QVCipherContext* c) const {
    QVCipher_ClearContext(c);
    delete c;
  }
};
using ContextPtr = std::unique_ptr<QVCipherContext, ContextWiper>;

}  // namespace

extern "C" int32_t QVCipher_Encrypt(uint8_t* out, int32_t* outLength, const uint8_t* in, int32_t inLength,
                                    const uint8_t* key, int32_t keyLength, int32_t id,
                                    const QVCipherParams* params) {
  if (!out || !outLength || !in || !key || !params) return QVCIPHER_NULL_ARGUMENT;
  QVCipherContext context;
  int32_t updated = 0, finished = 0;
  int32_t st = QVCipher_EncryptInit(&context, key, keyLength, id, params);
  if (st == 0) st = QVCipher_EncryptUpdate(&context, out, &updated, in, inLength);
  // Final appends after Update's bytes: if Update wrote 16 and Final writes 8, the reported length
  // is 24.
  if (st == 0) st = QVCipher_EncryptFinal(&context, out + updated, &finished);
  if (st == 0) *outLength = updated + finished;
  // A failed step leaves no part of the result behind.
  if (st != 0) plat::secureZero(out, size_t(updated));
  QVCipher_ClearContext(&context);
  return st;
}

extern "C" int32_t QVCipher_Decrypt(uint8_t* out, int32_t* outLength, const uint8_t* in, int32_t inLength,
                                    const uint8_t* key, int32_t keyLength, int32_t id,
                                    const QVCipherParams* params) {
  if (!out || !outLength || !in || !key || !params) return QVCIPHER_NULL_ARGUMENT;
  QVCipherContext context;
  int32_t updated = 0, padding = 0;
  int32_t st = QVCipher_DecryptInit(&context, key, keyLength, id, params);
  if (st == 0) st = QVCipher_DecryptUpdate(&context, out, &updated, in, inLength);
  // Unlike encryption, Final yields a padding count here, not more output.
  if (st == 0) st = QVCipher_DecryptFinal(&context, &padding);
  // With 24 bytes decrypted and 5 of padding, the length is 19; the padding bytes stay in out
  // beyond it.
  if (st == 0) *outLength = updated - padding;
  if (st != 0) plat::secureZero(out, size_t(updated));
  QVCipher_ClearContext(&context);
  return st;
}

extern "C" int32_t QVCipher_EncryptOnce(const uint8_t* data, int32_t dataLength, const uint8_t* key,
                                        int32_t keyLength, uint8_t* mac, int32_t* macLength) {
  // Runs before the argument checks, so a guard status takes precedence over theirs.
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  if (!key || keyLength < 8) return 11;
  if (!data || dataLength < 0 || !mac || !macLength) return QVCIPHER_NULL_ARGUMENT;
  ContextPtr context(new (std::nothrow) QVCipherContext);
  if (!context) return 13;
  QVCipherParams params{};
  params.mode = QVMODE_CBC;
  params.ivLength = 8;
  params.padding = QVPAD_ZEROS;
  // Longer keys are accepted, but only their first 8 bytes are used.
  if (int32_t st = QVCipher_EncryptInit(context.get(), key, 8, QVCIPHER_DES, &params)) return st;
  // Only the last CBC block is the MAC; the rest of the ciphertext is dropped.
  std::vector<uint8_t> scratch(size_t(dataLength) + 8);
  int32_t written = 0;
  if (int32_t st = QVCipher_EncryptUpdate(context.get(), scratch.data(), &written, data, dataLength)) return st;
  uint8_t last[16];
  // Replaces Update's count, so the offset below is relative to last, not scratch.
  if (int32_t st = QVCipher_EncryptFinal(context.get(), last, &written)) return st;
  // The caller's mac buffer must hold 8 bytes; macLength is output only and its incoming value is
  // not checked.
  std::memcpy(mac, last + written - 8, 8);
  *macLength = 8;
  return 0;
}
