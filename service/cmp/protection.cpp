/*
 * Protects outgoing CMP messages and checks incoming ones over the same bytes, the DER of header
 * and body that QVCMPASN_EncodeProtectedPart builds. QVCMPASN_Protect names the algorithm in the
 * header before encoding, then attaches a MAC made from the shared secret or a signature from the
 * callback. QVCMPASN_VerifyProtection reads the algorithm back from the header and either
 * recomputes the MAC or checks the signature against the CA certificate in the context.
 * Separately, a certificate that arrives encrypted is decrypted with a symmetric key the callback
 * unwraps.
 */
#include "protection.h"

#include <cstring>
#include <new>
#include <string>

#include "ProtectedPart.h"
#include "base/memory.h"
#include "crypto/cipher/cipher_engine.h"
#include "crypto/hash.h"
#include "crypto/key/sign.h"
#include "platform/secure.h"
#include "platform/settings.h"
#include "service/asn1/asn1_glue.h"
#include "service/cmp/owned.h"
#include "service/x509/certificate.h"

// The key is the first 8 bytes of SHA-1 applied twice to the prefix setting followed by the
// secret. Both sides need the same prefix and secret, or the MACs differ.
int32_t QVCMP_ComputeMac(QVBinary* mac, const char* secret, const QVBinary* data) {
  if (mac == nullptr || data == nullptr || data->length < 0) return QV_PKI_ARGUMENT;
  cmp::SecretBytes material(plat::settings().cmpMacPrefix.begin(), plat::settings().cmpMacPrefix.end());
  if (secret != nullptr) material.insert(material.end(), secret, secret + std::strlen(secret));
  uint8_t k[32] = {};
  int32_t rc = QVHash_Digest(k, QV_HASH_SHA1, material.data(), material.size());
  // The second round hashes the 20 digest bytes in place, so k is input and output at once.
  if (rc == 0) rc = QVHash_Digest(k, QV_HASH_SHA1, k, 20);
  uint8_t out[QV_CMP_MAC_LENGTH] = {};
  int32_t outLength = 0;
  static const uint8_t kEmpty[1] = {0};
  if (rc == 0)
    rc = QVCipher_EncryptOnce(data->data != nullptr ? data->data : kEmpty, data->length, k, 8, out, &outLength);
  // Runs after a failure too, so the derived key does not stay behind on the stack.
  plat::secureZero(k, sizeof k);
  if (rc == 0 && QVBinary_Set(mac, out, outLength) != 0) rc = QV_PKI_MEMORY;
  return rc;
}

int32_t QVCMP_SignProtection(const QVBinary* data, QVBinary* signature, const QVCMPCallbacks* callbacks) {
  if (data == nullptr || signature == nullptr || callbacks == nullptr || callbacks->sign == nullptr)
    return QV_PKI_ARGUMENT;
  // The 0 lets a failing second call come back with the callback's own status.
  return cmp::signTwice(callbacks, data, QV_CMP_CURRENT_KEY, signature, 0);
}

int32_t QVCMP_VerifySignature(const QVBinary* caSignCert, const QVBinary* data, const QVBinary* signature,
                              int32_t hash) {
  if (caSignCert == nullptr || data == nullptr || signature == nullptr) return QV_PKI_ARGUMENT;
  cmp::CertificateCell cert;
  int32_t rc = QVX509_DecodeCertificate(&cert.cell, caSignCert);
  if (rc != 0) return rc;
  int32_t kind = 0;
  QVBinary keyBits{};
  rc = QVX509_GetPublicKey(&kind, nullptr, &keyBits, nullptr, &cert.cell);
  if (rc != 0) return rc;
  QVKey key{};
  rc = QVKey_FromDer(keyBits.data, keyBits.length, &key, QV_KEY_RSA_PUBLIC);
  if (rc != 0) return rc;
  QVSignParams params{};
  params.scheme = QV_SIGN_RSA_PKCS1_V15;
  params.key = &key;
  params.pkcs1Hash = hash;
  rc = QVSign_Verify(signature->data, signature->length, data->data, data->length, &params);
  // params holds a pointer to key, so the key is released only after the verification.
  QVKey_Free(&key);
  // Whatever stops the verification counts as a bad signature; the decoders' failures have already
  // returned with their own status.
  return rc == 0 ? QV_PKI_OK : QV_PKI_RESPONSE_SIGNATURE;
}

