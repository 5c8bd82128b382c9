// PFX export and import: safes of bags, encrypted or plain, under a
// password-integrity MAC (HMAC-SHA-1 with a key from the PKCS#12
// derivation).
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "AuthenticatedSafe.h"
#include "CertBag.h"
#include "EncryptedData.h"
#include "PFX.h"
#include "SafeContents.h"
#include "crypto/hash.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "service/pbe/pbe.h"
#include "service/pkcs12/pkcs12.h"
#include "service/pkcs12/pkcs12_internal.h"
#include "service/pkcs7/pkcs7.h"
#include "service/pkcs7/pkcs7_internal.h"
#include "service/pkcs8/pkcs8.h"

namespace lumora::pkcs12 {
namespace {

using pkcs7::AsnPtr;
using pkcs7::decodeAsn;
using pkcs7::makeAsn;
using qvpki::SecretBinary;

// Turns lists of bags into a DER-encoded PFX and back. Export builds from the inside out: a chain
// of bags becomes a SafeContents, that becomes a data or encryptedData ContentInfo, the
// ContentInfos form the AuthenticatedSafe, and a MAC over its DER goes beside it. Import peels the
// same layers off in reverse, checks a MAC that is present before it parses the safes, and opens
// shrouded keys only once all safes are in the list. Helpers pass a status up and the first
// failure ends the run, while the two extern "C" entries turn exceptions into QV_PKI_MEMORY.
constexpr int32_t kPfxVersion = 3;
constexpr int32_t kIterations = 2048;
constexpr int32_t kSaltLength = 8;
constexpr int32_t kMacLength = 20;  // HMAC-SHA-1
// The PKCS#12 derivation mixes an ID into its input so that one password and salt give unrelated
// outputs: 1 is for cipher keys, 2 for IVs and 3 for MAC keys. Another value here would make the
// MACs fail in every other PKCS#12 implementation.
constexpr int32_t kMacKeyId = 3;

// Folds the three ways a byte string can be absent into one test: a null pointer, null data, and a
// length of zero or less.
bool hasBytes(const QVBinary* binary) { return binary != nullptr && binary->data != nullptr && binary->length > 0; }

// The OCTET STRING contents of DER bytes, as a new byte string.
int32_t readOctetString(QVBinary* out, const uint8_t* der, int32_t length) {
  AsnPtr<OCTET_STRING_t> octets;
  const int32_t status = decodeAsn(&octets, &asn_DEF_OCTET_STRING, der, length);
  if (status != QV_PKI_OK) return status;
  // An empty OCTET STRING is a success that leaves out untouched, so out has to be empty on entry.
  // The callers here pass a fresh SecretBinary.
  if (octets->size > 0 && QVBinary_Set(out, octets->buf, octets->size) != 0) return QV_PKI_MEMORY;
  return QV_PKI_OK;
}

// HMAC-SHA-1 over data under the MAC key derived from the password.
int32_t computeMac(uint8_t mac[kMacLength], const QVBinary& data, const QVBinary& salt, int32_t iterations,
                   const QVBinary& password) {
  uint8_t key[kMacLength];
  int32_t status = QVPKCS12_DeriveKey(&salt, kMacLength, key, kMacKeyId, iterations, &password, QV_HASH_SHA1);
  if (status == QV_PKI_OK) {
    size_t macLength = kMacLength;
    status = QVHmac_Compute(QV_HASH_SHA1, key, sizeof key, data.data, size_t(data.length), mac, &macLength);
  }
  // Reached after a failed derivation as well, since the buffer may be partly filled by then.
  OPENSSL_cleanse(key, sizeof key);
  return status;
}

// ---- export ----

int32_t setAttributes(SafeBag_t* safeBag, const QVPkcs12Bag& bag) {
  // Only localKeyId is written. Nodes without one, such as those the import makes for other
  // attribute types, are passed over and so do not survive an import followed by an export.
  for (const QVPkcs12BagAttributes* node = bag.attributes; node != nullptr; node = node->next) {
    if (!hasBytes(node->localKeyId)) continue;
    // The set is created when the first localKeyId turns up. A bag without one keeps a null
    // pointer, and the optional bagAttributes field is then absent from the DER.
    if (safeBag->bagAttributes == nullptr) {
      safeBag->bagAttributes = static_cast<decltype(safeBag->bagAttributes)>(calloc(1, sizeof *safeBag->bagAttributes));
      if (safeBag->bagAttributes == nullptr) return QV_PKI_MEMORY;
    }
    SecretBinary value;
    int32_t status = pkcs7::encodeOctetString(&value.b, node->localKeyId->data, node->localKeyId->length);
    if (status != QV_PKI_OK) return status;
    AsnPtr<Attribute_t> attribute = makeAsn<Attribute_t>(&asn_DEF_Attribute);
    if (attribute == nullptr) return QV_PKI_MEMORY;
    if (QVAsn_SetAttribute(attribute.get(), QV_OID_LOCAL_KEY_ID, &value.b) != QV_ASN_OK) return QV_PKI_MEMORY;
    if (QVAsn_SetAdd(safeBag->bagAttributes, attribute.get()) != QV_ASN_OK) return QV_PKI_MEMORY;
    // The set owns the attribute once QVAsn_SetAdd succeeds. Up to that point the AsnPtr frees it
    // on an early return; without the release it would be freed twice.
    attribute.release();
  }
  return QV_PKI_OK;
}

// CertBag { x509Certificate, [0] OCTET STRING of the certificate }.
int32_t encodeCertBag(QVBinary* out, const QVBinary& certificate) {
  AsnPtr<CertBag_t> certBag = makeAsn<CertBag_t>(&asn_DEF_CertBag);
  if (certBag == nullptr) return QV_PKI_MEMORY;
  SecretBinary octets;
  if (pkcs7::encodeOctetString(&octets.b, certificate.data, certificate.length) != QV_PKI_OK ||
      QVAsn_SetOidById(QV_OID_X509_CERTIFICATE, &certBag->certId) != QV_ASN_OK) {
    return QV_PKI_MESSAGE_ENCODE;
  }
  // certValue borrows the buffer of octets instead of copying it, so two objects point at the same
  // bytes until the encoding is done.
  certBag->certValue.buf = octets.b.data;
  certBag->certValue.size = octets.b.length;
  const int32_t status = QVAsn_EncodeDer(certBag.get(), &asn_DEF_CertBag, out);
  // Detaches the borrowed buffer before certBag is destroyed, which would otherwise free memory
  // that octets owns. It comes before the status test so that a failed encoding is covered too.
  certBag->certValue = ANY_t{};
  return status == QV_ASN_OK ? QV_PKI_OK : QV_PKI_MESSAGE_ENCODE;
}

int32_t encodeSafeBag(SafeContents_t* contents, const QVPkcs12Bag& bag) {
  AsnPtr<SafeBag_t> safeBag = makeAsn<SafeBag_t>(&asn_DEF_SafeBag);
  if (safeBag == nullptr) return QV_PKI_MEMORY;
  QVOidId bagId = QV_OID_NONE;
  // Lives outside the switch because value may point into it until newAny has copied the bytes
  // further down.
  SecretBinary certBag;
  const QVBinary* value = bag.payload;
  switch (bag.kind) {
    case QV_PKCS12_CERT_BAG: {
      // An imported bag holds the whole CertBag as payload and the
      // certificate as its decoded value.
      const QVBinary* certificate = bag.decoded != nullptr ? static_cast<const QVBinary*>(bag.decoded) : bag.payload;
      if (!hasBytes(certificate)) return QV_PKI_ARGUMENT;
      const int32_t status = encodeCertBag(&certBag.b, *certificate);
      if (status != QV_PKI_OK) return status;
      value = &certBag.b;
      bagId = QV_OID_CERT_BAG;
      break;
    }
    // Both key kinds go out with their payload as it stands. A shrouded bag must therefore already
    // hold an encrypted EncryptedPrivateKeyInfo; nothing here encrypts it.
    case QV_PKCS12_KEY_BAG:
      bagId = QV_OID_KEY_BAG;
      break;
    case QV_PKCS12_SHROUDED_KEY_BAG:
      bagId = QV_OID_PKCS8_SHROUDED_KEY_BAG;
      break;
    // Bags of a type unknown to the import carry kind 0 and end here, so a list that contains one
    // cannot be exported again.
    default:
      return QV_PKI_UNSUPPORTED;
  }
  // A key bag whose payload the import decrypted and released.
  if (!hasBytes(value)) return QV_PKI_ARGUMENT;
  if (QVAsn_SetOidById(bagId, &safeBag->bagId) != QV_ASN_OK) return QV_PKI_CODER;
  ANY_t* any = pkcs7::newAny(value->data, value->length);
  if (any == nullptr) return QV_PKI_MEMORY;
  // Copies the struct, and with it the pointer to the bytes. Only the outer shell is then freed,
  // with plain free, because the buffer now belongs to safeBag.
  safeBag->bagValue = *any;
  free(any);
  int32_t status = setAttributes(safeBag.get(), bag);
  if (status != QV_PKI_OK) return status;
  if (QVAsn_SetAdd(contents, safeBag.get()) != QV_ASN_OK) return QV_PKI_MEMORY;
  safeBag.release();
  return QV_PKI_OK;
}

// One chain of bags as a ContentInfo: data, or encryptedData under the
// password (an empty one included).
int32_t encodeSafe(QVBinary* out, const QVPkcs12Bag& head, const QVBinary* password, int32_t strict) {
  // The flag of the first bag decides for the whole chain; the flags of later bags are not read. A
  // null password fails in both modes, while an empty one fails only under strict.
  if (head.inEncryptedSafe != 0) {
    if (password == nullptr) return strict != 0 ? QV_PKI_STRICT_NO_PASSWORD : QV_PKI_ARGUMENT;
    if (password->length <= 0 && strict != 0) return QV_PKI_STRICT_NO_PASSWORD;
  }
  AsnPtr<SafeContents_t> contents = makeAsn<SafeContents_t>(&asn_DEF_SafeContents);
  if (contents == nullptr) return QV_PKI_MEMORY;
  for (const QVPkcs12Bag* bag = &head; bag != nullptr; bag = bag->next) {
    const int32_t status = encodeSafeBag(contents.get(), *bag);
    if (status != QV_PKI_OK) return status;
  }
  SecretBinary der;
  if (QVAsn_EncodeDer(contents.get(), &asn_DEF_SafeContents, &der.b) != QV_ASN_OK) return QV_PKI_CODER;
  // A data ContentInfo carries its content inside an OCTET STRING, hence the extra wrapping. The
  // encrypted branch needs none, since QVPKCS7_EncryptData already returns a complete
  // EncryptedData structure.
  if (head.inEncryptedSafe == 0) {
    SecretBinary octets;
    const int32_t status = pkcs7::encodeOctetString(&octets.b, der.b.data, der.b.length);
    if (status != QV_PKI_OK) return status;
    return pkcs7::encodeContentInfo(out, QV_PKCS7_DATA, &octets.b);
  }
  // The null salt pointer means the caller does not want the salt back. QVPKCS7_EncryptData draws
  // a new one per call, so two encrypted safes in one PFX differ in salt even under the same
  // password.
  QVPkcs7PbeParams params{QV_PKCS7_SHA1_3DES, kIterations, nullptr, 0};
  SecretBinary encrypted;
  const int32_t status = QVPKCS7_EncryptData(&encrypted.b, &der.b, password, 0, &params);
  if (status != QV_PKI_OK) return status;
  return pkcs7::encodeContentInfo(out, QV_PKCS7_ENCRYPTED_DATA, &encrypted.b);
}

int32_t setMacData(PFX_t* pfx, const QVBinary& authenticatedSafe, const QVBinary& password) {
  // Hung on pfx at once, so that each early return below leaves it to be freed together with pfx.
  pfx->macData = static_cast<MacData_t*>(calloc(1, sizeof(MacData_t)));
  if (pfx->macData == nullptr) return QV_PKI_MEMORY;
  MacData_t& macData = *pfx->macData;
  uint8_t salt[kSaltLength];
  int32_t status = QVRandom_Generate(salt, sizeof salt);
  if (status != 0) return status;
  uint8_t mac[kMacLength];
  const QVBinary saltBinary{salt, kSaltLength};
  status = computeMac(mac, authenticatedSafe, saltBinary, kIterations, password);
  if (status != QV_PKI_OK) return status;
  // The count is written out because a missing iterations field means 1, which is also how
  // readIterations takes it. Leaving out 2048 would make a reader derive a different key and
  // reject the MAC.
  macData.iterations = static_cast<INTEGER_t*>(calloc(1, sizeof(INTEGER_t)));
  if (macData.iterations == nullptr || asn_long2INTEGER(macData.iterations, kIterations) != 0 ||
      OCTET_STRING_fromBuf(&macData.macSalt, reinterpret_cast<const char*>(salt), kSaltLength) != 0 ||
      OCTET_STRING_fromBuf(&macData.mac.digest, reinterpret_cast<const char*>(mac), kMacLength) != 0) {
    return QV_PKI_MEMORY;
  }
  status = QVAsn_SetAlgorithmId(&macData.mac.digestAlgorithm, QV_ASN_PARAMETERS_NULL, QV_OID_SHA1);
  return status == QV_ASN_OK ? QV_PKI_OK : QV_PKI_CODER;
}

int32_t encodePfx(QVBinary* out, const QVPkcs12BagList& list, const QVBinary* password, int32_t strict) {
  AsnPtr<AuthenticatedSafe_t> safes = makeAsn<AuthenticatedSafe_t>(&asn_DEF_AuthenticatedSafe);
  if (safes == nullptr) return QV_PKI_MEMORY;
  // One safe per entry of list.bags, each entry being the head of a chain. A count of 0 gives an
  // empty AuthenticatedSafe that still gets its MAC.
  for (int32_t i = 0; i < list.count; ++i) {
    SecretBinary safe;
    int32_t status = encodeSafe(&safe.b, list.bags[i], password, strict);
    if (status != QV_PKI_OK) return status;
    AsnPtr<ContentInfo_t> info;
    // encodeSafe hands back DER, but the AuthenticatedSafe is assembled from structs, so the
    // ContentInfo is decoded again before it is added.
    status = decodeAsn(&info, &asn_DEF_ContentInfo, safe.b.data, safe.b.length);
    if (status != QV_PKI_OK) return status;
    if (QVAsn_SetAdd(safes.get(), info.get()) != QV_ASN_OK) return QV_PKI_MEMORY;
    info.release();
  }
  // The MAC needs the password.
  if (password == nullptr) return QV_PKI_ARGUMENT;
  // The same bytes are needed in two forms. octets, with the OCTET STRING header, becomes the
  // content of authSafe, while the MAC runs over the bare safesDer. decodePfx strips that header
  // before checkMac, so both sides hash the same bytes.
  SecretBinary safesDer, octets;
  if (QVAsn_EncodeDer(safes.get(), &asn_DEF_AuthenticatedSafe, &safesDer.b) != QV_ASN_OK) return QV_PKI_CODER;
  int32_t status = pkcs7::encodeOctetString(&octets.b, safesDer.b.data, safesDer.b.length);
  if (status != QV_PKI_OK) return status;

  AsnPtr<PFX_t> pfx = makeAsn<PFX_t>(&asn_DEF_PFX);
  if (pfx == nullptr) return QV_PKI_MEMORY;
  if (asn_long2INTEGER(&pfx->version, kPfxVersion) != 0) return QV_PKI_MEMORY;
  if (QVAsn_SetOidById(QV_OID_PKCS7_DATA, &pfx->authSafe.contentType) != QV_ASN_OK) return QV_PKI_CODER;
  pfx->authSafe.content = pkcs7::newAny(octets.b.data, octets.b.length);
  if (pfx->authSafe.content == nullptr) return QV_PKI_MEMORY;
  status = setMacData(pfx.get(), safesDer.b, *password);
  if (status != QV_PKI_OK) return status;
  return QVAsn_EncodeDer(pfx.get(), &asn_DEF_PFX, out) == QV_ASN_OK ? QV_PKI_OK : QV_PKI_CODER;
}

// ---- import ----

bool readIterations(const INTEGER_t* stored, int32_t* iterations) {
  // The ASN.1 default: a MacData without an iterations field means one round.
  long value = 1;
  if (stored != nullptr && !qvpki::integerValue(*stored, &value)) return false;
  // Refuses zero, negative counts and counts above the configured limit before any derivation
  // starts, since the work grows with a number taken from the file. The limit is loaded on each
  // call, so a change applies to the next import.
  if (value < 1 || value > qvpki::receivedIterationLimit().load()) return false;
  *iterations = int32_t(value);
  return true;
}

int32_t checkMac(const MacData_t& macData, const QVBinary& authenticatedSafe, const QVBinary& password) {
  // Algorithm, digest length and iteration count are all checked before the costly key derivation.
  // The digest length also has to be settled before the comparison below, which reads kMacLength
  // bytes from the stored digest.
  if (pkcs7::oidIdOf(macData.mac.digestAlgorithm.algorithm) != QV_OID_SHA1) return QV_PKI_UNSUPPORTED;
  // A digest of another length is no HMAC-SHA-1, and a short one would
  // check only as many bytes as it has.
  if (macData.mac.digest.size != kMacLength) return QV_PKI_PFX_MAC;
  int32_t iterations = 1;
  if (!readIterations(macData.iterations, &iterations)) return QV_PKI_UNSUPPORTED;
  uint8_t mac[kMacLength];
  const QVBinary salt{macData.macSalt.buf, macData.macSalt.size};
  const int32_t status = computeMac(mac, authenticatedSafe, salt, iterations, password);
  if (status != QV_PKI_OK) return status;
  // CRYPTO_memcmp takes the same time wherever the first difference lies. A wrong password and
  // altered content both end in QV_PKI_PFX_MAC and cannot be told apart by the caller.
  return CRYPTO_memcmp(mac, macData.mac.digest.buf, kMacLength) == 0 ? QV_PKI_OK : QV_PKI_PFX_MAC;
}

int32_t readAttributes(QVPkcs12Bag* bag, const SafeBag_t& safeBag) {
  if (safeBag.bagAttributes == nullptr) return QV_PKI_OK;
  // Points at the link to fill next, so nodes are appended in file order without walking the list.
  QVPkcs12BagAttributes** tail = &bag->attributes;
  for (int i = 0; i < safeBag.bagAttributes->list.count; ++i) {
    const Attribute_t* attribute = safeBag.bagAttributes->list.array[i];
    auto* node = static_cast<QVPkcs12BagAttributes*>(calloc(1, sizeof(QVPkcs12BagAttributes)));
    if (node == nullptr) return QV_PKI_MEMORY;
    *tail = node;
    // The node is already linked before its values are read. If a later step fails it hangs from
    // the bag, and readSafeBag clears it along with the rest.
    tail = &node->next;
    node->values = QVBinaryList_New();
    if (node->values == nullptr) return QV_PKI_MEMORY;
    QVOidId id = QV_OID_NONE;
    // Attributes of other types are kept as nodes without values.
    const int32_t status = QVAsn_GetBagAttributeValues(attribute, node->values, &id);
    // Only lack of memory stops the import here. An attribute that cannot be read for another
    // reason merely leaves a node without a localKeyId.
    if (status == QV_ASN_NO_MEMORY) return QV_PKI_MEMORY;
    // The first value alone becomes the localKeyId, and only if it has bytes; the whole value list
    // stays available in node->values.
    if (status == QV_ASN_OK && id == QV_OID_LOCAL_KEY_ID && node->values->tail != nullptr &&
        node->values->value.length > 0) {
      node->localKeyId = QVBinary_Dup(&node->values->value);
      if (node->localKeyId == nullptr) return QV_PKI_MEMORY;
    }
  }
  return QV_PKI_OK;
}

int32_t readCertBag(QVPkcs12Bag* bag) {
  AsnPtr<CertBag_t> certBag;
  int32_t status = decodeAsn(&certBag, &asn_DEF_CertBag, bag->payload->data, bag->payload->length);
  if (status != QV_PKI_OK) return status;
  // A certificate of another type is no error: the bag keeps its raw payload, and decoded stays
  // null.
  if (pkcs7::oidIdOf(certBag->certId) != QV_OID_X509_CERTIFICATE) return QV_PKI_OK;
  SecretBinary certificate;
  status = readOctetString(&certificate.b, certBag->certValue.buf, certBag->certValue.size);
  if (status != QV_PKI_OK) return status;
  bag->decoded = QVBinary_Dup(&certificate.b);
  return bag->decoded != nullptr ? QV_PKI_OK : QV_PKI_MEMORY;
}

int32_t readKeyInfo(QVPkcs12Bag* bag, const QVBinary& der) {
  auto* key = static_cast<QVPkcs8Key*>(calloc(1, sizeof(QVPkcs8Key)));
  if (key == nullptr) return QV_PKI_MEMORY;
  // Serves plain key bags and, through decryptShroudedBag, the opened shrouded ones. decoded is
  // set only after a full decode, so a bag never points at a half-read key; on failure the
  // contents are released first and the struct after them.
  const int32_t status = QVPKCS8_DecodePrivateKeyInfo(key, &der);
  if (status != QV_PKI_OK) {
    QVPKCS8_FreePrivateKeyInfo(key);
    free(key);
    return status;
  }
  bag->decoded = key;
  return QV_PKI_OK;
}

int32_t readSafeBag(QVPkcs12BagList* list, const SafeBag_t& safeBag) {
  int32_t kind = 0;
  switch (pkcs7::oidIdOf(safeBag.bagId)) {
    case QV_OID_KEY_BAG: kind = QV_PKCS12_KEY_BAG; break;
    case QV_OID_PKCS8_SHROUDED_KEY_BAG: kind = QV_PKCS12_SHROUDED_KEY_BAG; break;
    case QV_OID_CERT_BAG: kind = QV_PKCS12_CERT_BAG; break;
    // An unknown bag type keeps kind 0. The bag still enters the list with its attributes, but
    // without payload or decoded value.
    default: break;
  }
  QVPkcs12Bag* bag = static_cast<QVPkcs12Bag*>(calloc(1, sizeof(QVPkcs12Bag)));
  if (bag == nullptr) return QV_PKI_MEMORY;
  bag->kind = kind;
  int32_t status = readAttributes(bag, safeBag);
  if (status == QV_PKI_OK && kind != 0) {
    const QVBinary value{safeBag.bagValue.buf, safeBag.bagValue.size};
    bag->payload = QVBinary_Dup(&value);
    // An empty value is an encoding error, as is a copy whose length differs from the source. A
    // shrouded bag passes through with only its payload stored and is opened later by decodePfx.
    if (bag->payload == nullptr || bag->payload->length != value.length || value.length <= 0) {
      status = bag->payload == nullptr ? QV_PKI_MEMORY : QV_PKI_CODER;
    } else if (kind == QV_PKCS12_CERT_BAG) {
      status = readCertBag(bag);
    } else if (kind == QV_PKCS12_KEY_BAG) {
      status = readKeyInfo(bag, *bag->payload);
    }
  }
  // The bag is not in the list yet, so the caller's cleanup of the list could not reach it; it has
  // to be released here.
  if (status != QV_PKI_OK) {
    clearBag(bag);
    free(bag);
    return status;
  }
  return insertBag(list, bag);
}

int32_t readSafeContents(QVPkcs12BagList* list, const QVBinary& der) {
  AsnPtr<SafeContents_t> contents;
  const int32_t status = decodeAsn(&contents, &asn_DEF_SafeContents, der.data, der.length);
  // A structure that does not parse is reported as QV_PKI_AUTH_SAFE_SPLIT, whereas errors from
  // single bags below are passed on unchanged.
  if (status != QV_PKI_OK) return status == QV_PKI_MEMORY ? status : QV_PKI_AUTH_SAFE_SPLIT;
  for (int i = 0; i < contents->list.count; ++i) {
    const int32_t bagStatus = readSafeBag(list, *contents->list.array[i]);
    if (bagStatus != QV_PKI_OK) return bagStatus;
  }
  return QV_PKI_OK;
}

int32_t readSafe(QVPkcs12BagList* list, const ContentInfo_t& info, const QVBinary& password) {
  int32_t type = 0;
  QVBinary content{};
  if (pkcs7::readContentInfo(info, &type, &content) != QV_PKI_OK ||
      (type != QV_PKCS7_DATA && type != QV_PKCS7_ENCRYPTED_DATA)) {
    return QV_PKI_AUTH_SAFE_CONTENT;
  }
  // readContentInfo succeeds with empty content when the field is missing, so that case is caught
  // here.
  if (content.length <= 0) return QV_PKI_AUTH_SAFE_SPLIT;
  SecretBinary safeContents;
  if (type == QV_PKCS7_DATA) {
    const int32_t status = readOctetString(&safeContents.b, content.data, content.length);
    if (status != QV_PKI_OK) return status == QV_PKI_MEMORY ? status : QV_PKI_AUTH_SAFE_SPLIT;
  } else {
    AsnPtr<EncryptedData_t> encrypted;
    int32_t status = decodeAsn(&encrypted, &asn_DEF_EncryptedData, content.data, content.length);
    if (status != QV_PKI_OK) return status == QV_PKI_MEMORY ? status : QV_PKI_AUTH_SAFE_SPLIT;
    // QVPKCS7_DecryptData takes a pointer to a pointer, hence this local copy; encrypted remains
    // the owner.
    EncryptedData_t* cell = encrypted.get();
    status = QVPKCS7_DecryptData(&safeContents.b, &cell, &password);
    if (status != QV_PKI_OK) return status;
  }
  return readSafeContents(list, safeContents.b);
}

// The PrivateKeyInfo inside a shrouded bag's EncryptedPrivateKeyInfo; the
// encrypted payload is wiped and released once it is read.
int32_t decryptShroudedBag(QVPkcs12Bag* bag, const QVBinary& password) {
  QVPbeResult info{};
  int32_t status = QVPKCS8_DecodeEncryptedPrivateKeyInfo(&info, bag->payload);
  if (status == QV_PKI_OK) {
    SecretBinary plain;
    // Sized by the ciphertext, which is enough because removing the padding can only shorten the
    // data.
    if (QVBinary_Init(&plain.b, info.data.length) != 0) {
      status = QV_PKI_MEMORY;
    } else {
      int32_t length = info.data.length;
      status = QVPBE_Decrypt(plain.b.data, &length, &info, password.data, password.length);
      if (status == QV_PKI_OK) {
        // length now holds the decrypted size, so this view leaves out the unused tail of the
        // buffer. For 24 encrypted bytes with 3 bytes of padding it covers 21.
        const QVBinary key{plain.b.data, length};
        status = readKeyInfo(bag, key);
      }
    }
  }
  // Runs on success and on each failure, including a failed decode; info was zeroed at the start
  // for that reason.
  QVPKCS8_FreeEncryptedPrivateKeyInfo(&info);
  if (status != QV_PKI_OK) return status;
  QVBinary_Free(bag->payload);
  bag->payload = nullptr;
  return QV_PKI_OK;
}

int32_t decodePfx(QVPkcs12BagList* list, const QVBinary& der, const QVBinary& password) {
  AsnPtr<PFX_t> pfx;
  int32_t status = decodeAsn(&pfx, &asn_DEF_PFX, der.data, der.length);
  if (status != QV_PKI_OK) return status == QV_PKI_MEMORY ? status : QV_PKI_PFX_DECODE;
  int32_t type = 0;
  QVBinary content{};
  // Only password integrity is handled, where authSafe is of type data. The signedData form of
  // public-key integrity is answered with QV_PKI_UNSUPPORTED.
  if (pkcs7::readContentInfo(pfx->authSafe, &type, &content) != QV_PKI_OK || type != QV_PKCS7_DATA) {
    return QV_PKI_UNSUPPORTED;
  }
  SecretBinary safesDer;
  status = readOctetString(&safesDer.b, content.data, content.length);
  if (status != QV_PKI_OK) return status == QV_PKI_MEMORY ? status : QV_PKI_PFX_DECODE;
  if (pfx->macData != nullptr) {
    // Comes before the safes are parsed, so with a MAC present a wrong password shows up as
    // QV_PKI_PFX_MAC and not as some later decryption error.
    status = checkMac(*pfx->macData, safesDer.b, password);
    if (status != QV_PKI_OK) return status;
  }
  AsnPtr<AuthenticatedSafe_t> safes;
  status = decodeAsn(&safes, &asn_DEF_AuthenticatedSafe, safesDer.b.data, safesDer.b.length);
  if (status != QV_PKI_OK) return status == QV_PKI_MEMORY ? status : QV_PKI_AUTH_SAFE_SPLIT;
  for (int i = 0; i < safes->list.count; ++i) {
    status = readSafe(list, *safes->list.array[i], password);
    if (status != QV_PKI_OK) return status;
  }
  // A second pass over the finished list, chain by chain. Heads sit in the bags array itself,
  // while further bags are reached through next.
  for (int32_t i = 0; i < list->count; ++i) {
    for (QVPkcs12Bag* bag = &list->bags[i]; bag != nullptr; bag = bag->next) {
      if (bag->kind != QV_PKCS12_SHROUDED_KEY_BAG) continue;
      status = decryptShroudedBag(bag, password);
      if (status != QV_PKI_OK) return status;
    }
  }
  return QV_PKI_OK;
}

}  // namespace
}  // namespace lumora::pkcs12

