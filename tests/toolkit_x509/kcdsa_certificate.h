// A self-signed KCDSA certificate with the key of one of the standard's
// worked examples (tests/toolkit_kcdsa/kcdsa_vectors.txt), put together as
// DER and signed with the example's private key: openssl cannot make KCDSA
// certificates.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/toolkit_kcdsa/kcdsa_support.h"

namespace kcdsa_test {

// One DER element: tag, definite length, contents.
inline Bytes tlv(uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  const size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(uint8_t(n));
  } else {
    Bytes length;
    for (size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), uint8_t(v));
    out.push_back(uint8_t(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes bitString(const Bytes& bytes) { return tlv(0x03, join({{0x00}, bytes})); }

// CN=<name> as a Name.
inline Bytes name(const std::string& cn) {
  const Bytes commonName = tlv(0x06, {0x55, 0x04, 0x03});
  return tlv(0x30, tlv(0x31, tlv(0x30, join({commonName, tlv(0x0C, Bytes(cn.begin(), cn.end()))}))));
}

inline const Bytes kKcdsa1Oid = tlv(0x06, {0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x44, 0x01, 0x15});  // 1.2.410.200004.1.21
inline const Bytes kKcdsaOid = tlv(0x06, {0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x44, 0x01, 0x01});   // 1.2.410.200004.1.1

struct KcdsaCertificate {
  Bytes tbs;
  Bytes der;
};

// A self-signed version-3 certificate with the case's key, signed by it.
inline KcdsaCertificate makeCertificate(const Case& c, const Bytes& keyOid, Operation& signer) {
  const Bytes algorithm = tlv(0x30, keyOid);
  const Bytes validity = tlv(0x30, join({tlv(0x17, {'1', '5', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'}),
                                         tlv(0x18, {'2', '0', '5', '0', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9',
                                                    'Z'})}));
  const Bytes keyInfo = tlv(0x30, join({tlv(0x30, join({keyOid, c.bytes("params_der")})), bitString(c.bytes("y_der"))}));
  KcdsaCertificate out;
  out.tbs = tlv(0x30, join({tlv(0xA0, tlv(0x02, {0x02})), tlv(0x02, {0x01, 0x7F}), algorithm, name("KCDSA Root"),
                            validity, name("KCDSA Root"), keyInfo}));
  Bytes signature(256);
  EXPECT_EQ(sign(signature, out.tbs, signer.op), 0);
  out.der = tlv(0x30, join({out.tbs, algorithm, bitString(signature)}));
  return out;
}

}  // namespace kcdsa_test
