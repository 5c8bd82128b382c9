// EnvelopedData with one RSA key-transport recipient and triple-DES content
// encryption, as openssl cms -encrypt -des3 writes and reads it.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EnvelopedData.h"
#include "RecipientInfo.h"
#include "base/memory.h"
#include "crypto/cipher/cipher_engine.h"
#include "crypto/key/sign.h"
#include "crypto/random.h"
#include "service/pkcs7/pkcs7.h"
#include "service/pkcs7/pkcs7_internal.h"
#include "service/x509/certificate.h"

namespace lumora::pkcs7 {
namespace {

// Encrypts content for one recipient and decrypts it again. A new random triple-DES key encrypts
// the content, and the recipient's RSA public key encrypts that key. When sealing,
// QVPKCS7_EnvelopeData fills a ContentKey, addRecipient and setEncryptedContent store the two
// ciphertexts in one structure, and its DER goes into a ContentInfo. When opening,
// QVPKCS7_OpenEnvelopedData finds the recipient entry, decryptKey recovers the key, and
// decryptContent needs that key, so the order is fixed. The ContentKey object carries key and IV
// between these steps.
constexpr int32_t kContentKeyLength = 24;
constexpr int32_t kBlockLength = 8;

// The content key and IV, wiped when they go.
struct ContentKey {
  uint8_t key[kContentKeyLength] = {};
  QVCipherParams params{};
  // Encryption and decryption both start from these settings, so the two directions agree on mode
  // and padding.
  ContentKey() {
    params.mode = QVMODE_CBC;
    params.ivLength = kBlockLength;
    params.padding = QVPAD_PKCS7;
  }
  // Without copies there is one place that holds the key, and the destructor wipes it.
  ContentKey(const ContentKey&) = delete;
  ContentKey& operator=(const ContentKey&) = delete;
  // Runs on early returns and exceptions too, so the error paths need no wiping of their own.
  ~ContentKey() {
    QVMem_Cleanse(key, sizeof key);
    QVMem_Cleanse(&params, sizeof params);
  }
};

// Releases a loaded key on every return path; a kind of QV_KEY_NONE means that nothing was loaded.
struct KeyHolder {
  QVKey key{};
  ~KeyHolder() {
    if (key.kind != QV_KEY_NONE) QVKey_Free(&key);
  }
};

int32_t encryptKey(std::vector<uint8_t>* out, const Certificate_t& recipient, const ContentKey& contentKey) {
  KeyHolder holder;
  QVSignParams ignored{};
  // The call takes a pointer to a non-const certificate pointer. It yields the certificate's
  // public key, which serves here for encryption, so the signature parameters are dropped.
  QVCertificate* cell = const_cast<Certificate_t*>(&recipient);
  int32_t status = QVX509_GetVerifyKey(&holder.key, &ignored, &cell);
  if (status != QV_X509_OK) return status;
  // The rsaPublic record read below is meaningful just for this kind of key.
  if (holder.key.kind != QV_KEY_RSA_PUBLIC) return QV_PKI_UNSUPPORTED;
  int32_t length = 0;
  status = QVKey_GetLength(&holder.key, &length);
  // A non-positive length is refused before it is converted to size_t, where a negative one would
  // become huge.
  if (status != 0 || length <= 0) return status != 0 ? status : QV_PKI_UNSUPPORTED;
  // An RSA ciphertext is as long as the modulus, for instance 256 bytes for a 2048-bit key.
  out->assign(size_t(length), 0);
  QVRsaParams rsa{};
  rsa.encryptionScheme = QVRSA_ENCRYPT_PKCS1_V15;
  rsa.publicKey = &holder.key.record.rsaPublic;
  status = QVRsa_Encrypt(out->data(), &length, contentKey.key, kContentKeyLength, &rsa);
  if (status != 0) return status;
  out->resize(size_t(length));
  return QV_PKI_OK;
}

int32_t decryptKey(ContentKey* contentKey, const OCTET_STRING_t& encrypted, const QVBinary& privateKeyDer) {
  KeyHolder holder;
  int32_t status = QVKey_FromDer(privateKeyDer.data, privateKeyDer.length, &holder.key, QV_KEY_RSA_PRIVATE);
  if (status != 0) return status;
  // PKCS#1 v1.5 plaintext is shorter than its ciphertext, so this size is enough. The minimum of
  // one byte keeps data() pointing at real storage.
  std::vector<uint8_t> plain(size_t(encrypted.size > 0 ? encrypted.size : 1));
  int32_t length = int32_t(plain.size());
  QVRsaParams rsa{};
  rsa.encryptionScheme = QVRSA_ENCRYPT_PKCS1_V15;
  rsa.privateKey = &holder.key.record.rsaPrivate;
  status = QVRsa_Decrypt(plain.data(), &length, encrypted.buf, encrypted.size, &rsa);
  // The copy below has a fixed size of 24 bytes, so a recovered key of 16 bytes, say, ends as
  // unsupported.
  if (status == 0 && length != kContentKeyLength) status = QV_PKI_UNSUPPORTED;
  if (status == 0) std::memcpy(contentKey->key, plain.data(), kContentKeyLength);
  // Wipes the whole buffer on success and failure alike, because the vector's destructor does not
  // clear its memory.
  QVMem_Cleanse(plain.data(), plain.size());
  return status;
}

int32_t addRecipient(EnvelopedData_t* enveloped, const Certificate_t& recipient, const ContentKey& contentKey) {
  AsnPtr<RecipientInfo_t> info = makeAsn<RecipientInfo_t>(&asn_DEF_RecipientInfo);
  if (info == nullptr) return QV_PKI_MEMORY;
  if (asn_long2INTEGER(&info->version, 0) != 0) return QV_PKI_MEMORY;
  int32_t status = setIssuerAndSerial(&info->issuerAndSerialNumber, recipient);
  // The last argument asks for DER NULL parameters, which rsaEncryption calls for.
  if (status == QV_PKI_OK) status = setAlgorithm(&info->keyEncryptionAlgorithm, QV_OID_RSA_ENCRYPTION, true);
  if (status != QV_PKI_OK) return status;
  std::vector<uint8_t> encryptedKey;
  status = encryptKey(&encryptedKey, recipient, contentKey);
  if (status != QV_PKI_OK) return status;
  if (OCTET_STRING_fromBuf(&info->encryptedKey, reinterpret_cast<const char*>(encryptedKey.data()),
                           int(encryptedKey.size())) != 0 ||
      QVAsn_SetAdd(&enveloped->recipientInfos, info.get()) != QV_ASN_OK) {
    return QV_PKI_MEMORY;
  }
  // The set owns the entry once the add has succeeded; keeping it here as well would free it
  // twice.
  info.release();
  return QV_PKI_OK;
}

int32_t setEncryptedContent(EncryptedContentInfo_t* info, const QVBinary& content, ContentKey* contentKey) {
  if (QVAsn_SetOidById(QV_OID_PKCS7_DATA, &info->contentType) != QV_ASN_OK) return QV_PKI_CODER;
  SecretBinary iv;
  // The IV travels as the algorithm's parameters, an OCTET STRING of 10 bytes: 04 08 and the 8 IV
  // bytes. decryptContent reads it back from there.
  int32_t status = encodeOctetString(&iv.b, contentKey->params.iv, kBlockLength);
  if (status != QV_PKI_OK) return status;
  if (QVAsn_SetAlgorithmId(&info->contentEncryptionAlgorithm, &iv.b, QV_OID_DES_EDE3_CBC) != QV_ASN_OK) {
    return QV_PKI_CODER;
  }
  // The padding adds 1 to 8 bytes: 5 bytes become 8, and 16 become 24. One extra block is
  // therefore enough room.
  std::vector<uint8_t> encrypted(size_t(content.length) + kBlockLength);
  int32_t length = int32_t(encrypted.size());
  const uint8_t none = 0;
  // Empty content may come with a null pointer, so the address of a dummy byte is passed instead;
  // the result is one block of padding. The length goes in as capacity and comes back as
  // ciphertext size.
  status = QVCipher_Encrypt(encrypted.data(), &length, content.length > 0 ? content.data : &none, content.length,
                            contentKey->key, kContentKeyLength, QVCIPHER_TRIPLE_DES, &contentKey->params);
  if (status != 0) return status;
  info->encryptedContent =
      OCTET_STRING_new_fromBuf(&asn_DEF_EncryptedContent, reinterpret_cast<const char*>(encrypted.data()), length);
  return info->encryptedContent != nullptr ? QV_PKI_OK : QV_PKI_MEMORY;
}

int32_t decryptContent(QVBinary* out, const EncryptedContentInfo_t& info, ContentKey* contentKey) {
  if (oidIdOf(info.contentEncryptionAlgorithm.algorithm) != QV_OID_DES_EDE3_CBC) return QV_PKI_UNSUPPORTED;
  const ANY_t* parameters = info.contentEncryptionAlgorithm.parameters;
  if (parameters == nullptr) return QV_PKI_NO_ENCRYPTION_PARAMETERS;
  AsnPtr<OCTET_STRING_t> iv;
  int32_t status = decodeAsn(&iv, &asn_DEF_OCTET_STRING, parameters->buf, parameters->size);
  if (status != QV_PKI_OK) return status;
  // Guards the fixed 8-byte copy that follows.
  if (iv->size != kBlockLength) return QV_PKI_UNSUPPORTED;
  std::memcpy(contentKey->params.iv, iv->buf, kBlockLength);
  // Even an empty plaintext encrypts to 8 bytes of padding, so a missing or empty ciphertext
  // cannot be decrypted.
  if (info.encryptedContent == nullptr || info.encryptedContent->size <= 0) return QV_PKI_ARGUMENT;
  const int32_t length = info.encryptedContent->size;
  SecretBinary plain;
  if (QVBinary_Init(&plain.b, length) != 0) return QV_PKI_MEMORY;
  int32_t plainLength = length;
  status = QVCipher_Decrypt(plain.b.data, &plainLength, info.encryptedContent->buf, length, contentKey->key,
                            kContentKeyLength, QVCIPHER_TRIPLE_DES, &contentKey->params);
  if (status != 0) return status;
  // An empty plaintext is a success that leaves out as the caller cleared it.
  if (plainLength > 0 && QVBinary_Set(out, plain.b.data, plainLength) != 0) return QV_PKI_MEMORY;
  return QV_PKI_OK;
}

}  // namespace
}  // namespace lumora::pkcs7

