// The token's key storage as the host keeps it: the CertListInfo object, the
// per-slot host state (pending parts, read caches), the certificate-list
// cache, the claim of a new slot, and the commit that enters a complete slot
// into CertListInfo. The host state lives only in this process and is
// cleared when a token is connected; the slots claimed but not committed
// are shared with the user's other processes (slot_reservations.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "tokenctl/fci.h"
#include "tokenctl/s_result.h"
#include "tokenctl/slot_reservations.h"
#include "tokenctl/token_records.h"

namespace tokenctl {

constexpr size_t kCertListInfoLength = 8;
constexpr size_t kMaxCertificateLength = 2080;  // also the PKCS#11 module's buffer
constexpr size_t kCertificateRLength = 20;
constexpr size_t kPublicKeyArea = 262;          // a 2048-bit PublicKeyBlob
constexpr size_t kFirstSlotFileWipe = 365;      // bytes of F8(4i+1) zeroed at deletion
// Kind bytes of committed slots.
constexpr uint8_t kKindPolicy1 = 1;
constexpr uint8_t kKindPolicy2 = 2;
constexpr uint8_t kKindKeyEncipherment = 5;
constexpr uint8_t kKindOther = 255;

// Data object 01 91: byte 0 the number of committed slots, bytes 1..7 the
// kind byte of slots 0..6 (0 = free).
struct CertListInfo {
  uint8_t count = 0;
  std::array<uint8_t, kMaxKeySlots> kind{};

  // Kind bytes at or above `keySlotCount` are dropped and the count is held
  // to the seven slots, so nothing beyond the layout gets through.
  static CertListInfo parse(const uint8_t* data, size_t length, uint8_t keySlotCount);
  std::array<uint8_t, kCertListInfoLength> bytes() const;
};

// Host-side state of one key slot.
struct SlotState {
  uint8_t kind = 0;                  // written into CertListInfo at commit
  bool privateKeyPresent = false;    // generated or imported on the token
  bool publicKeyPresent = false;
  bool certificatePending = false;   // cached, waiting for the commit
  std::array<uint8_t, kMaxCertificateLength> certificate{};
  size_t certificateLength = 0;      // > 0: the cache is valid
  std::array<uint8_t, kPublicKeyArea> publicKey{};    // valid when byte 0 is 0x01
  std::array<uint8_t, kCertificateRLength> r{};       // valid when byte 0 is not 0

  void clear();
  void clearCaches();  // certificate, public key and R caches; flags stay
};

// The slots S_GetCertificateList reports; valid while count > 0.
struct CertListCache {
  int count = 0;
  std::array<int, kMaxKeySlots> index{};
  std::array<int, kMaxKeySlots> length{};
};

struct KeyStorage {
  std::array<SlotState, kMaxKeySlots> slots{};
  CertListCache certList;
  CardSerial tokenSerial{};  // the connected token, whose slots are reserved
};

KeyStorage& keyStorage();
// Clears all host-side slot state and drops this library's reservations (a
// token is being connected: `serial` is its card serial number).
void resetKeyStorage(const CardSerial& serial = {});

// True when 0 <= slot < the connected token's key slot count.
bool validKeySlot(int slot);

// GET DATA 01 91, parsed against the key slot count.
S_RESULT TOOL_ReadCertListInfo(CertListInfo& out);
S_RESULT TOOL_WriteCertListInfo(const CertListInfo& info);

// The lowest slot that is neither committed nor reserved by any process
// (slot 0 when nothing is committed or reserved); 0xF08 when none.
S_RESULT findFreeKeySlot(const CertListInfo& info, uint8_t keySlotCount, const ReservedSlots& reserved, int* index);

// The connected token's slots reserved by this or another process.
ReservedSlots reservedKeySlots();
// Reserves the slot for this library until the commit; 0xF00 when the
// shared table is full.
S_RESULT reserveKeySlot(int slot);
// Drops this library's reservation of the slot.
void releaseKeySlot(int slot);

// A new slot for key generation, a key import or a certificate without a
// slot: found and reserved in one transaction, so no other caller of any
// process is given it. The reservation is dropped again when the claim goes
// out of scope without keep() (the operation failed).
class NewSlotClaim {
 public:
  NewSlotClaim() = default;
  ~NewSlotClaim();
  NewSlotClaim(const NewSlotClaim&) = delete;
  NewSlotClaim& operator=(const NewSlotClaim&) = delete;

  // Reads CertListInfo and reserves a free slot; 0xF08 when none.
  S_RESULT claim();
  int slot() const { return slot_; }
  void keep() { kept_ = true; }

 private:
  int slot_ = -1;
  bool kept_ = false;
};

// The kind byte of a DER certificate.
uint8_t TOOL_GetCertKind(const uint8_t* certificate, size_t length);

// SELECT F8(fileNumber), then UPDATE BINARY in 200-byte chunks from offset 0.
S_RESULT TOOL_WriteFile(uint8_t fileNumber, const uint8_t* data, size_t length);
// Writes the cached certificate to F8(4i+3) and its length object 01 51+i.
S_RESULT TOOL_UpdateCertificate(int slot);
// Enters the slot with `kind` into CertListInfo; the count grows only when
// the slot was not entered before.
S_RESULT TOOL_UpdateCertListInfo(int slot, uint8_t kind);
// The commit check: when the slot's private key, public key and certificate
// are all present, writes the certificate and enters the slot. 0 when there
// is nothing to commit yet.
S_RESULT TOOL_CommitIfComplete(int slot);
// Forgets the slot's pending host state; no APDU. 0xF03 for a bad slot.
S_RESULT TOOL_DeleteKeyContext(int slot);

}  // namespace tokenctl
