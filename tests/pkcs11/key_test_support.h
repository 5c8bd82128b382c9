// What the key tests take from a generated key pair's objects: the public
// key as a PublicKeyBlob (for OpenSSL) and as a PEM file (for openssl).
#pragma once
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>

#include "object/object.h"
#include "tests/tokenctl2/openssl_helpers.h"

namespace pkcs11_test {

inline tokenctl2_test::Bytes publicBlobOf(const qeln::object::AttrList& publicKey) {
  const auto* n = qeln::object::Object::find(publicKey, CKA_MODULUS);
  const auto* e = qeln::object::Object::find(publicKey, CKA_PUBLIC_EXPONENT);
  tokenctl2_test::Bytes blob = {0x01, static_cast<uint8_t>(n->length / 4)};
  blob.insert(blob.end(), n->value.begin(), n->value.end());
  // The object's exponent has no leading zeros; the record's takes 4 bytes.
  blob.insert(blob.end(), 4 - e->value.size(), 0);
  blob.insert(blob.end(), e->value.begin(), e->value.end());
  return blob;
}

inline bool writePublicPem(EVP_PKEY* key, const std::string& path) {
  FILE* pem = fopen(path.c_str(), "w");
  if (pem == nullptr) return false;
  const bool ok = PEM_write_PUBKEY(pem, key) == 1;
  return fclose(pem) == 0 && ok;
}

}  // namespace pkcs11_test
