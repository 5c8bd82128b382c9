// SignedData: QVPKCS7_Sign with one RSA or KCDSA signer, QVPKCS7_Verify of
// every signer against the certificates the SignedData carries.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ExtendedCertificateOrCertificate.h"
#include "ExtendedCertificatesAndCertificates.h"
#include "SignedData.h"
#include "SignerInfo.h"
#include "base/memory.h"
#include "crypto/hash.h"
#include "crypto/key/sign.h"
#include "service/pkcs7/pkcs7.h"
#include "service/x509/certificate.h"
#include "service/pkcs7/pkcs7_internal.h"

namespace lumora::pkcs7 {
namespace {

// Signer key kinds by the certificate's public-key algorithm.
enum SignerKind : int32_t { kKindRsa = 1, kKindKcdsa = 3, kKindKcdsa1 = 4 };

// Maps the certificate's public key algorithm to a SignerKind and writes *kind only on success. An
// OID that is not in the table, or is there but names no supported key, gives
// QV_PKI_SIGNER_ALGORITHM; a lookup that fails for another reason gives QV_PKI_SIGNER_KIND.
int32_t signerKindOf(const Certificate_t& certificate, int32_t* kind) {
  QVOidId id = QV_OID_NONE;
  // This is the algorithm of the subject's own key. The certificate's signature algorithm would
  // describe the issuer's key instead.
  const OBJECT_IDENTIFIER_t& oid = certificate.tbsCertificate.subjectPublicKeyInfo.algorithm.algorithm;
  const int32_t status = QVAsn_GetOidId(&id, &oid);
  if (status == QV_ASN_UNKNOWN_OID) return QV_PKI_SIGNER_ALGORITHM;
  if (status != QV_ASN_OK) return QV_PKI_SIGNER_KIND;
  switch (id) {
    case QV_OID_RSA_ENCRYPTION:
    // Certificates that put an RSA signature OID in the key field are accepted as RSA too.
    case QV_OID_MD2_WITH_RSA:
    case QV_OID_MD5_WITH_RSA:
    case QV_OID_SHA1_WITH_RSA:
    case QV_OID_SHA256_WITH_RSA:
    case QV_OID_SHA384_WITH_RSA:
    case QV_OID_SHA512_WITH_RSA:
      *kind = kKindRsa;
      return QV_PKI_OK;
    case QV_OID_KCDSA:
    case QV_OID_KISA_1_8:
    case QV_OID_KISA_1_9:
      *kind = kKindKcdsa;
      return QV_PKI_OK;
    // Kept apart from the other KCDSA kind because each has its own signature OIDs in
    // kKcdsaSignatureOids, although signContent treats both alike.
    case QV_OID_KCDSA1:
    case QV_OID_KISA_1_22:
    case QV_OID_KISA_1_23:
      *kind = kKindKcdsa1;
      return QV_PKI_OK;
    default:
      return QV_PKI_SIGNER_ALGORITHM;
  }
}

// Digest algorithms by hash id; SHA-224 has no id in the OID table and is
// matched by its text.
constexpr const char* kSha224 = "2.16.840.1.101.3.4.2.4";

// SHA-224 falls to the default, so addSigner refuses it, while hashOfDigestOid can still read it.
QVOidId digestOidOf(int32_t hash) {
  switch (hash) {
    case 1: return QV_OID_MD2;
    case 2: return QV_OID_MD5;
    case QV_HASH_SHA1: return QV_OID_SHA1;
    case QV_HASH_SHA256: return QV_OID_SHA256;
    case QV_HASH_SHA384: return QV_OID_SHA384;
    case QV_HASH_SHA512: return QV_OID_SHA512;
    case QV_HASH_HAS160: return QV_OID_KISA_1_2;
    default: return QV_OID_NONE;
  }
}

// The reverse of digestOidOf, with SHA-224 added. The numbers must match those in digestOidOf; 0
// stands for an unknown digest.
int32_t hashOfDigestOid(const OBJECT_IDENTIFIER_t& oid) {
  switch (oidIdOf(oid)) {
    case QV_OID_MD2: return 1;
    case QV_OID_MD5: return 2;
    case QV_OID_SHA1: return QV_HASH_SHA1;
    case QV_OID_SHA256: return QV_HASH_SHA256;
    case QV_OID_SHA384: return QV_HASH_SHA384;
    case QV_OID_SHA512: return QV_HASH_SHA512;
    case QV_OID_KISA_1_2: return QV_HASH_HAS160;
    default: break;
  }
  char text[64];
  // A failed conversion to text, such as an OID that does not fit the buffer, counts as an unknown
  // digest.
  if (QVAsn_OidToText(&oid, text, sizeof text) == QV_ASN_OK && std::strcmp(text, kSha224) == 0) return QV_HASH_SHA224;
  return 0;
}

// The KCDSA signature OIDs written for a kind and hash; every one of them
// reads back as the KCDSA code.
struct KcdsaSignatureOid {
  // The kind and hash together form the search key when signing; when reading, the search goes by
  // oid alone.
  int32_t kind;
  int32_t hash;
  QVOidId oid;
};
// Serves both directions: signatureOidOf picks the OID to write, and signatureCodeOf recognizes
// it. A new row therefore extends signing and reading together. Pairs without a row cannot be
// signed: KCDSA with SHA-384 finds none and ends as QV_PKI_SIGNER_HASH in addSigner.
constexpr KcdsaSignatureOid kKcdsaSignatureOids[] = {
    {kKindKcdsa, QV_HASH_SHA1, QV_OID_KISA_1_9},     {kKindKcdsa, QV_HASH_SHA256, QV_OID_KISA_1_27},
    {kKindKcdsa, QV_HASH_HAS160, QV_OID_KISA_1_8},   {kKindKcdsa1, QV_HASH_SHA1, QV_OID_KISA_1_23},
    {kKindKcdsa1, QV_HASH_SHA256, QV_OID_KISA_1_38}, {kKindKcdsa1, QV_HASH_HAS160, QV_OID_KISA_1_22},
};

// The algorithm code of a digestEncryptionAlgorithm: RSA for rsaEncryption
// and the RSA signature OIDs, KCDSA for the KCDSA key and signature OIDs;
// 0 for another.
int32_t signatureCodeOf(const OBJECT_IDENTIFIER_t& oid) {
  const QVOidId id = oidIdOf(oid);
  switch (id) {
    // addSigner writes rsaEncryption for RSA signers; the combined signature OIDs below are
    // accepted when reading.
    case QV_OID_RSA_ENCRYPTION:
    case QV_OID_SHA1_WITH_RSA:
    case QV_OID_SHA224_WITH_RSA:
    case QV_OID_SHA256_WITH_RSA:
    case QV_OID_SHA384_WITH_RSA:
    case QV_OID_SHA512_WITH_RSA:
      return kCodeRsa;
    case QV_OID_KCDSA:
    case QV_OID_KCDSA1:
      return kCodeKcdsa;
    default:
      break;
  }
  for (const KcdsaSignatureOid& entry : kKcdsaSignatureOids) {
    if (entry.oid == id) return kCodeKcdsa;
  }
  return 0;
}

// Holds whichever key the signer uses and releases it.
struct KeyHolder {
  QVKey key{};
  // Lets signContent and verifySigner return from the middle without leaking the key; an empty
  // holder frees nothing.
  ~KeyHolder() {
    if (key.kind != QV_KEY_NONE) QVKey_Free(&key);
  }
};

// The signature over the content bytes, in a buffer of the length the
// signature operation asks for.
int32_t signContent(std::vector<uint8_t>* signature, int32_t kind, const QVBinary& content,
                    const QVBinary* privateKeyDer, const QVPkcs7SignerOptions& signer) {
  // Checked before a key is loaded. MD2, MD5 and SHA-224 are turned down here even though other
  // functions in the file know them.
  const int32_t hash = signer.hash;
  if (hash != QV_HASH_SHA1 && hash != QV_HASH_SHA256 && hash != QV_HASH_SHA384 && hash != QV_HASH_SHA512 &&
      hash != QV_HASH_HAS160) {
    return QV_PKI_SIGNER_HASH;
  }
  KeyHolder holder;
  QVSignParams params{};
  params.key = &holder.key;
  int32_t status = QV_PKI_OK;
  if (kind == kKindRsa) {
    // A caller's signing callback takes precedence: when it is set, the DER key is not looked at
    // for RSA.
    if (signer.signer != nullptr) {
      status = QVKey_Init(&holder.key, signer.signer, signer.userData);
    } else if (privateKeyDer == nullptr || privateKeyDer->data == nullptr || privateKeyDer->length <= 0) {
      return QV_PKI_ARGUMENT;
    } else {
      status = QVKey_FromDer(privateKeyDer->data, privateKeyDer->length, &holder.key, QV_KEY_RSA_PRIVATE);
    }
    params.scheme = QV_SIGN_RSA_PKCS1_V15;
    params.pkcs1Hash = hash;
  } else if (kind == kKindKcdsa || kind == kKindKcdsa1) {
    // KCDSA signs with domain parameters that the caller supplies separately. They are passed on
    // as a pointer, so the caller's bytes must stay in place until the second QVSign_Sign call is
    // done.
    const QVBinary* domain = signer.kcdsaValue;
    if (domain == nullptr || domain->data == nullptr || domain->length <= 0) return QV_PKI_NO_KCDSA_VALUE;
    // The callback is not used for KCDSA, so a caller that gives just a callback passes the check
    // in QVPKCS7_Sign and gets QV_PKI_ARGUMENT here.
    if (privateKeyDer == nullptr || privateKeyDer->data == nullptr || privateKeyDer->length <= 0) {
      return QV_PKI_ARGUMENT;
    }
    status = QVKey_FromDer(privateKeyDer->data, privateKeyDer->length, &holder.key, QV_KEY_KCDSA_PRIVATE);
    params.scheme = QV_SIGN_KCDSA;
    params.kcdsaHash = hash;
    params.kcdsaParams = domain->data;
    params.kcdsaParamsLength = domain->length;
  } else {
    return QV_PKI_SIGNER_ALGORITHM;
  }
  // One check for the key loading in both branches; params must not be used with a key that failed
  // to load.
  if (status != QV_PKI_OK) return status;
  // A first call with no room asks for the length.
  uint8_t none = 0;
  int32_t length = 0;
  status = QVSign_Sign(&none, &length, content.data, content.length, &params);
  // With a length of 0 the too-small statuses of the RSA and KCDSA code are the expected answer,
  // so they are let through; other errors end here.
  if (status != QVRSA_OUTPUT_TOO_SMALL && status != QVKCDSA_BUFFER_TOO_SMALL && status != QV_PKI_OK) return status;
  // A length that was not filled in would give an empty or wrongly sized buffer.
  if (length <= 0) return QV_PKI_CODER;
  signature->assign(size_t(length), 0);
  // Here length is the capacity on entry and the real signature size on return, which the resize
  // below applies.
  status = QVSign_Sign(signature->data(), &length, content.data, content.length, &params);
  if (status != QV_PKI_OK) return status;
  signature->resize(size_t(length));
  return QV_PKI_OK;
}

QVOidId signatureOidOf(int32_t kind, int32_t hash) {
  // The hash does not matter for RSA: it is recorded in digestAlgorithm, and verifySigner takes it
  // from there.
  if (kind == kKindRsa) return QV_OID_RSA_ENCRYPTION;
  for (const KcdsaSignatureOid& entry : kKcdsaSignatureOids) {
    if (entry.kind == kind && entry.hash == hash) return entry.oid;
  }
  return QV_OID_NONE;
}

// Builds one SignerInfo and hands it to signedData. No authenticated attributes are filled in, so
// the signature covers the content bytes directly. Until the two adds at the end, a failure leaves
// signedData unchanged.
int32_t addSigner(SignedData_t* signedData, const Certificate_t& certificate, int32_t kind, const QVBinary& content,
                  const QVBinary* privateKeyDer, const QVPkcs7SignerOptions& signer) {
  const QVOidId digestOid = digestOidOf(signer.hash);
  const QVOidId signatureOid = signatureOidOf(kind, signer.hash);
  // A hash and kind that have no OID are refused before anything is allocated or signed.
  if (digestOid == QV_OID_NONE || signatureOid == QV_OID_NONE) return QV_PKI_SIGNER_HASH;

  // The digest algorithm appears twice in SignedData, in the outer set and in the signer's entry.
  // Each place owns its own structure, so two are built.
  AsnPtr<AlgorithmIdentifier_t> digest = makeAsn<AlgorithmIdentifier_t>(&asn_DEF_AlgorithmIdentifier);
  AsnPtr<SignerInfo_t> info = makeAsn<SignerInfo_t>(&asn_DEF_SignerInfo);
  if (digest == nullptr || info == nullptr) return QV_PKI_MEMORY;
  int32_t status = setAlgorithm(digest.get(), digestOid, true);
  if (status != QV_PKI_OK) return status;
  if (asn_long2INTEGER(&info->version, 1) != 0) return QV_PKI_MEMORY;
  status = setIssuerAndSerial(&info->issuerAndSerialNumber, certificate);
  if (status != QV_PKI_OK) return status;
  status = setAlgorithm(&info->digestAlgorithm, digestOid, true);
  // The digest identifiers carry NULL parameters, whereas this one is written without parameters.
  if (status == QV_PKI_OK) status = setAlgorithm(&info->digestEncryptionAlgorithm, signatureOid, false);
  if (status != QV_PKI_OK) return status;

  std::vector<uint8_t> signature;
  status = signContent(&signature, kind, content, privateKeyDer, signer);
  if (status != QV_PKI_OK) return status;
  if (OCTET_STRING_fromBuf(&info->encryptedDigest, reinterpret_cast<const char*>(signature.data()),
                           int(signature.size())) != 0) {
    return QV_PKI_MEMORY;
  }
  // After each successful add the structure belongs to signedData, hence the release right behind
  // it. If the second add fails, the digest is already in the set and goes with signedData, while
  // info is still freed here.
  if (QVAsn_SetAdd(&signedData->digestAlgorithms, digest.get()) != QV_ASN_OK) return QV_PKI_MEMORY;
  digest.release();
  if (QVAsn_SetAdd(&signedData->signerInfos, info.get()) != QV_ASN_OK) return QV_PKI_MEMORY;
  info.release();
  return QV_PKI_OK;
}

int32_t addCertificate(SignedData_t* signedData, const Certificate_t& certificate) {
  // The certificates field is optional and starts as null, so its set is made when the first
  // certificate arrives. Zeroed memory is an empty set in asn1c, and signedData owns it from this
  // point, also when a later step fails.
  if (signedData->certificates == nullptr) {
    signedData->certificates = static_cast<ExtendedCertificatesAndCertificates_t*>(
        calloc(1, sizeof(ExtendedCertificatesAndCertificates_t)));
    if (signedData->certificates == nullptr) return QV_PKI_MEMORY;
  }
  AsnPtr<ExtendedCertificateOrCertificate_t> entry =
      makeAsn<ExtendedCertificateOrCertificate_t>(&asn_DEF_ExtendedCertificateOrCertificate);
  if (entry == nullptr) return QV_PKI_MEMORY;
  entry->present = ExtendedCertificateOrCertificate_PR_certificate;
  // A deep copy, because signedData frees its entries and the caller keeps its own certificate.
  const int32_t status = copyInto(&entry->choice.certificate, &certificate, &asn_DEF_Certificate);
  if (status != QV_PKI_OK) {
    // The choice holds no certificate after a failed copy. Saying so keeps the deleter from
    // descending into it.
    entry->present = ExtendedCertificateOrCertificate_PR_NOTHING;
    return status;
  }
  if (QVAsn_SetAdd(signedData->certificates, entry.get()) != QV_ASN_OK) return QV_PKI_MEMORY;
  entry.release();
  return QV_PKI_OK;
}

// The certificate the signer names. A signer with no such certificate
// fails: with the last name comparison's status when one differed, else 6.
int32_t findSignerCertificate(const SignedData_t& signedData, const IssuerAndSerialNumber_t& signerId,
                              const Certificate_t** found) {
  // The answer when there are no certificates, or when the ones compared differ in serial number
  // alone.
  int32_t status = QV_PKI_NO_CERTIFICATE;
  if (signedData.certificates == nullptr) return status;
  const auto& list = signedData.certificates->list;
  for (int i = 0; i < list.count; ++i) {
    const ExtendedCertificateOrCertificate_t* entry = list.array[i];
    // The set may also hold extended certificates, whose union member must not be read as a plain
    // certificate.
    if (entry == nullptr || entry->present != ExtendedCertificateOrCertificate_PR_certificate) continue;
    const Certificate_t& certificate = entry->choice.certificate;
    const int32_t compared = compareIssuerAndSerial(signerId, certificate);
    // The result points into signedData, so it is valid just as long as that structure is.
    if (compared == QV_PKI_OK) {
      *found = &certificate;
      return QV_PKI_OK;
    }
    // A mismatch in serial number alone does not replace an earlier status: with one certificate
    // from another issuer, then one from the right issuer with another serial number, the first
    // one's name status is returned.
    if (compared != QV_PKI_NO_CERTIFICATE) status = compared;
  }
  return status;
}

// Checks one signature over content with the certificate that the signer names. The lookups that
// need no key come first, so an unknown digest or signature OID is reported before a key is
// extracted.
int32_t verifySigner(const SignedData_t& signedData, const SignerInfo_t& info, const QVBinary& content) {
  const Certificate_t* certificate = nullptr;
  int32_t status = findSignerCertificate(signedData, info.issuerAndSerialNumber, &certificate);
  if (status != QV_PKI_OK) return status;
  const int32_t hash = hashOfDigestOid(info.digestAlgorithm.algorithm);
  // An unknown digest arrives here as 0. Only ids from QV_HASH_SHA1 to QV_HASH_HAS160 go on, and
  // that includes SHA-224 if its id lies in this range.
  if (hash < QV_HASH_SHA1 || hash > QV_HASH_HAS160) return QV_PKI_SIGNER_HASH;
  const int32_t code = signatureCodeOf(info.digestEncryptionAlgorithm.algorithm);
  if (code != kCodeRsa && code != kCodeKcdsa) return QV_PKI_SIGNER_KIND;

  KeyHolder holder;
  QVSignParams params{};
  QVCertificate* cell = const_cast<Certificate_t*>(certificate);
  status = QVX509_GetVerifyKey(&holder.key, &params, &cell);
  if (status != QV_X509_OK) return status;
  // The signer's OID and the certificate's key must belong to the same scheme. An RSA OID beside a
  // KCDSA certificate gives QV_PKI_SIGNER_KIND.
  const int32_t wanted = code == kCodeRsa ? QV_SIGN_RSA_PKCS1_V15 : QV_SIGN_KCDSA;
  if (params.scheme != wanted) return QV_PKI_SIGNER_KIND;
  // The hash comes from the signer's entry and replaces whatever the certificate lookup set. Both
  // fields are filled, so the scheme need not be examined again.
  params.pkcs1Hash = hash;
  params.kcdsaHash = hash;
  return QVSign_Verify(info.encryptedDigest.buf, info.encryptedDigest.size, content.data, content.length, &params);
}

}  // namespace
}  // namespace lumora::pkcs7

