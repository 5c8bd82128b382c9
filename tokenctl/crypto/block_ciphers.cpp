#include "tokenctl/crypto/block_ciphers.h"

#include <mbedtls/aes.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/secure.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/des.h"
#include "tokenctl/crypto/padding.h"
#include "tokenctl/crypto/seed.h"

namespace tokenctl::crypto {
namespace {

constexpr size_t kAesBlock = 16;
constexpr size_t kLargestBlock = 16;
constexpr size_t kAesInputLimit = 240;
constexpr size_t kOwnCipherInputLimit = 256;
constexpr size_t kChunkInputLimit = 240;

// Encrypts one block in place of `out`; false on a cipher failure.
using BlockFunction = std::function<bool(const uint8_t* in, uint8_t* out)>;

bool validType(int type) {
  return type == kCipherEcb || type == kCipherCbc || type == kCipherMac || type == kCipherEcbAligned ||
         type == kCipherCbcAligned || type == kCipherMacAligned;
}

bool padded(int type) { return type < kCipherEcbAligned; }
int baseType(int type) { return padded(type) ? type : type - kCipherEcbAligned; }

// The shared part of the three helpers: padding or alignment check, ECB or
// CBC over the blocks, and the copy of the result or the MAC.
int runBlocks(int type, size_t blockSize, const BlockFunction& encryptBlock, const uint8_t* in, size_t length,
              uint8_t* out, size_t capacity, size_t* outLength) {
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
  if (dataLength == 0) return kCryptoBadArgument;  // nothing to encrypt, no MAC to give

  const int base = baseType(type);
  const size_t resultLength = base == kCipherMac ? kMacLength : dataLength;
  if (resultLength > capacity) return kCryptoBadArgument;

  plat::SecureBytes cipher(dataLength);
  uint8_t chain[kLargestBlock] = {};  // the all-zero initial value
  uint8_t block[kLargestBlock];
  for (size_t at = 0; at < dataLength; at += blockSize) {
    for (size_t i = 0; i < blockSize; ++i) block[i] = base == kCipherEcb ? data[at + i] : data[at + i] ^ chain[i];
    if (!encryptBlock(block, cipher.data() + at)) {
      plat::secureZero(block, sizeof block);
      return kCryptoBadArgument;
    }
    std::memcpy(chain, cipher.data() + at, blockSize);
  }
  plat::secureZero(block, sizeof block);
  plat::secureZero(chain, sizeof chain);

  const uint8_t* result = base == kCipherMac ? cipher.data() + dataLength - blockSize : cipher.data();
  std::memcpy(out, result, resultLength);
  *outLength = resultLength;
  return kCryptoOk;
}

bool commonArgumentsOk(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                       size_t limit, const uint8_t* out, const size_t* outLength) {
  if (!validType(type) || key == nullptr || keyLength != kKeyLength || out == nullptr || outLength == nullptr) {
    return false;
  }
  if (in == nullptr && length > 0) return false;
  return length <= limit;
}

// Triple DES and SEED: the key schedule lives (and is wiped) with the call.
template <typename Cipher>
int runOwnCipher(size_t blockSize, int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                 uint8_t* out, size_t capacity, size_t* outLength) {
  if (!commonArgumentsOk(type, key, keyLength, in, length, kOwnCipherInputLimit, out, outLength)) {
    return kCryptoBadArgument;
  }
  const Cipher cipher(key);
  const BlockFunction encryptBlock = [&](const uint8_t* blockIn, uint8_t* blockOut) {
    cipher.encrypt(blockIn, blockOut);
    return true;
  };
  return runBlocks(type, blockSize, encryptBlock, in, length, out, capacity, outLength);
}

// Key-import chunks: mode 0 ECB, 1 CBC, at most 240 bytes.
int encryptChunk(CipherHelper helper, int mode, const uint8_t* key, size_t keyLength, const uint8_t* in,
                 size_t length, uint8_t* out, size_t capacity, size_t* outLength) {
  if ((mode != 0 && mode != 1) || length > kChunkInputLimit) return kCryptoBadArgument;
  return helper(mode == 0 ? kCipherEcb : kCipherCbc, key, keyLength, in, length, out, capacity, outLength);
}

}  // namespace

int CRYPTO_AesCipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length, uint8_t* out,
                     size_t capacity, size_t* outLength) {
  if (!commonArgumentsOk(type, key, keyLength, in, length, kAesInputLimit, out, outLength)) return kCryptoBadArgument;
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  int status = mbedtls_aes_setkey_enc(&aes, key, 128);
  if (status == 0) {
    int blockStatus = 0;
    const BlockFunction encryptBlock = [&](const uint8_t* blockIn, uint8_t* blockOut) {
      blockStatus = mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, blockIn, blockOut);
      return blockStatus == 0;
    };
    status = runBlocks(type, kAesBlock, encryptBlock, in, length, out, capacity, outLength);
    if (blockStatus != 0) status = blockStatus;
  }
  mbedtls_aes_free(&aes);  // wipes the round keys
  return status;
}

int CRYPTO_Des3Cipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                      uint8_t* out, size_t capacity, size_t* outLength) {
  return runOwnCipher<TripleDes>(kDesBlock, type, key, keyLength, in, length, out, capacity, outLength);
}

int CRYPTO_SeedCipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                      uint8_t* out, size_t capacity, size_t* outLength) {
  return runOwnCipher<Seed>(kSeedBlock, type, key, keyLength, in, length, out, capacity, outLength);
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
  switch (cipherId) {
    case kCipherIdTripleDes: return &CRYPTO_Des3Cipher;
    case kCipherIdSeed: return &CRYPTO_SeedCipher;
    case kCipherIdAes: return &CRYPTO_AesCipher;
    default: return nullptr;
  }
}

}  // namespace tokenctl::crypto