using namespace lumora::pkcs12;

extern "C" {

int32_t QVPKCS12_Export(QVBinary* out, const QVPkcs12BagList* list, const QVBinary* password, int32_t strict) {
  try {
    if (out == nullptr || list == nullptr || list->count < 0 || (list->count > 0 && list->bags == nullptr)) {
      return QV_PKI_ARGUMENT;
    }
    // Cleared after the argument check, so a call refused there leaves earlier content of out in
    // place, while a failure before the final encoding leaves out empty.
    QVBinary_Clear(out);
    return encodePfx(out, *list, password, strict);
  } catch (...) {
    return QV_PKI_MEMORY;
  }
}

// The first failure is returned, and the list is then left empty.
int32_t QVPKCS12_Import(QVPkcs12BagList* list, const QVBinary* pfxDer, const QVBinary* password) {
  try {
    // The list is overwritten, not freed, on the next line. Bags it still owns would be lost, so
    // callers must pass one that is new or already released.
    if (list == nullptr) return QV_PKI_ARGUMENT;
    *list = QVPkcs12BagList{};
    if (pfxDer == nullptr || pfxDer->data == nullptr || pfxDer->length <= 0) return QV_PKI_PFX_DECODE;
    // A null password is refused even for a PFX that needs none; an empty password is a QVBinary
    // of length 0.
    if (password == nullptr) return QV_PKI_ARGUMENT;
    const int32_t status = decodePfx(list, *pfxDer, *password);
    if (status != QV_PKI_OK) QVPKCS12_FreeBags(list);
    return status;
  } catch (...) {
    QVPKCS12_FreeBags(list);
    return QV_PKI_MEMORY;
  }
}

}  // extern "C"