using namespace lumora::pkcs7;

extern "C" int32_t QVPKCS7_Sign(QVBinary* out, const QVBinary* content, QVCertificate* const* signerCertificate,
                                int32_t option, const QVBinary* privateKeyDer, int32_t flags,
                                const QVPkcs7SignerOptions* signer) {
  try {
    // Empty content is refused here, unlike in QVPKCS7_EnvelopeData.
    if (out == nullptr || content == nullptr || content->data == nullptr || content->length <= 0 ||
        signer == nullptr || flags < 0) {
      return QV_PKI_ARGUMENT;
    }
    // From here on a failed call leaves no older result in out; content must therefore be a
    // different object.
    QVBinary_Clear(out);
    if (signerCertificate == nullptr || *signerCertificate == nullptr) {
      // The certificate is needed in either case, since the signer is named by its issuer and
      // serial number; the flag just decides which status reports its absence.
      return (flags & kAddSignerCertificate) != 0 ? QV_PKI_NO_CERTIFICATE : QV_PKI_ARGUMENT;
    }
    const bool hasDer = privateKeyDer != nullptr && privateKeyDer->data != nullptr && privateKeyDer->length > 0;
    // One source of a signature is enough at this point; signContent decides by key kind which one
    // it can use.
    if (!hasDer && signer->signer == nullptr) return QV_PKI_ARGUMENT;
    const Certificate_t& certificate = **signerCertificate;
    int32_t kind = 0;
    int32_t status = signerKindOf(certificate, &kind);
    if (status != QV_PKI_OK) return status;

    AsnPtr<SignedData_t> signedData = makeAsn<SignedData_t>(&asn_DEF_SignedData);
    if (signedData == nullptr) return QV_PKI_MEMORY;
    if (asn_long2INTEGER(&signedData->version, 1) != 0) return QV_PKI_MEMORY;
    if (QVAsn_SetOidById(QV_OID_PKCS7_DATA, &signedData->contentInfo.contentType) != QV_ASN_OK) return QV_PKI_CODER;
    SecretBinary data;
    // The content is stored as an OCTET STRING inside an ANY: the bytes 61 62 63 become 04 03 61
    // 62 63. The signature covers just 61 62 63, because addSigner gets the raw content.
    status = encodeOctetString(&data.b, content->data, content->length);
    if (status != QV_PKI_OK) return status;
    signedData->contentInfo.content = newAny(data.b.data, data.b.length);
    if (signedData->contentInfo.content == nullptr) return QV_PKI_MEMORY;

    status = addSigner(signedData.get(), certificate, kind, *content, privateKeyDer, *signer);
    if (status != QV_PKI_OK) return status;
    // Without this flag the result carries no certificate, and QVPKCS7_Verify, which searches the
    // carried ones, answers QV_PKI_NO_CERTIFICATE.
    if ((flags & kAddSignerCertificate) != 0) {
      status = addCertificate(signedData.get(), certificate);
      if (status != QV_PKI_OK) return status;
    }
    if ((flags & kNeedsOption) != 0 && option == 0) return QV_PKI_NO_OPTION;

    SecretBinary signedDer;
    if (QVAsn_EncodeDer(signedData.get(), &asn_DEF_SignedData, &signedDer.b) != QV_ASN_OK) return QV_PKI_CODER;
    return encodeContentInfo(out, QV_PKCS7_SIGNED_DATA, &signedDer.b);
  } catch (...) {
    return QV_PKI_MEMORY;
  }
}

