/*
 * Encrypts short inputs under a 16-byte key with AES, triple DES or SEED, as ECB, CBC or a
 * CBC-based MAC. runCipher checks the arguments and keys an engine that lives for that one call,
 * then hands runBlocks a one-block callback; runBlocks does the padding, chaining and output for
 * all three ciphers. The key-import functions translate their mode into a padded type and take the
 * same path. No state is kept between calls, so every CBC run starts from the zero chain again.
 */
#include "tokenctl/crypto/block_ciphers.h"

#include <mbedtls/aes.h>
#include <mbedtls/des.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "crypto/cipher/seed.h"
#include "platform/secure.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/padding.h"

namespace tokenctl::crypto {
namespace {

// Sizes the chain and block buffers of runBlocks; an engine with larger blocks would overrun them.
constexpr size_t kLargestBlock = 16;
// Holds for all three ciphers, although triple DES and SEED take 256 bytes through their Cipher
// helpers.
constexpr size_t kChunkInputLimit = 240;

// Encrypts one block in place of `out`; false on a cipher failure.
using BlockFunction = std::function<bool(const uint8_t* in, uint8_t* out)>;

bool validType(int type) {
  return type == kCipherEcb || type == kCipherCbc || type == kCipherMac || type == kCipherEcbAligned ||
         type == kCipherCbcAligned || type == kCipherMacAligned;
}

// This and baseType rest on the numbering of CipherType: the aligned types are the padded ones
// plus 10, so type 11 gives 11 - 10 = 1, CBC. The type must have passed validType.
bool padded(int type) { return type < kCipherEcbAligned; }
int baseType(int type) { return padded(type) ? type : type - kCipherEcbAligned; }

// The shared part of the three helpers: padding or alignment check, ECB or
// CBC over the blocks, and the copy of the result or the MAC.
int runBlocks(int type, size_t blockSize, const BlockFunction& encryptBlock, const uint8_t* in, size_t length,
              uint8_t* out, size_t capacity, size_t* outLength) {
  // One spare block is enough because padding never adds more than that: 16 AES bytes ending in
  // 0x80 grow to 32, the most that length can become.
  plat::SecureBytes data(length + blockSize);
  size_t dataLength = length;
  if (padded(type)) {
    if (CRYPTO_PadIso7816(blockSize, in, length, data.data(), data.size(), &dataLength) != kCryptoOk) {
      return kCryptoBadArgument;
    }
  } else {
    if (length == 0 || length % blockSize != 0) return kCryptoBadArgument;
    std::memcpy(data.data(), in, length);
  }
  // Reached with zero only by a padded type with empty input, since the padding rule adds nothing
  // to an empty message.
  if (dataLength == 0) return kCryptoBadArgument;  // nothing to encrypt, no MAC to give

  const int base = baseType(type);
  // The result size is known before any encryption, so a buffer that is too small is refused while
  // `out` is still untouched. A MAC needs room for 4 bytes only, whatever the input length.
  const size_t resultLength = base == kCipherMac ? kMacLength : dataLength;
  if (resultLength > capacity) return kCryptoBadArgument;

  // The ciphertext is collected here and copied at the end, so a cipher failure halfway leaves
  // `out` unchanged. As the input was copied too, `out` may overlap `in`.
  plat::SecureBytes cipher(dataLength);
  uint8_t chain[kLargestBlock] = {};  // the all-zero initial value
  uint8_t block[kLargestBlock];
  for (size_t at = 0; at < dataLength; at += blockSize) {
    // ECB ignores the chain. CBC and MAC mix in the previous ciphertext block, so the blocks have
    // to be processed in order.
    for (size_t i = 0; i < blockSize; ++i) block[i] = base == kCipherEcb ? data[at + i] : data[at + i] ^ chain[i];
    if (!encryptBlock(block, cipher.data() + at)) {
      plat::secureZero(block, sizeof block);
      return kCryptoBadArgument;
    }
    std::memcpy(chain, cipher.data() + at, blockSize);
  }
  plat::secureZero(block, sizeof block);
  plat::secureZero(chain, sizeof chain);

  // The MAC is the start of the last block: with 32 bytes of data and 16-byte blocks, bytes 16 to
  // 19 of the ciphertext.
  const uint8_t* result = base == kCipherMac ? cipher.data() + dataLength - blockSize : cipher.data();
  std::memcpy(out, result, resultLength);
  *outLength = resultLength;
  return kCryptoOk;
}

// A null `in` passes when the length is 0; runBlocks then refuses the empty input. The limit
// applies before padding, so 240 AES bytes that end in 0x80 are accepted and give 256 bytes of
// output.
bool commonArgumentsOk(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                       size_t limit, const uint8_t* out, const size_t* outLength) {
  if (!validType(type) || key == nullptr || keyLength != kKeyLength || out == nullptr || outLength == nullptr) {
    return false;
  }
  if (in == nullptr && length > 0) return false;
  return length <= limit;
}

// An mbed TLS context for one call, set up by its init function and wiped by
// its free function.
template <typename Context, void (*init)(Context*), void (*release)(Context*)>
struct MbedContext {
  MbedContext() { init(&value); }
  ~MbedContext() { release(&value); }
  // Not copyable, because two destructors would then release what one init call set up.
  MbedContext(const MbedContext&) = delete;
  MbedContext& operator=(const MbedContext&) = delete;
  Context value;
};

// The engines: block size, input limit, and setKey and encrypt answering 0
// or an mbed TLS code.
struct AesEngine {
  static constexpr size_t kBlock = 16;
  static constexpr size_t kInputLimit = 240;
  // 128 is the key length in bits, matching kKeyLength. Only the encryption schedule is set, as no
  // type here decrypts.
  int setKey(const uint8_t* key) { return mbedtls_aes_setkey_enc(&context.value, key, 128); }
  int encrypt(const uint8_t* in, uint8_t* out) {
    return mbedtls_aes_crypt_ecb(&context.value, MBEDTLS_AES_ENCRYPT, in, out);
  }
  MbedContext<mbedtls_aes_context, mbedtls_aes_init, mbedtls_aes_free> context;
};

// Two-key EDE: E(K1, D(K2, E(K1, x))) with K1 the first and K2 the last 8
// bytes of the key; the parity bits are not checked.
struct TripleDesEngine {
  static constexpr size_t kBlock = 8;
  static constexpr size_t kInputLimit = 256;
  int setKey(const uint8_t* key) { return mbedtls_des3_set2key_enc(&context.value, key); }
  int encrypt(const uint8_t* in, uint8_t* out) { return mbedtls_des3_crypt_ecb(&context.value, in, out); }
  MbedContext<mbedtls_des3_context, mbedtls_des3_init, mbedtls_des3_free> context;
};

struct SeedEngine {
  static constexpr size_t kBlock = 16;
  static constexpr size_t kInputLimit = 256;
  SeedEngine() = default;
  SeedEngine(const SeedEngine&) = delete;
  SeedEngine& operator=(const SeedEngine&) = delete;
  // The round keys are as secret as the key they come from, so they are wiped on every way out of
  // runCipher; with copying deleted, no second schedule can be left behind.
  ~SeedEngine() { plat::secureZero(&schedule, sizeof schedule); }
  int setKey(const uint8_t* key) { return QVSeed_SetKey(&schedule, key, static_cast<int32_t>(kKeyLength), 0); }
  // QVSeed_ProcessBlock takes the output first, the reverse of this wrapper's order.
  int encrypt(const uint8_t* in, uint8_t* out) { return QVSeed_ProcessBlock(out, in, &schedule, 0); }
  QVSeedSchedule schedule{};
};

template <typename Engine>
int runCipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length, uint8_t* out,
              size_t capacity, size_t* outLength) {
  if (!commonArgumentsOk(type, key, keyLength, in, length, Engine::kInputLimit, out, outLength)) {
    return kCryptoBadArgument;
  }
  Engine engine;
  int status = engine.setKey(key);
  if (status != 0) return status;
  // The callback can only report true or false, so the engine's own code is kept here. It takes
  // precedence at the end over the general kCryptoBadArgument that runBlocks returns for a failed
  // block.
  int blockStatus = 0;
  const BlockFunction encryptBlock = [&](const uint8_t* blockIn, uint8_t* blockOut) {
    blockStatus = engine.encrypt(blockIn, blockOut);
    return blockStatus == 0;
  };
  status = runBlocks(type, Engine::kBlock, encryptBlock, in, length, out, capacity, outLength);
  return blockStatus != 0 ? blockStatus : status;
}

// Key-import chunks: mode 0 ECB, 1 CBC, at most 240 bytes.
int encryptChunk(CipherHelper helper, int mode, const uint8_t* key, size_t keyLength, const uint8_t* in,
                 size_t length, uint8_t* out, size_t capacity, size_t* outLength) {
  // Mode 2 is refused too, so no MAC can be asked for through the chunk functions.
  if ((mode != 0 && mode != 1) || length > kChunkInputLimit) return kCryptoBadArgument;
  // Both modes pad, so the output can be longer than the chunk: 130 bytes become 136 with triple
  // DES and 144 with AES. The capacity must allow for that.
  return helper(mode == 0 ? kCipherEcb : kCipherCbc, key, keyLength, in, length, out, capacity, outLength);
}

}  // namespace

