// The block-cipher engine: a registry of ciphers (key setup + block
// function), the modes ECB, CBC, CFB, OFB and CTR, four padding rules,
// streaming contexts and one-shot calls.
#pragma once
#include <cstdint>

extern "C" {

enum QVCipherId : int32_t {
  QVCIPHER_SEED = 3,
  QVCIPHER_ARIA128 = 4,
  QVCIPHER_ARIA192 = 5,
  QVCIPHER_ARIA256 = 6,
  QVCIPHER_DES = 7,
  QVCIPHER_TRIPLE_DES = 8,  // 16-byte (two-key) or 24-byte keys
  QVCIPHER_RC4 = 9,         // not registered: a stream cipher
  QVCIPHER_RC2 = 10,        // effective key bits in params word 0
  QVCIPHER_ID_COUNT = 11,
};

enum QVCipherMode : int32_t { QVMODE_ECB = 1, QVMODE_CBC = 2, QVMODE_CFB = 3, QVMODE_OFB = 4, QVMODE_CTR = 5 };
enum QVCipherPadding : int32_t { QVPAD_NONE = 1, QVPAD_ZEROS = 2, QVPAD_ONE_ZEROS = 3, QVPAD_PKCS7 = 4 };

enum QVCipherStatus : int32_t {
  QVCIPHER_OK = 0,
  QVCIPHER_NULL_ARGUMENT = 401,
  QVCIPHER_ARIA_KEY_TOO_SHORT = 403,
  QVCIPHER_NOT_REGISTERED = 406,
  QVCIPHER_UNKNOWN_ID = 407,
  QVCIPHER_BAD_MODE = 408,
  QVCIPHER_BAD_PADDING = 409,
  QVCIPHER_PADDING_CHECK = 410,
  QVCIPHER_BAD_IV_LENGTH = 412,
  QVCIPHER_BAD_FEEDBACK = 413,
  QVCIPHER_KEY_TOO_SHORT = 414,
  QVCIPHER_NOT_BLOCK_MULTIPLE = 415,
  QVCIPHER_PARTIAL_AT_END = 416,
};

struct QVCipherInfo {
  int32_t valid;
  int32_t blockLength;
  int32_t defaultKeyLength;
  int32_t minKeyLength;
  int32_t maxKeyLength;
  int32_t reserved;  // 8 for the 16-byte-block slots 0-2 and ARIA, else 0; unused
};

typedef int32_t (*QVCipherKeySetup)(void* schedule, const uint8_t* key, int32_t keyLength, int32_t direction);
// The block function and the two optional forms below return 0, or another
// value when the cipher could not process the blocks; the engine then fails
// the operation with 406 (the cipher is not available) and wipes its output.
typedef int32_t (*QVCipherBlockFunction)(uint8_t* out, const uint8_t* in, const void* schedule, int32_t direction);
// Optional: `count` independent blocks at once (ECB, CBC decryption), for
// ciphers that overlap the work of several blocks. out may equal in.
typedef int32_t (*QVCipherBlocksFunction)(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule,
                                          int32_t direction);
// Optional: CBC encryption of `count` blocks in one call, the chaining value
// kept in registers; `iv` comes in as the chaining value and leaves as the
// last ciphertext block. out may equal in.
typedef int32_t (*QVCipherCbcEncryptFunction)(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule,
                                              uint8_t* iv);

// 52 bytes: mode, IV and padding of a cipher operation.
struct QVCipherParams {
  int32_t keySetupArgument;  // passed in place of the direction to id 10 only
  int32_t mode;              // QVCipherMode
  uint8_t iv[32];            // running chaining value, register or counter
  int32_t ivLength;
  int32_t feedbackLength;    // CFB and OFB unit in bytes, 1..block length
  int32_t padding;           // QVCipherPadding
};

// Caller-owned streaming state; QVCipher_*Init zero it, QVCipher_ClearContext
// wipes it (the key schedule lives inside).
struct QVCipherContext {
  int32_t id;
  QVCipherInfo info;
  QVCipherParams params;
  alignas(16) uint8_t schedule[2048];
  uint8_t partial[32];  // input kept for the next call (less than one unit)
  int32_t partialLength;
  uint8_t lastOutput[32];  // decryption: the last block written, for the padding check
  int32_t lastOutputLength;
  uint8_t keystream[32];  // CTR decryption: the block a rest was taken from
  int32_t keystreamUsed;  // bytes of it used so far (0: none kept)
  int32_t decrypting;
  QVCipherBlockFunction block;  // taken from the registry at init
  QVCipherBlocksFunction blocks;  // null when the cipher has no many-block form
  QVCipherCbcEncryptFunction cbcEncrypt;  // null when the cipher has no CBC loop of its own
};

int32_t QVCipher_Register(int32_t id, QVCipherKeySetup keySetup, QVCipherBlockFunction block);
// Adds the many-block form to a registered id (ignored for others).
int32_t QVCipher_RegisterBlocks(int32_t id, QVCipherBlocksFunction blocks);
// Adds the cipher's own CBC encryption loop to a registered id (ignored for others).
int32_t QVCipher_RegisterCbcEncrypt(int32_t id, QVCipherCbcEncryptFunction cbcEncrypt);
int32_t QVCipher_GetInfo(QVCipherInfo* info, int32_t id);
// True when the id has an entry in the registry (the self-tests look).
int32_t QVCipher_IsRegistered(int32_t id);

int32_t QVCipher_EncryptInit(QVCipherContext* context, const uint8_t* key, int32_t keyLength, int32_t id,
                             const QVCipherParams* params);
int32_t QVCipher_EncryptUpdate(QVCipherContext* context, uint8_t* out, int32_t* outLength, const uint8_t* in,
                               int32_t inLength);
int32_t QVCipher_EncryptFinal(QVCipherContext* context, uint8_t* out, int32_t* outLength);
// Output room: the input length plus one block.
int32_t QVCipher_Encrypt(uint8_t* out, int32_t* outLength, const uint8_t* in, int32_t inLength, const uint8_t* key,
                         int32_t keyLength, int32_t id, const QVCipherParams* params);

int32_t QVCipher_DecryptInit(QVCipherContext* context, const uint8_t* key, int32_t keyLength, int32_t id,
                             const QVCipherParams* params);
int32_t QVCipher_DecryptUpdate(QVCipherContext* context, uint8_t* out, int32_t* outLength, const uint8_t* in,
                               int32_t inLength);
// Reports how many bytes at the end of what the updates wrote are padding.
int32_t QVCipher_DecryptFinal(QVCipherContext* context, int32_t* paddingLength);
int32_t QVCipher_Decrypt(uint8_t* out, int32_t* outLength, const uint8_t* in, int32_t inLength, const uint8_t* key,
                         int32_t keyLength, int32_t id, const QVCipherParams* params);

// The 8-byte CBC-MAC of CMP protection (cipher id 7, zero IV, zero padding).
int32_t QVCipher_EncryptOnce(const uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength,
                             uint8_t* mac, int32_t* macLength);

void QVCipher_ClearContext(QVCipherContext* context);

}