int32_t QVCMP_DecryptEncryptedValue(const QVCMPCallbacks* callbacks, const EncryptedValue_t* value,
                                    QVBinary* certificate, int32_t index) {
  if (certificate == nullptr || value == nullptr) return QV_PKI_ARGUMENT;
  if (callbacks == nullptr || callbacks->decrypt == nullptr || value->encSymmKey == nullptr)
    return QV_PKI_ENCRYPTED_CERT_DECRYPT;
  QVBinary encrypted{value->encSymmKey->buf, int32_t(value->encSymmKey->size)};
  // The callee writes into room of the ciphertext's size and says how much
  // it wrote; only an 8-byte key is taken.
  cmp::SecretBytes keyRoom(size_t(encrypted.length > 0 ? encrypted.length : 1));
  QVBinary key{keyRoom.data(), int32_t(keyRoom.size())};
  // The key must still lie in keyRoom, because the decryption below reads it from there and not
  // through key.data.
  if (callbacks->decrypt(&key, &encrypted, index, callbacks->user) != 0 || key.data != keyRoom.data() ||
      key.length != 8)
    return QV_PKI_ENCRYPTED_CERT_DECRYPT;
  const std::string& iv = plat::settings().cmpEncryptedValueIv;
  QVCipherParams params{};
  params.mode = QVMODE_OFB;
  params.feedbackLength = 8;
  params.ivLength = 8;
  // A setting of 5 bytes fills iv[0] to iv[4] and leaves the rest as initialised; a longer one is
  // cut at 8.
  std::memcpy(params.iv, iv.data(), iv.size() < 8 ? iv.size() : 8);
  params.padding = QVPAD_PKCS7;
  const int32_t inLength = int32_t(value->encValue.size);
  cmp::SecretBytes plain(size_t(inLength) + 8);
  int32_t plainLength = 0;
  if (inLength <= 0 || QVCipher_Decrypt(plain.data(), &plainLength, value->encValue.buf, inLength, keyRoom.data(), 8,
                                        QVCIPHER_DES, &params) != 0)
    return QV_PKI_ENCRYPTED_CERT_DECRYPT;
  const QVBinary der{plain.data(), plainLength};
  cmp::CertificateCell cert;
  // Decoding only tests that the plaintext is a certificate. The caller gets the DER bytes, and
  // its output is untouched on every return before the last.
  if (QVX509_DecodeCertificate(&cert.cell, &der) != 0) return QV_PKI_PARAMETERS_DECODE;
  return QVBinary_Set(certificate, der.data, der.length) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
}

int32_t QVCMPASN_EncodeProtectedPart(const PKIMessage_t* message, QVBinary* der) {
  if (message == nullptr || der == nullptr) return QV_PKI_ARGUMENT;
  // The encoder only reads: the part shares the message's header and body.
  ProtectedPart_t part;
  // These copies are shallow, so part must not be freed through its descriptor: that would release
  // pointers the message still owns. The context is cleared because part is an uninitialised
  // local.
  std::memcpy(&part.header, &message->header, sizeof part.header);
  std::memcpy(&part.body, &message->body, sizeof part.body);
  std::memset(&part._asn_ctx, 0, sizeof part._asn_ctx);
  return QVAsn_EncodeDer(&part, &asn_DEF_ProtectedPart, der) == 0 ? QV_PKI_OK : QV_PKI_CODER;
}

