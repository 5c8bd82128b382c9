#include "tokenctl/card_key_pair.h"

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <cstring>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/certificates.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

constexpr size_t kRecordHeader = 2;

// A reply that says nothing about the slot: the token did not answer.
bool exchangeFailed(S_RESULT result) { return result == S_ERR_TRANSPORT || result == S_ERR_NO_TOKEN; }

// Owns a parsed certificate.
class ParsedCertificate {
 public:
  ParsedCertificate() { mbedtls_x509_crt_init(&crt_); }
  ~ParsedCertificate() { mbedtls_x509_crt_free(&crt_); }
  ParsedCertificate(const ParsedCertificate&) = delete;
  ParsedCertificate& operator=(const ParsedCertificate&) = delete;
  bool parse(const uint8_t* der, size_t length) { return mbedtls_x509_crt_parse_der(&crt_, der, length) == 0; }
  mbedtls_pk_context& key() { return crt_.pk; }

 private:
  mbedtls_x509_crt crt_;
};

}  // namespace

bool certificateRecordKey(const uint8_t* der, size_t length, RecordKey& key) {
  key = RecordKey{};
  if (der == nullptr || length == 0) return false;
  ParsedCertificate certificate;
  if (!certificate.parse(der, length)) return false;
  if (mbedtls_pk_get_type(&certificate.key()) != MBEDTLS_PK_RSA) return false;
  const mbedtls_rsa_context* rsa = mbedtls_pk_rsa(certificate.key());
  const size_t modulusLength = mbedtls_rsa_get_len(rsa);
  if (modulusLength != 128 && modulusLength != 256) return false;
  mbedtls_mpi n, e;
  mbedtls_mpi_init(&n);
  mbedtls_mpi_init(&e);
  bool ok = mbedtls_rsa_export(rsa, &n, nullptr, nullptr, nullptr, &e) == 0 &&
            mbedtls_mpi_size(&e) <= key.exponent.size() &&
            mbedtls_mpi_write_binary(&n, key.modulus.data(), modulusLength) == 0 &&
            mbedtls_mpi_write_binary(&e, key.exponent.data(), key.exponent.size()) == 0;
  mbedtls_mpi_free(&n);
  mbedtls_mpi_free(&e);
  if (ok) key.modulusLength = modulusLength;
  return ok;
}

bool recordHoldsKey(const uint8_t* record, size_t length, const RecordKey& key) {
  if (record == nullptr || key.modulusLength == 0) return false;
  const size_t needed = kRecordHeader + key.modulusLength + key.exponent.size();
  if (length < needed || record[0] != 0x01 || size_t{record[1]} * 4 != key.modulusLength) return false;
  return std::memcmp(record + kRecordHeader, key.modulus.data(), key.modulusLength) == 0 &&
         std::memcmp(record + kRecordHeader + key.modulusLength, key.exponent.data(), key.exponent.size()) == 0;
}

S_RESULT TOOL_SlotHoldsKeyPair(int slot, const RecordKey& key, bool* holds) {
  Transaction transaction;
  *holds = false;
  std::array<uint8_t, kPublicKeyArea> record{};
  S_RESULT result = TOOL_ReadFile(filePublicKey(slot), record.size(), record.data());
  if (exchangeFailed(result)) return result;
  if (result != S_SUCCESS || !recordHoldsKey(record.data(), record.size(), key)) return S_SUCCESS;
  // The record alone may be an imported public key: the private key must
  // be there too.
  result = TOOL_SCardTransmit(apduSetKeyForOperation(slot));
  if (exchangeFailed(result)) return result;
  *holds = result == S_SUCCESS;
  return S_SUCCESS;
}

S_RESULT TOOL_FindSlotHoldingKeyPair(const RecordKey& key, int* slot) {
  Transaction transaction;
  *slot = -1;
  CertListInfo info;
  S_RESULT result = TOOL_ReadCertListInfo(info);
  if (result != S_SUCCESS) return result;
  const ReservedSlots reserved = reservedKeySlots();
  const KeyStorage& storage = keyStorage();
  for (int i = 0; i < controlState().keySlotCount && i < int{kMaxKeySlots}; ++i) {
    if (info.kind[i] != 0) continue;
    // A reserved slot is another caller's import, unless its keys are this
    // process's own.
    const SlotState& state = storage.slots[static_cast<size_t>(i)];
    if (reserved.slot[i] && !(state.privateKeyPresent && state.publicKeyPresent)) continue;
    bool holds = false;
    result = TOOL_SlotHoldsKeyPair(i, key, &holds);
    if (result != S_SUCCESS) return result;
    if (holds) {
      *slot = i;
      return S_SUCCESS;
    }
  }
  return S_SUCCESS;
}

}  // namespace tokenctl