using namespace lumora::pkcs7;

extern "C" int32_t QVPKCS7_EnvelopeData(QVBinary* out, const QVBinary* content, struct Certificate* const* recipient) {
  // The vectors can throw, and an exception must not leave a C function, so whatever is caught
  // becomes a memory status.
  try {
    if (out == nullptr || content == nullptr || content->length < 0 || (content->length > 0 && content->data == nullptr) ||
        recipient == nullptr || *recipient == nullptr) {
      return QV_PKI_ARGUMENT;
    }
    // Emptied before content is read, so out and content must be different objects.
    QVBinary_Clear(out);
    ContentKey contentKey;
    int32_t status = QVRandom_Generate(contentKey.key, kContentKeyLength);
    if (status == 0) status = QVRandom_Generate(contentKey.params.iv, kBlockLength);
    if (status != 0) return status;

    AsnPtr<EnvelopedData_t> enveloped = makeAsn<EnvelopedData_t>(&asn_DEF_EnvelopedData);
    if (enveloped == nullptr) return QV_PKI_MEMORY;
    if (asn_long2INTEGER(&enveloped->version, 0) != 0) return QV_PKI_MEMORY;
    status = addRecipient(enveloped.get(), **recipient, contentKey);
    if (status == QV_PKI_OK) status = setEncryptedContent(&enveloped->encryptedContentInfo, *content, &contentKey);
    if (status != QV_PKI_OK) return status;
    SecretBinary der;
    if (QVAsn_EncodeDer(enveloped.get(), &asn_DEF_EnvelopedData, &der.b) != QV_ASN_OK) return QV_PKI_CODER;
    return encodeContentInfo(out, QV_PKCS7_ENVELOPED_DATA, &der.b);
  } catch (...) {
    return QV_PKI_MEMORY;
  }
}

