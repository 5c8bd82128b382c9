// EncryptedData: content encrypted under a key and IV that the PKCS#12
// derivation makes from a password (the PKCS#12 PBE schemes, codes
// 102..107).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EncryptedData.h"
#include "base/memory.h"
#include "crypto/cipher/cipher_engine.h"
#include "crypto/random.h"
#include "service/pbe/pbe.h"
#include "service/pkcs7/pkcs7.h"
#include "service/pkcs7/pkcs7_internal.h"

namespace lumora::pkcs7 {
namespace {

// Encrypts content into a DER EncryptedData and decrypts it again with a password. A code selects
// a row of kCodes, and CipherSetup turns that row, the password and the DER-encoded PBEParameter
// into key, IV and cipher settings. Both directions go through the same setup: encryption first
// encodes its new salt and count and then derives from those very bytes, just as decryption does
// from the stored ones. CipherSetup has to outlive the cipher call, which reads the key from it.
constexpr int32_t kDefaultIterations = 2048;
constexpr int32_t kSaltLength = 8;
constexpr int32_t kBlockLength = 8;

// The cipher mode and the RC2/RC4 effective key bits of a code.
struct CodeEntry {
  int32_t code;
  int32_t mode;
  // Handed to the cipher as its key setup argument. The two DES rows hold 0 because DES has no
  // adjustable key strength.
  int32_t effectiveBits;
};
constexpr CodeEntry kCodes[] = {
    {QV_PKCS7_SHA1_RC4_128, QVMODE_ECB, 128}, {QV_PKCS7_SHA1_RC4_40, QVMODE_ECB, 40},
    {QV_PKCS7_SHA1_3DES, QVMODE_CBC, 0},      {QV_PKCS7_SHA1_2DES, QVMODE_CBC, 0},
    {QV_PKCS7_SHA1_RC2_128, QVMODE_CBC, 128}, {QV_PKCS7_SHA1_RC2_40, QVMODE_CBC, 40},
};

const CodeEntry* entryOf(int32_t code) {
  for (const CodeEntry& entry : kCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// The PBE type whose scheme a code shares (102..107 are types 4..9).
int32_t pbeTypeOf(int32_t code) { return code - QV_PKCS7_SHA1_RC4_128 + QV_PBE_SHA1_RC4_128; }

// Key, IV and cipher of a code from the password and the PBEParameter;
// wiped when it goes.
struct CipherSetup {
  QVPbeParams pbe{};
  QVCipherParams cipher{};
  CipherSetup() = default;
  // A copy would hold the same key, salt and IV pointers, and the second destructor would then
  // clear buffers that are already gone.
  CipherSetup(const CipherSetup&) = delete;
  CipherSetup& operator=(const CipherSetup&) = delete;
  // Also covers a make that failed halfway, because all members start zeroed. The cipher struct is
  // wiped as well, since it carries its own copy of the IV.
  ~CipherSetup() {
    QVBinary_SecureClear(&pbe.key);
    QVBinary_SecureClear(&pbe.salt);
    QVBinary_SecureClear(&pbe.iv);
    QVMem_Cleanse(&cipher, sizeof cipher);
  }

  int32_t make(const CodeEntry& entry, const QVBinary& password, const QVBinary& parameters) {
    // An empty password is a password too: the derivation takes it as 00 00.
    static const uint8_t kEmpty[1] = {0};
    // Replaces only the null pointer; the length is passed on unchanged, so the placeholder byte
    // does not count as part of the password.
    const uint8_t* bytes = password.data != nullptr ? password.data : kEmpty;
    const int32_t status = QVPKCS12_PbeSetup(&pbe, bytes, password.length, &parameters, pbeTypeOf(entry.code));
    if (status != QV_PKI_OK) return status;
    // cipher.iv is a fixed array, and this check keeps the memcpy below within it.
    if (pbe.iv.length <= 0 || pbe.iv.length > int32_t(sizeof cipher.iv)) return QV_PKI_UNSUPPORTED;
    cipher.keySetupArgument = entry.effectiveBits;
    cipher.mode = entry.mode;
    std::memcpy(cipher.iv, pbe.iv.data, size_t(pbe.iv.length));
    cipher.ivLength = pbe.iv.length;
    cipher.padding = QVPAD_PKCS7;
    return QV_PKI_OK;
  }
};

}  // namespace
}  // namespace lumora::pkcs7

using namespace lumora::pkcs7;

extern "C" int32_t QVPKCS7_EncryptData(QVBinary* out, const QVBinary* content, const QVBinary* password,
                                       int32_t /*ignored*/, QVPkcs7PbeParams* params) {
  try {
    // Null data is accepted as long as the content length is 0.
    if (out == nullptr || content == nullptr || password == nullptr || params == nullptr || content->length < 0 ||
        (content->length > 0 && content->data == nullptr)) {
      return QV_PKI_ARGUMENT;
    }
    QVBinary_Clear(out);
    const CodeEntry* entry = entryOf(params->code);
    if (entry == nullptr) return QV_PKI_UNSUPPORTED;
    // A count of 0 or less selects the default, so iterations = 0 runs 2048 rounds. A count above
    // the maximum is refused and not lowered.
    const int32_t iterations = params->iterations <= 0 ? kDefaultIterations : params->iterations;
    if (iterations > qvpki::kMaxIterations) return QV_PKI_ARGUMENT;

    uint8_t salt[kSaltLength];
    int32_t status = QVRandom_Generate(salt, sizeof salt);
    if (status != 0) return status;
    // params->salt is an output: whatever it held is ignored and overwritten. The buffer must have
    // room for 8 bytes, and saltLength is set even when no buffer was given.
    if (params->salt != nullptr) std::memcpy(params->salt, salt, sizeof salt);
    params->saltLength = kSaltLength;

    uint8_t parameterDer[64];
    uint32_t parameterLength = sizeof parameterDer;
    QVBinary saltBinary{salt, kSaltLength};
    // An 8-byte salt takes 10 bytes as an OCTET STRING and 2048 takes 4 as an INTEGER; with the
    // 2-byte SEQUENCE header that makes 16, well inside the 64.
    status = QVPKCS5_EncodePbeParameter(parameterDer, &parameterLength, &saltBinary, nullptr, iterations);
    if (status != QV_PKI_OK) return status;
    const QVBinary parameters{parameterDer, int32_t(parameterLength)};

    CipherSetup setup;
    status = setup.make(*entry, *password, parameters);
    if (status != QV_PKI_OK) return status;
    // Room for the padding, which adds 1 to 8 bytes with an 8-byte block: 13 bytes of content
    // become 16, and 16 become 24. encryptedLength goes in as the capacity and comes back as the
    // length used.
    std::vector<uint8_t> encrypted(size_t(content->length) + kBlockLength);
    int32_t encryptedLength = int32_t(encrypted.size());
    // Empty content still gets its padding block.
    const uint8_t none = 0;
    status = QVCipher_Encrypt(encrypted.data(), &encryptedLength, content->length > 0 ? content->data : &none,
                              content->length,
                              setup.pbe.key.data, setup.pbe.key.length, setup.pbe.cipher, &setup.cipher);
    if (status != 0) return status;

    AsnPtr<EncryptedData_t> data = makeAsn<EncryptedData_t>(&asn_DEF_EncryptedData);
    if (data == nullptr) return QV_PKI_MEMORY;
    EncryptedContentInfo_t& info = data->encryptedContentInfo;
    if (asn_long2INTEGER(&data->version, 0) != 0) return QV_PKI_MEMORY;
    if (QVAsn_SetOidById(QV_OID_PKCS7_DATA, &info.contentType) != QV_ASN_OK) return QV_PKI_CODER;
    QVBinary parameterCopy{};
    if (QVBinary_Set(&parameterCopy, parameterDer, int32_t(parameterLength)) != 0) return QV_PKI_MEMORY;
    // The same offset arithmetic as encryptedDataCodeOf, run backwards, so the OID written here
    // leads decryption to the same table row.
    const QVOidId oid = QV_OID_PBE_SHA1_RC4_128 + (entry->code - QV_PKCS7_SHA1_RC4_128);
    status = QVAsn_SetAlgorithmId(&info.contentEncryptionAlgorithm, &parameterCopy, oid);
    QVBinary_Clear(&parameterCopy);
    if (status != QV_ASN_OK) return QV_PKI_CODER;
    info.encryptedContent = OCTET_STRING_new_fromBuf(&asn_DEF_EncryptedContent,
                                                     reinterpret_cast<const char*>(encrypted.data()), encryptedLength);
    if (info.encryptedContent == nullptr) return QV_PKI_MEMORY;
    return QVAsn_EncodeDer(data.get(), &asn_DEF_EncryptedData, out) == QV_ASN_OK ? QV_PKI_OK : QV_PKI_CODER;
  } catch (...) {
    return QV_PKI_MEMORY;
  }
}

extern "C" int32_t QVPKCS7_DecryptData(QVBinary* out, struct EncryptedData* const* encryptedData,
                                       const QVBinary* password) {
  try {
    if (out == nullptr || encryptedData == nullptr || *encryptedData == nullptr || password == nullptr) {
      return QV_PKI_ARGUMENT;
    }
    // out may still hold plaintext from an earlier call, so it is cleared securely, unlike on the
    // encrypting side.
    QVBinary_SecureClear(out);
    const EncryptedContentInfo_t& info = (*encryptedData)->encryptedContentInfo;
    if (contentTypeOf(info.contentType) == 0) return QV_PKI_CONTENT_TYPE;
    const int32_t code = encryptedDataCodeOf(info.contentEncryptionAlgorithm.algorithm);
    const CodeEntry* entry = entryOf(code);
    if (entry == nullptr) return QV_PKI_UNSUPPORTED;
    const ANY_t* parameterAny = info.contentEncryptionAlgorithm.parameters;
    // The parameters carry the salt and iteration count, without which no key can be derived.
    if (parameterAny == nullptr || parameterAny->size <= 0) return QV_PKI_NO_ENCRYPTION_PARAMETERS;
    const QVBinary parameters{parameterAny->buf, parameterAny->size};
    // Even empty content encrypts to one padding block under the block ciphers, so a missing or
    // empty ciphertext is refused.
    if (info.encryptedContent == nullptr || info.encryptedContent->size <= 0) return QV_PKI_ARGUMENT;

    CipherSetup setup;
    int32_t status = setup.make(*entry, *password, parameters);
    if (status != QV_PKI_OK) return status;
    const int32_t length = info.encryptedContent->size;
    // Decryption goes to a scratch buffer first, so out receives nothing from a failed attempt.
    SecretBinary plain;
    if (QVBinary_Init(&plain.b, length) != 0) return QV_PKI_MEMORY;
    int32_t plainLength = length;
    status = QVCipher_Decrypt(plain.b.data, &plainLength, info.encryptedContent->buf, length, setup.pbe.key.data,
                              setup.pbe.key.length, setup.pbe.cipher, &setup.cipher);
    if (status != 0) return status;
    // Empty plaintext is a success and leaves out empty, as cleared above.
    if (plainLength > 0 && QVBinary_Set(out, plain.b.data, plainLength) != 0) return QV_PKI_MEMORY;
    return QV_PKI_OK;
  } catch (...) {
    return QV_PKI_MEMORY;
  }
}
