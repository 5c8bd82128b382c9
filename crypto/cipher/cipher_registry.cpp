/*
 * Keeps the registered ciphers in a fixed array that is searched from the front by id. Register
 * has to come first for an id; the many-block and CBC forms are then filled into its entry. Sizes
 * come from a separate constant table, so GetInfo also answers for ids that have no entry.
 */
#include "crypto/cipher/cipher_registry.h"

namespace qvcipher {
namespace {

constexpr int kCapacity = 25;

struct Registry {
  RegistryEntry entries[kCapacity];
  int count;
};

// Written only while the start-up's self-tests run, before other threads call.
Registry registry{};

// Indexed by id, fields in QVCipherInfo order: row 8 reads valid, 8-byte block, default key 16,
// shortest 16, longest 24.
constexpr QVCipherInfo kInfo[QVCIPHER_ID_COUNT] = {
    {1, 16, 16, 16, 32, 8}, {1, 16, 24, 16, 32, 8}, {1, 16, 32, 16, 32, 8}, {1, 16, 16, 16, 16, 0},
    {1, 16, 16, 16, 32, 8}, {1, 16, 24, 16, 32, 8}, {1, 16, 32, 16, 32, 8}, {1, 8, 8, 8, 8, 0},
    {1, 8, 16, 16, 24, 0},  {1, 8, 8, 8, 32, 0},    {1, 8, 1, 1, 128, 0}};

}  // namespace

// The pointer stays good because entries are never moved or removed.
const RegistryEntry* findRegistered(int32_t id) {
  for (int i = 0; i < registry.count; ++i)
    if (registry.entries[i].id == id) return &registry.entries[i];
  return nullptr;
}

}  // namespace qvcipher

using namespace qvcipher;

// The first registration of an id wins. A duplicate also returns 0, so only QVCipher_IsRegistered
// tells whether an id has an entry.
extern "C" int32_t QVCipher_Register(int32_t id, QVCipherKeySetup keySetup, QVCipherBlockFunction block) {
  // A full registry keeps what it has: a 26th cipher is not taken.
  if (findRegistered(id) || registry.count == kCapacity) return 0;
  // Both optional forms start as null, which sends the modes down their block-by-block loops.
  registry.entries[registry.count++] = {id, keySetup, block, nullptr, nullptr};
  return 0;
}

extern "C" int32_t QVCipher_RegisterBlocks(int32_t id, QVCipherBlocksFunction blocks) {
  for (int i = 0; i < registry.count; ++i)
    if (registry.entries[i].id == id) registry.entries[i].blocks = blocks;
  return 0;
}

extern "C" int32_t QVCipher_RegisterCbcEncrypt(int32_t id, QVCipherCbcEncryptFunction cbcEncrypt) {
  for (int i = 0; i < registry.count; ++i)
    if (registry.entries[i].id == id) registry.entries[i].cbcEncrypt = cbcEncrypt;
  return 0;
}

extern "C" int32_t QVCipher_GetInfo(QVCipherInfo* info, int32_t id) {
  if (!info) return QVCIPHER_NULL_ARGUMENT;
  // Keeps the index within the 11 rows, ids 0 to 10.
  if (id < 0 || id >= QVCIPHER_ID_COUNT) return QVCIPHER_UNKNOWN_ID;
  *info = kInfo[id];
  return 0;
}

extern "C" int32_t QVCipher_IsRegistered(int32_t id) { return findRegistered(id) ? 1 : 0; }
