// The token's user directory (80 bytes: the business entry, three person
// entries, four dropped bytes) and its channel: K1 = AES(master, CSN || NOT
// CSN), K2 = AES(K1, challenge), each block encrypted on its own under K2,
// a 4-byte CBC-MAC under K2 over challenge || ciphertext.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "userapi/aes_sha.h"
#include "userapi/apdu.h"
#include "userapi/shared_state.h"

namespace userapi {

inline constexpr size_t kDirectoryLength = 80;
inline constexpr size_t kDirectoryReplyLength = kDirectoryLength + 4;
inline constexpr size_t kCsnLength = 8;
inline constexpr size_t kChallengeLength = 16;
inline constexpr int kKeySlotCount = 7;
inline constexpr uint8_t kFingerSlotCount = 12;

using Directory = std::array<uint8_t, kDirectoryLength>;

// Entry fields.
inline constexpr uint8_t kEntryPresent = 'O';
inline constexpr uint8_t kEntryEmpty = 'X';
inline constexpr uint8_t kEntryNotLoaded = '0';
inline constexpr size_t kPersonSigningKey = 14;
inline constexpr size_t kPersonEncryptionKey = 15;
inline constexpr size_t kPersonFingers = 16;  // four finger ids
inline constexpr size_t kBusinessSigningKey = 11;
inline constexpr size_t kBusinessEncryptionKey = 12;

// D = CSN followed by its complement.
Block diversifier(const uint8_t csn[kCsnLength]);
// K1 and K2; nullopt when the cipher fails.
std::optional<Block> directoryCardKey(const uint8_t master[16], const uint8_t csn[kCsnLength]);
std::optional<Block> directorySessionKey(const Block& cardKey, const uint8_t challenge[kChallengeLength]);

// The plaintext of a READ DIRECTORY reply: exactly 84 bytes whose MAC
// matches under `sessionKey`; nullopt otherwise.
std::optional<Directory> openDirectoryReply(const uint8_t* reply, size_t length, const Block& sessionKey,
                                            const uint8_t challenge[kChallengeLength]);

// Stores a plaintext directory into the shared block (a directory without a
// present business entry is stored as empty).
void storeDirectory(StateBytes& bytes, const Directory& plain);

// A key index byte of an entry as a key slot 0..6; -1 for none ('0') or an
// index the token does not have.
int directoryKeySlot(uint8_t indexByte);

// The first present person entry holding `fingerSlot` among its finger ids, or -1.
int personForFinger(const StateBytes& bytes, uint8_t fingerSlot);

// Reads the directory from the information applet into the shared block;
// without `force` nothing is sent while it is loaded. 0, or 1 on any failure
// (the shared block is then untouched). `afterStore` runs under the same
// lock as the store, so what it derives from the new directory is written
// with it.
int readTokenDirectory(ApduChannel& channel, SharedState& shared, bool force,
                       const std::function<void(StateBytes&)>& afterStore = {});

}  // namespace userapi
