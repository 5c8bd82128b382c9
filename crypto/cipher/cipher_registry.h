// The process-wide table of registered ciphers and the engine's size table.
#pragma once
#include "crypto/cipher/cipher_engine.h"

namespace qvcipher {

struct RegistryEntry {
  int32_t id;
  QVCipherKeySetup keySetup;
  QVCipherBlockFunction block;
  QVCipherBlocksFunction blocks;
  QVCipherCbcEncryptFunction cbcEncrypt;
};

// Null when the id has no entry.
const RegistryEntry* findRegistered(int32_t id);

// Ids 0-2 and 7-10 count as non-approved.
inline bool isNonApproved(int32_t id) { return id < QVCIPHER_SEED || id > QVCIPHER_ARIA256; }

}  // namespace qvcipher
