// An RSA private key held by the secure element: generated on the card,
// imported as a private-key record, or loaded from the saved state.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "emulator/card/apdu.h"
#include "platform/secure.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace emu {

class RsaKey {
 public:
  ~RsaKey();
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  // A new key with e = 65537.
  static std::unique_ptr<RsaKey> generate(int bits);
  // The 642-byte private-key record: type 2 (n || d, e must be 65537) or
  // type 3 (p, q, dp, dq, qinv; n and the exponents are derived).
  static std::unique_ptr<RsaKey> fromRecord(const uint8_t* record, size_t length);
  // PKCS#1 or PKCS#8 DER.
  static std::unique_ptr<RsaKey> fromDer(const Bytes& der);
  // The form save() wrote.
  static std::unique_ptr<RsaKey> fromSaved(const nlohmann::json& saved);

  // Computed once: the key never changes, and encoding it is the dearest
  // part of every state snapshot.
  nlohmann::json save() const;

  // 128 for keys up to 1024 bits, 256 above: the block length of the key's
  // operations and of its public-key record.
  size_t blockLength() const;
  int bits() const;
  Bytes modulus() const;         // big-endian, left-padded to blockLength()
  Bytes publicExponent() const;  // big-endian, minimal

  // `01`, modulus length in 32-bit words, modulus, 4-byte exponent.
  Bytes publicRecord() const;

  // block^d mod n as blockLength() bytes; empty when the block is not below n
  // or has the wrong length.
  std::optional<Bytes> rawPrivate(const Bytes& block) const;
  // The message of a PKCS#1 v1.5 encryption block.
  std::optional<plat::SecureBytes> decryptPkcs1(const Bytes& block) const;

 private:
  explicit RsaKey(EVP_PKEY* key, bool hasFactors);
  nlohmann::json encode() const;
  EVP_PKEY* key_;
  bool hasFactors_;
  mutable nlohmann::json saved_;  // null until the first save()
};

}  // namespace emu
