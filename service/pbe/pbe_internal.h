// The password-based schemes' table and the pieces the PKCS#7 and PKCS#12
// services share with the PBE entries: the PKCS#12 key and IV, CBC with
// PKCS#7 padding, and the PBEParameter DER.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/secure.h"
#include "service/asn1/oid_table.h"
#include "service/pki/pki_types.h"

namespace qvpbe {

struct Scheme {
  int32_t type;    // QVPbeType
  QVOidId oid;     // the algorithm OID of an EncryptedPrivateKeyInfo
  int32_t cipher;  // QVCipherId; for PBES2 the record's cipher decides
  int32_t keyLength;
  int32_t effectiveBits;  // RC2 and RC4: QVCipherParams word 0
};

// Types 1..9; null for others.
const Scheme* schemeOfType(int32_t type);
// The type whose OID this is, 0 when none.
int32_t typeOfOid(QVOidId id);
// The EncryptedData codes 102..107 are the PKCS#12 types 4..9; 0 for others.
inline int32_t typeOfEncryptionCode(int32_t code) { return code >= 102 && code <= 107 ? code - 98 : 0; }
inline bool isPkcs12Type(int32_t type) { return type >= QV_PBE_SHA1_RC4_128 && type <= QV_PBE_SHA1_RC2_40; }

// The PKCS#12 derivation's key (id 1, the scheme's length) and IV (id 2,
// 8 bytes) with SHA-1.
int32_t pkcs12KeyAndIv(const Scheme& scheme, const plat::SecureBytes& salt, int32_t iterations, const uint8_t* password,
                       int32_t passwordLength, plat::SecureBytes& key, plat::SecureBytes& iv);

// CBC with PKCS#7 padding through the cipher engine. Encryption replaces out
// with the ciphertext; decryption replaces plain with the plaintext.
int32_t encryptCbc(int32_t cipher, int32_t effectiveBits, const plat::SecureBytes& key, const plat::SecureBytes& iv,
                   const uint8_t* data, int32_t dataLength, std::vector<uint8_t>& out);
int32_t decryptCbc(int32_t cipher, int32_t effectiveBits, const plat::SecureBytes& key, const plat::SecureBytes& iv,
                   const uint8_t* data, int32_t dataLength, plat::SecureBytes& plain);

// PBEParameter {salt, iterationCount}: the DER into out (emptied first), and
// back (4 when it does not decode, 3 for a count out of range).
int32_t encodePbeParameter(const uint8_t* salt, int32_t saltLength, int32_t iterations, QVBinary* out);
int32_t decodePbeParameter(const QVBinary* der, plat::SecureBytes& salt, int32_t* iterations);

}  // namespace qvpbe
