// The secure element's symmetric crypto, on OpenSSL 3 in a library context
// of its own (SEED needs the legacy provider; the process default stays as
// the host code left it).
#pragma once
#include <cstdint>
#include <optional>

#include "emulator/card/apdu.h"
#include "platform/secure.h"

typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;

namespace emu {

// The card's own OpenSSL library context (default and legacy providers).
OSSL_LIB_CTX* cardLibraryContext();

// The block ciphers named by the FCI cipher id and the key-import P1.
enum class BlockCipher { TripleDes, Seed, Aes };

// 0x10 two-key triple DES, 0x20 SEED, 0x40 AES-128.
std::optional<BlockCipher> cipherFromId(uint8_t id);
size_t blockSize(BlockCipher cipher);

// CBC with the given IV and no padding; the input must be whole blocks and
// the key 16 bytes (triple DES: K1 || K2). Empty optional on failure.
std::optional<plat::SecureBytes> cbcEncrypt(BlockCipher cipher, const uint8_t* key, const Bytes& iv,
                                            const uint8_t* in, size_t length);
std::optional<plat::SecureBytes> cbcDecrypt(BlockCipher cipher, const uint8_t* key, const Bytes& iv,
                                            const uint8_t* in, size_t length);

// AES-128 on each 16-byte block on its own.
std::optional<plat::SecureBytes> aesEcb(bool encrypt, const uint8_t* key, const uint8_t* in,
                                        size_t length);

// AES-128 CMAC (16 bytes).
std::optional<Bytes> aesCmac(const uint8_t* key, const uint8_t* in, size_t length);

}  // namespace emu