int CRYPTO_AesCipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length, uint8_t* out,
                     size_t capacity, size_t* outLength) {
  return runCipher<AesEngine>(type, key, keyLength, in, length, out, capacity, outLength);
}

int CRYPTO_Des3Cipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                      uint8_t* out, size_t capacity, size_t* outLength) {
  return runCipher<TripleDesEngine>(type, key, keyLength, in, length, out, capacity, outLength);
}

int CRYPTO_SeedCipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                      uint8_t* out, size_t capacity, size_t* outLength) {
  return runCipher<SeedEngine>(type, key, keyLength, in, length, out, capacity, outLength);
}

int CRYPTO_AesEncrypt(int mode, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                      uint8_t* out, size_t capacity, size_t* outLength) {
  return encryptChunk(&CRYPTO_AesCipher, mode, key, keyLength, in, length, out, capacity, outLength);
}

int CRYPTO_Des3Encrypt(int mode, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                       uint8_t* out, size_t capacity, size_t* outLength) {
  return encryptChunk(&CRYPTO_Des3Cipher, mode, key, keyLength, in, length, out, capacity, outLength);
}

int CRYPTO_SeedEncrypt(int mode, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                       uint8_t* out, size_t capacity, size_t* outLength) {
  return encryptChunk(&CRYPTO_SeedCipher, mode, key, keyLength, in, length, out, capacity, outLength);
}

CipherHelper cipherHelperFor(uint8_t cipherId) {
  // The id is compared as a whole value, not as bits: 0x30 gives null, not one of the two ciphers
  // whose ids it combines.
  switch (cipherId) {
    case kCipherIdTripleDes: return &CRYPTO_Des3Cipher;
    case kCipherIdSeed: return &CRYPTO_SeedCipher;
    case kCipherIdAes: return &CRYPTO_AesCipher;
    default: return nullptr;
  }
}

}  // namespace tokenctl::crypto