extern "C" int32_t QVPKCS7_Verify(const void* reserved, const QVBinary* der) {
  try {
    if (reserved == nullptr || der == nullptr || der->data == nullptr || der->length <= 0) return QV_PKI_ARGUMENT;
    AsnPtr<SignedData_t> signedData;
    int32_t status =
        decodeTypedContent(&signedData, &asn_DEF_SignedData, *der, QV_PKCS7_SIGNED_DATA, QV_PKI_NOT_SIGNED_DATA);
    if (status != QV_PKI_OK) return status;

    // The signed bytes: the data content's OCTET STRING contents.
    AsnPtr<OCTET_STRING_t> signedBytes;
    // A view without ownership: it points into signedBytes, which is declared outside the block
    // below so that it lives until the signers are checked.
    QVBinary content{};
    int32_t innerType = 0;
    QVBinary innerDer{};
    // When the content is absent or of another type, the view stays empty and the signers are
    // checked against zero bytes.
    if (readContentInfo(signedData->contentInfo, &innerType, &innerDer) == QV_PKI_OK &&
        innerType == QV_PKCS7_DATA && innerDer.length > 0) {
      status = decodeAsn(&signedBytes, &asn_DEF_OCTET_STRING, innerDer.data, innerDer.length);
      if (status != QV_PKI_OK) return status;
      // Drops the tag and length, which matches what QVPKCS7_Sign signs.
      content = QVBinary{signedBytes->buf, signedBytes->size};
    }
    const auto& signers = signedData->signerInfos.list;
    // With no signers the loop would not run and the call would report success.
    if (signers.count <= 0) return QV_PKI_CODER;
    for (int i = 0; i < signers.count; ++i) {
      // Every signer has to verify; the first failure is the result.
      status = verifySigner(*signedData, *signers.array[i], content);
      if (status != QV_PKI_OK) return status;
    }
    return QV_PKI_OK;
  } catch (...) {
    return QV_PKI_MEMORY;
  }
}
