// Whether the card itself holds the key pair of a certificate in a key slot.
// A key pair made by one process is known to that process alone until its
// certificate commits the slot; a certificate pushed by a later process (a
// PKI program runs each operation in a process of its own) finds the key
// pair on the card instead.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

// An RSA public key as the slot's public-key record writes it: the
// big-endian modulus (128 or 256 bytes) and a 4-byte exponent.
struct RecordKey {
  std::array<uint8_t, 256> modulus{};
  size_t modulusLength = 0;
  std::array<uint8_t, 4> exponent{};
};

// The certificate's key; false for DER that does not parse, a key that is
// not RSA, or one that no public-key record can hold.
bool certificateRecordKey(const uint8_t* der, size_t length, RecordKey& key);

// Whether the public-key record (`length` bytes from the slot's file) is
// exactly `key`.
bool recordHoldsKey(const uint8_t* record, size_t length, const RecordKey& key);

// *holds: the slot's public-key record is `key` and the slot's private key
// answers its selection. A failed exchange with the token is returned.
S_RESULT TOOL_SlotHoldsKeyPair(int slot, const RecordKey& key, bool* holds);

// The first slot that is not committed, not taken by another caller, and
// holds the key pair on the card; *slot -1 when there is none.
S_RESULT TOOL_FindSlotHoldingKeyPair(const RecordKey& key, int* slot);

}  // namespace tokenctl