// Expects a message with neither protectionAlg nor protection set, since both pointers are
// overwritten. A failure can leave the algorithm set without a protection, so such a message is
// not ready to send.
int32_t QVCMPASN_Protect(PKIMessage_t* message, int32_t type, QVCMPContext* context) {
  if (message == nullptr || context == nullptr) return QV_PKI_ARGUMENT;
  if (type == QV_CMP_PROTECT_NONE) return QV_PKI_OK;
  if (type != QV_CMP_PROTECT_MAC && type != QV_CMP_PROTECT_SIGNATURE) return QV_PKI_PROTECTION_OR_STATE;
  auto* alg = static_cast<AlgorithmIdentifier_t*>(calloc(1, sizeof(AlgorithmIdentifier_t)));
  if (alg == nullptr) return QV_PKI_MEMORY;
  // Attached at once so that the message owns it on every later return, and before the encoding
  // because the protected bytes include this header field.
  message->header.protectionAlg = alg;
  // The signature identifier is fixed, so the sign callback has to answer with SHA-256 and RSA for
  // header and signature to agree.
  const int32_t set = type == QV_CMP_PROTECT_MAC
                          ? QVAsn_SetAlgorithmId(alg, nullptr, QV_OID_PASSWORD_BASED_MAC)
                          : QVAsn_SetAlgorithmId(alg, QV_ASN_PARAMETERS_NULL, QV_OID_SHA256_WITH_RSA);
  if (set != 0) return QV_PKI_CODER;
  cmp::SecretBinary part;
  int32_t rc = QVCMPASN_EncodeProtectedPart(message, &part.b);
  if (rc != 0) return rc;
  cmp::SecretBinary protection;
  rc = type == QV_CMP_PROTECT_MAC ? QVCMP_ComputeMac(&protection.b, context->secret, &part.b)
                                  : QVCMP_SignProtection(&part.b, &protection.b, &context->callbacks);
  if (rc != 0) return rc;
  auto* bits = static_cast<PKIProtection_t*>(calloc(1, sizeof(PKIProtection_t)));
  if (bits == nullptr) return QV_PKI_MEMORY;
  message->protection = bits;
  return QVAsn_SetBitString(bits, &protection.b) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
}

namespace {

// Zero means the OID is none of these RSA signatures. QVCMPASN_VerifyProtection relies on it to
// fall through to its last return, so no hash listed here may have the id 0.
int32_t signatureHash(QVOidId id) {
  switch (id) {
    case QV_OID_SHA1_WITH_RSA: return QV_HASH_SHA1;
    case QV_OID_SHA256_WITH_RSA: return QV_HASH_SHA256;
    case QV_OID_SHA384_WITH_RSA: return QV_HASH_SHA384;
    case QV_OID_SHA512_WITH_RSA: return QV_HASH_SHA512;
    default: return 0;
  }
}

// Consulted only for messages without protection; body kinds not listed here then pass with
// QV_PKI_OK.
bool carriesCertificates(PKIBody_PR kind) {
  return kind == PKIBody_PR_ip || kind == PKIBody_PR_kup || kind == PKIBody_PR_rp;
}

}  // namespace

int32_t QVCMPASN_VerifyProtection(const PKIMessage_t* message, QVCMPContext* context) {
  if (message == nullptr || context == nullptr) return QV_PKI_ARGUMENT;
  if (message->protection == nullptr) {
    // An unprotected answer that hands out or takes away certificates is
    // anyone's word; only an authority known to send them so is believed.
    if (carriesCertificates(message->body.present) && !context->acceptUnprotected) return QV_PKI_UNPROTECTED_RESPONSE;
    return QV_PKI_OK;
  }
  QVOidId id = QV_OID_NONE;
  if (message->header.protectionAlg == nullptr ||
      QVAsn_GetOidId(&id, &message->header.protectionAlg->algorithm) != 0 || id == QV_OID_NONE)
    return QV_PKI_PARAMETERS_DECODE;
  cmp::SecretBinary part;
  // The part is encoded anew from the decoded structure, so it equals what the sender protected
  // only if the sender used DER as well.
  int32_t rc = QVCMPASN_EncodeProtectedPart(message, &part.b);
  if (rc != 0) return rc;
  const QVBinary received{message->protection->buf, int32_t(message->protection->size)};
  if (id == QV_OID_PASSWORD_BASED_MAC) {
    cmp::SecretBinary mac;
    rc = QVCMP_ComputeMac(&mac.b, context->secret, &part.b);
    if (rc != 0) return rc;
    // Exactly the 8 bytes: a shorter protection is no partial match.
    if (received.length != QV_CMP_MAC_LENGTH || mac.b.length != QV_CMP_MAC_LENGTH ||
        std::memcmp(received.data, mac.b.data, QV_CMP_MAC_LENGTH) != 0)
      return QV_PKI_RESPONSE_MAC;
    return QV_PKI_OK;
  }
  if (const int32_t hash = signatureHash(id)) {
    // Without a CA certificate there is nothing to check against, which counts as a failed
    // signature.
    if (context->caSignCert.length <= 0) return QV_PKI_RESPONSE_SIGNATURE;
    return QVCMP_VerifySignature(&context->caSignCert, &part.b, &received, hash);
  }
  // Reached when the OID was recognised but is neither the MAC nor one of the RSA signatures
  // above.
  return QV_PKI_PROTECTION_OR_STATE;
}