extern "C" int32_t QVPKCS7_OpenEnvelopedData(QVBinary* out, const QVBinary* der, struct Certificate* const* recipient,
                                             const QVBinary* privateKeyDer) {
  try {
    if (out == nullptr || der == nullptr || recipient == nullptr || *recipient == nullptr ||
        privateKeyDer == nullptr || privateKeyDer->data == nullptr || privateKeyDer->length <= 0) {
      return QV_PKI_ARGUMENT;
    }
    QVBinary_SecureClear(out);
    AsnPtr<EnvelopedData_t> enveloped;
    int32_t status = decodeTypedContent(&enveloped, &asn_DEF_EnvelopedData, *der, QV_PKCS7_ENVELOPED_DATA,
                                        QV_PKI_CONTENT_TYPE);
    if (status != QV_PKI_OK) return status;

    // Points into the decoded structure and must not outlive it.
    const RecipientInfo_t* mine = nullptr;
    const auto& recipients = enveloped->recipientInfos.list;
    for (int i = 0; i < recipients.count && mine == nullptr; ++i) {
      // A differing issuer and a differing serial number both just mean trying the next entry; the
      // first match ends the loop.
      if (compareIssuerAndSerial(recipients.array[i]->issuerAndSerialNumber, **recipient) == QV_PKI_OK) {
        mine = recipients.array[i];
      }
    }
    if (mine == nullptr) return QV_PKI_NO_CERTIFICATE;
    if (oidIdOf(mine->keyEncryptionAlgorithm.algorithm) != QV_OID_RSA_ENCRYPTION) return QV_PKI_UNSUPPORTED;
    ContentKey contentKey;
    status = decryptKey(&contentKey, mine->encryptedKey, *privateKeyDer);
    if (status != QV_PKI_OK) return status;
    return decryptContent(out, enveloped->encryptedContentInfo, &contentKey);
  } catch (...) {
    return QV_PKI_MEMORY;
  }
}
