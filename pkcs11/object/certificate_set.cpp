/*
 * Turns what the token stores at one certificate index into PKCS#11 objects: the certificate, its
 * public and private key objects, and a data object holding the R value. CertificateSet::load
 * drives the work: it fetches the certificate's DER from the control library, decodes it, derives
 * both keys from the RSA key inside and reads R when the user is logged in. Each member's toObject
 * then builds a fresh attribute list from the stored fields. The DER bytes are the shared source,
 * decoded anew for each question, so no decoder state outlives a call. The certificate's length
 * has to be known before its load.
 */
#include "certificate_set.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "base/strings.h"
#include "crypto/rsa/rsa_keys.h"
#include "log/log_facade.h"
#include "module/module_state.h"
#include "service/x509/certificate.h"
#include "service/x509/field_text.h"
#include "token/ck_error.h"
#include "token/result_table.h"

namespace qeln::object {

namespace {

constexpr size_t kKeyIdTextSize = 1024;
// Counted in bytes, not bits: this is buffer room, well above the 256 bytes of a 2048-bit modulus.
constexpr size_t kMaxModulusLength = 2048;
// Also the fixed width of the exponent in the token's public key blob.
constexpr size_t kMaxExponentLength = 4;
constexpr CK_ULONG kRsaKeyKind = 1;  // the certificate API's kind of an RSA key
constexpr char kApplication[] = "Accredited PKI Application";

// A certificate decoded for one question, released when it goes.
class DecodedCertificate {
 public:
  // Empty input never reaches the decoder and simply leaves ok() false. The const_cast is there
  // because QVBinary holds a non-const pointer.
  explicit DecodedCertificate(const base::ByteArray& der) {
    const QVBinary bytes{const_cast<uint8_t*>(der.data()), der.length()};
    ok_ = der.length() > 0 && QVX509_DecodeCertificate(&cell_, &bytes) == QV_X509_OK;
  }
  // Tests the cell rather than ok_, so whatever a failed decode left in the cell is released too.
  ~DecodedCertificate() {
    if (cell_ != nullptr) QVX509_FreeCertificate(&cell_);
  }
  // A copy would hold the same cell, and both destructors would free it.
  DecodedCertificate(const DecodedCertificate&) = delete;
  DecodedCertificate& operator=(const DecodedCertificate&) = delete;

  bool ok() const { return ok_; }
  // The pointer leads into this object, so it must not be kept beyond the object's life.
  QVCertificate* const* cell() const { return &cell_; }

  // The field's text, empty when it has none or it does not fit.
  std::string text(int32_t field) const {
    std::array<char, kKeyIdTextSize> buffer{};
    // An undecoded certificate, a missing field and a text too long for the buffer all give the
    // same empty string; callers cannot tell them apart.
    if (!ok_ || QVX509_GetFieldText(&cell_, buffer.data(), static_cast<int32_t>(buffer.size()), field, 0) != 0)
      return {};
    return buffer.data();
  }
  // The field's DER into `out`; false when it has none.
  bool der(int32_t field, base::ByteArray& out) const {
    QVBinary bytes{nullptr, 0};
    // The length is signed, so a negative one is refused before the cast to size_t, which would
    // turn -1 into a huge count.
    const bool found = ok_ && QVX509_GetFieldDer(&cell_, &bytes, field) == QV_X509_OK && bytes.length >= 0;
    if (found) out.assign(bytes.data, static_cast<size_t>(bytes.length));
    // Runs whether or not the field was found, and after the copy into out, since it clears the
    // bytes that were copied from.
    QVBinary_SecureClear(&bytes);
    return found;
  }

 private:
  QVCertificate* cell_ = nullptr;
  bool ok_ = false;
};

// Frees the decoded key at the end of the scope, also when fail throws halfway through reading it.
// The key starts zeroed, so the destructor has a defined value even before a decode.
class RsaPublicKey {
 public:
  ~RsaPublicKey() { QVRsa_FreePublicKey(&key); }
  QVRsaPublicKey key{};
};


void setBytes(AttrList& list, CK_ATTRIBUTE_TYPE type, const base::ByteArray& bytes) {
  Object::setAttr(list, type, static_cast<CK_ULONG>(bytes.length()), bytes.data());
}
// A big integer as PKCS#11 has it: big-endian, no leading zero bytes (the
// token's key record carries the exponent in four bytes).
void setBigInteger(AttrList& list, CK_ATTRIBUTE_TYPE type, const base::ByteArray& bytes) {
  const uint8_t* p = bytes.data();
  size_t n = static_cast<size_t>(bytes.length());
  // The exponent 00 01 00 01 becomes 01 00 01, three bytes. The test n > 1 keeps the last byte, so
  // a value of zero stays as a single 00; an empty array stays empty.
  while (n > 1 && *p == 0) {
    ++p;
    --n;
  }
  Object::setAttr(list, type, static_cast<CK_ULONG>(n), p);
}
// The label is one zero byte, not a value of length 0.
void setEmptyLabel(AttrList& list) {
  const uint8_t zero = 0;
  Object::setAttr(list, CKA_LABEL, 1, &zero);
}
void setKeyHeader(AttrList& list) {
  Object::setULong(list, CKA_KEY_TYPE, CKK_RSA);
}
void setKeyOrigin(AttrList& list, bool generatedOnToken) {
  Object::setBool(list, CKA_LOCAL, generatedOnToken);
  // PKCS#11 wants CK_UNAVAILABLE_INFORMATION as the mechanism when CKA_LOCAL is false, so the two
  // attributes are set together from one flag.
  Object::setULong(list, CKA_KEY_GEN_MECHANISM,
                   generatedOnToken ? CKM_RSA_PKCS_KEY_PAIR_GEN : CK_UNAVAILABLE_INFORMATION);
}
// The key identifier's bytes from its hex text (at most 256; none when the
// text is empty or does not read).
void keyIdBytes(const std::string& hex, base::ByteArray& id) {
  std::array<uint8_t, kMaxKeyIdLength> bytes{};
  // Goes in as the buffer's capacity and comes back as the number of bytes read: 40 hex digits
  // give 20. Any failure sets it to 0, so a partly read identifier is never passed on.
  size_t count = bytes.size();
  if (hex.empty() || QVStr_HexToBin(bytes.data(), &count, hex.c_str()) != 0) count = 0;
  id.assign(bytes.data(), count);
}

int32_t kindOf(const DecodedCertificate& certificate) {
  // Only the digitalSignature usage makes a signing certificate. Everything else counts as
  // encryption, including a certificate with no key usage or one that did not decode, since text()
  // is empty for both.
  return certificate.text(QV_X509_FIELD_KEY_USAGE).find("digitalSignature") != std::string::npos ? kSigningCert
                                                                                                 : kEncryptionCert;
}

bool lengthSupported(int32_t length) {
  // The sign is tested first, because a negative length cast to size_t would look enormous rather
  // than invalid.
  return length > 0 && static_cast<size_t>(length) <= kMaxCertificateLength;
}

// The modulus and public exponent of the certificate's RSA key.
void readRsaKey(const base::ByteArray& der, base::ByteArray& modulus, base::ByteArray& exponent) {
  DecodedCertificate certificate(der);
  int32_t kind = 0;
  // Because these bytes belong to the certificate, certificate must stay alive until
  // QVRsa_DecodePublicKey below has read them.
  QVBinary bits{nullptr, 0};  // shared with the certificate
  if (!certificate.ok() || QVX509_GetPublicKey(&kind, nullptr, &bits, nullptr, certificate.cell()) != QV_X509_OK ||
      static_cast<CK_ULONG>(kind) != kRsaKeyKind)
    fail(CKR_FUNCTION_FAILED);
  RsaPublicKey key;
  std::array<uint8_t, kMaxModulusLength> n{};
  std::array<uint8_t, kMaxExponentLength> e{};
  // Both lengths go in as capacity and are used afterwards as the actual sizes, so they must be
  // set again before any further call.
  int32_t nLength = static_cast<int32_t>(n.size());
  int32_t eLength = static_cast<int32_t>(e.size());
  // Component 1 is read as the modulus and component 2 as the public exponent. The && order of
  // success matters: the components are asked for only once the key has decoded.
  if (QVRsa_DecodePublicKey(&key.key, bits.data, bits.length) != 0 ||
      QVRsa_GetPublicKeyComponent(n.data(), &nLength, &key.key, 1) != 0 ||
      QVRsa_GetPublicKeyComponent(e.data(), &eLength, &key.key, 2) != 0)
    fail(CKR_FUNCTION_FAILED);
  modulus.assign(n.data(), static_cast<size_t>(nLength));
  exponent.assign(e.data(), static_cast<size_t>(eLength));
}

}  // namespace

std::string hexText(const base::ByteArray& bytes) {
  // Room for two digits per byte and the terminating zero, which the resize below drops: 3 bytes
  // need 7 characters and yield a text of 6.
  std::string text(2 * static_cast<size_t>(bytes.length()) + 1, '\0');
  if (QVStr_BinToHex(text.data(), text.size(), bytes.data(), static_cast<size_t>(bytes.length())) != 0) return {};
  text.resize(text.size() - 1);
  return text;
}

// ---- Certificate

Certificate::Certificate(const uint8_t* bytes, size_t n) : length(static_cast<int32_t>(n)) {
  der.assign(bytes, n);
  readDer();
}

void Certificate::load(int32_t tokenID, int32_t index) {
  static const char* kName = "qeln::object::Certificate::load";
  base::logDebug("%s start.", kName);
  base::logDebug("%s tokenID: %d, index: %d", kName, tokenID, index);
  // length was fixed before this call and is judged first, because S_GetCertificate is given no
  // capacity and does not report a size. The same length later decides how much of the buffer is
  // kept.
  if (!lengthSupported(length)) {
    base::logDebug("(%s) certificate length %d is not supported.", kName, length);
    fail(CKR_FUNCTION_FAILED);
  }
  std::array<uint8_t, kMaxCertificateLength> buffer{};
  // call() lets go of the model lock while the library works, so other threads may change the
  // object model before this returns.
  const int32_t r = module::controlApi().call<module::S_GetCertificate_t>(module::kGetCertificate)(tokenID, index,
                                                                                                   buffer.data());
  if (r != 0) {
    base::logDebug("%s S_GetCertificate error: [%04x]", kName, static_cast<unsigned>(r));
    fail(token::toCkRv(r));
  }
  der.assign(buffer.data(), static_cast<size_t>(length));
  readDer();
  base::logDebug("%s end.", kName);
}

void Certificate::readDer() {
  DecodedCertificate certificate(der);
  // A failed decode is recorded, not thrown: CertificateSet::load asks decoded() and leaves the
  // index out. certKind is set in either case and falls to encryption when nothing decoded.
  decoded_ = certificate.ok();
  certKind = kindOf(certificate);
  if (decoded_) getSubject();
}

void Certificate::getSubject() {
  static const char* kName = "qeln::object::Certificate::getSubject";
  DecodedCertificate certificate(der);
  // Cleared on failure so that a subject from an earlier load does not remain.
  if (!certificate.der(QV_X509_FIELD_SUBJECT, subject)) subject.clear();
  base::logDebug("(%s) subject: [%s](%d).", kName, hexText(subject).c_str(), subject.length());
}

std::string Certificate::getKeyIdText() const {
  std::string text = DecodedCertificate(der).text(QV_X509_FIELD_SUBJECT_KEY_ID);
  // Lower case gives one spelling for the label and the stored text. The lambda takes unsigned
  // char because tolower is undefined for negative values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

void Certificate::getKeyId(base::ByteArray& id) const { keyIdBytes(getKeyIdText(), id); }

std::string Certificate::getRandomLabel() const {
  std::string label;
  try {
    label = kRLabelPrefix;
    // If reading the identifier throws, the prefix already stored is still returned; a certificate
    // without an identifier also gives the bare prefix.
    label += getKeyIdText();
  } catch (...) {
    base::logDebug("(%s) exception", "qeln::object::Certificate::getRandomLabel");
  }
  return label;
}

// A key member filled from the certificate's RSA key.
template <typename Key>
std::unique_ptr<Key> keyOf(const Certificate& certificate, const char* name) {
  base::logDebug("%s start.", name);
  auto key = std::make_unique<Key>();
  // Throws a CK_RV when the certificate holds no readable RSA key; the half-filled key is then
  // freed by its unique_ptr.
  readRsaKey(certificate.der, key->modulus, key->exponent);
  key->certKind = certificate.certKind;
  key->subject = certificate.subject;
  // The certificate does not tell where its key came from; this setting makes toObject report
  // CKA_LOCAL as true with the RSA key pair generation mechanism.
  key->generatedOnToken = true;
  base::logDebug("%s end.", name);
  return key;
}

std::unique_ptr<PublicKey> Certificate::getPublicKey() const {
  auto key = keyOf<PublicKey>(*this, "qeln::object::Certificate::getPublicKey");
  // Taken from the byte count: a modulus of 256 bytes gives 2048 bits.
  key->modulusBits = 8 * key->modulus.length();
  return key;
}

std::unique_ptr<PrivateKey> Certificate::getPrivateKey() const {
  return keyOf<PrivateKey>(*this, "qeln::object::Certificate::getPrivateKey");
}

std::unique_ptr<AttrList> Certificate::toObject() {
  static const char* kName = "qeln::object::Certificate::toObject";
  DecodedCertificate certificate(der);
  auto list = std::make_unique<AttrList>();
  AttrList& l = *list;
  Object::setULong(l, CKA_CLASS, CKO_CERTIFICATE);
  Object::setBool(l, CKA_PRIVATE, false);
  Object::setBool(l, CKA_MODIFIABLE, true);
  Object::setBool(l, CKA_TOKEN, true);
  setEmptyLabel(l);
  Object::setULong(l, CKA_CERTIFICATE_TYPE, CKC_X_509);
  Object::setBool(l, CKA_TRUSTED, true);
  // One scratch array serves all four fields. It is cleared whenever a field is missing, or the
  // previous field's bytes would be listed under the wrong attribute; a missing field thus becomes
  // an empty value.
  base::ByteArray name;
  keyIdBytes(certificate.text(QV_X509_FIELD_SUBJECT_KEY_ID), name);
  setBytes(l, CKA_ID, name);
  if (!certificate.der(QV_X509_FIELD_SUBJECT, name)) name.clear();
  setBytes(l, CKA_SUBJECT, name);
  if (!certificate.der(QV_X509_FIELD_ISSUER, name)) name.clear();
  setBytes(l, CKA_ISSUER, name);
  if (!certificate.der(QV_X509_FIELD_SERIAL_NUMBER, name)) name.clear();
  setBytes(l, CKA_SERIAL_NUMBER, name);  // the DER INTEGER, tag and length included
  setBytes(l, CKA_VALUE, der);
  // Worked out again from the DER just decoded, so the usage flags below agree with CKA_VALUE.
  // Exactly one of CKA_VERIFY and CKA_WRAP is true.
  certKind = kindOf(certificate);
  const bool signing = certKind == kSigningCert;
  Object::setBool(l, CKA_VERIFY, signing);
  Object::setBool(l, CKA_WRAP, !signing);
  base::logDebug(signing ? "%s 인증서 종류 : 서명용 인증서" : "%s 인증서 종류 : 암호화용 인증서", kName);
  return list;
}

// ---- PublicKey

bool PublicKey::parsePublicKeyBlob(const uint8_t* blob) {
  // The layout is a 1, a size byte, the modulus and a four-byte exponent: 2 + 128 + 4 = 134 bytes
  // for 0x20, 2 + 256 + 4 = 262 for 0x40. No length is passed, so the caller must supply that
  // many. On false the members are unchanged.
  if (blob == nullptr || blob[0] != 1 || (blob[1] != 0x20 && blob[1] != 0x40)) return false;
  const size_t modulusLength = blob[1] == 0x40 ? 256 : 128;
  modulusBits = static_cast<int32_t>(8 * modulusLength);
  modulus.assign(blob + 2, modulusLength);
  exponent.assign(blob + 2 + modulusLength, kMaxExponentLength);
  return true;
}

std::unique_ptr<AttrList> PublicKey::toObject() {
  auto list = std::make_unique<AttrList>();
  AttrList& l = *list;
  Object::setULong(l, CKA_CLASS, CKO_PUBLIC_KEY);
  Object::setBool(l, CKA_TOKEN, true);
  Object::setBool(l, CKA_PRIVATE, false);
  Object::setBool(l, CKA_MODIFIABLE, true);
  setEmptyLabel(l);
  setKeyHeader(l);
  // No validity period is known: an empty CK_DATE.
  Object::setAttr(l, CKA_START_DATE, 0, nullptr);
  Object::setAttr(l, CKA_END_DATE, 0, nullptr);
  Object::setBool(l, CKA_DERIVE, false);
  setKeyOrigin(l, generatedOnToken);
  setBytes(l, CKA_SUBJECT, subject);
  // The certificate's kind splits the key's uses: an encryption key may encrypt and wrap, a
  // signing key may verify, and neither may do both.
  const bool encryption = certKind == kEncryptionCert;
  Object::setBool(l, CKA_VERIFY, !encryption);
  Object::setBool(l, CKA_VERIFY_RECOVER, !encryption);
  Object::setBool(l, CKA_ENCRYPT, encryption);
  Object::setBool(l, CKA_WRAP, encryption);
  Object::setBool(l, CKA_TRUSTED, true);
  // modulusBits is stored apart from the modulus, so whoever fills the key must set both, as
  // getPublicKey and parsePublicKeyBlob do.
  Object::setULong(l, CKA_MODULUS_BITS, static_cast<CK_ULONG>(modulusBits));
  setBigInteger(l, CKA_MODULUS, modulus);
  setBigInteger(l, CKA_PUBLIC_EXPONENT, exponent);
  return list;
}

// ---- PrivateKey

std::unique_ptr<AttrList> PrivateKey::toObject() {
  auto list = std::make_unique<AttrList>();
  AttrList& l = *list;
  Object::setULong(l, CKA_CLASS, CKO_PRIVATE_KEY);
  Object::setBool(l, CKA_TOKEN, true);
  Object::setBool(l, CKA_PRIVATE, true);
  Object::setBool(l, CKA_MODIFIABLE, false);
  setEmptyLabel(l);
  setKeyHeader(l);
  Object::setBool(l, CKA_DERIVE, false);
  setKeyOrigin(l, generatedOnToken);
  setBytes(l, CKA_SUBJECT, subject);
  Object::setBool(l, CKA_SENSITIVE, true);
  Object::setBool(l, CKA_SECONDARY_AUTH, false);
  Object::setULong(l, CKA_AUTH_PIN_FLAGS, 0);  // a CK_FLAGS
  // Mirrors the public key's split: a signing key signs where its partner verifies, an encryption
  // key decrypts and unwraps.
  const bool encryption = certKind == kEncryptionCert;
  Object::setBool(l, CKA_SIGN, !encryption);
  Object::setBool(l, CKA_SIGN_RECOVER, !encryption);
  Object::setBool(l, CKA_DECRYPT, encryption);
  Object::setBool(l, CKA_UNWRAP, encryption);
  Object::setBool(l, CKA_SENSITIVE, true);
  Object::setBool(l, CKA_EXTRACTABLE, false);
  Object::setBool(l, CKA_ALWAYS_SENSITIVE, true);
  Object::setBool(l, CKA_NEVER_EXTRACTABLE, true);
  // The two public numbers are given in full, so a host can match this key with its certificate
  // and public key.
  setBigInteger(l, CKA_MODULUS, modulus);
  setBigInteger(l, CKA_PUBLIC_EXPONENT, exponent);
  // The secret parts are listed with no value. A length of CK_UNAVAILABLE_INFORMATION is how
  // PKCS#11 marks an attribute that cannot be revealed.
  for (CK_ATTRIBUTE_TYPE secret : {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2,
                                   CKA_COEFFICIENT})
    Object::setAttr(l, secret, CK_UNAVAILABLE_INFORMATION, nullptr);
  return list;
}

// ---- Data

void Data::load(int32_t tokenID, int32_t index) {
  static const char* kName = "qeln::object::Data::load";
  base::logDebug("%s start.", kName);
  // R has a fixed length, so the buffer is sized before the call and all of it is taken over; the
  // library reports no size.
  plat::SecureBytes r(kRValueLength, 0);
  const int32_t result =
      module::controlApi().call<module::S_GetCertificateR_t>(module::kGetCertificateR)(tokenID, index, r.data());
  if (result != 0) {
    base::logDebug("(%s) Could not get R: [%d]. tokenID: [%d], index: [%d]", kName, result, tokenID, index);
    fail(token::toCkRv(result));
  }
  value.assign(r.data(), r.size());
  base::logDebug("%s end.", kName);
}

std::unique_ptr<AttrList> Data::toObject() {
  auto list = std::make_unique<AttrList>();
  AttrList& l = *list;
  Object::setULong(l, CKA_CLASS, CKO_DATA);
  Object::setBool(l, CKA_TOKEN, true);
  Object::setBool(l, CKA_PRIVATE, true);
  Object::setBool(l, CKA_MODIFIABLE, true);
  Object::setAttr(l, CKA_LABEL, label.size(), label.data());
  // The array's terminating zero is left out: 27 bytes in the program, 26 in the attribute.
  Object::setAttr(l, CKA_APPLICATION, sizeof kApplication - 1, kApplication);
  setBytes(l, CKA_VALUE, value);
  return list;
}

// ---- CertificateSet

void CertificateSet::clearMembers() {
  certificate.reset();
  publicKey.reset();
  privateKey.reset();
  data.reset();
  skiText.clear();
}

// False means this index cannot be used and has been left out, with the members empty. A failure
// reported by the token leaves by exception instead.
bool CertificateSet::load(bool loggedIn) {
  static const char* kName = "qeln::object::CertificateSet::load";
  base::logDebug("%s start.", kName);
  clearMembers();
  // Certificate::load would throw for such a length; testing it here turns that into a plain
  // false.
  if (!lengthSupported(length)) {
    base::logDebug("(%s) index %d: certificate length %d is not supported; the index is left out.", kName, index,
                   length);
    return false;
  }
  certificate = std::make_unique<Certificate>(length);
  certificate->load(tokenID, index);
  if (!certificate->decoded()) {
    base::logDebug("(%s) index %d: the certificate does not decode; the index is left out.", kName, index);
    clearMembers();
    return false;
  }
  skiText = certificate->getKeyIdText();
  try {
    publicKey = certificate->getPublicKey();
    // The private key object needs a login even though it is built from public numbers alone.
    if (loggedIn) privateKey = certificate->getPrivateKey();
  } catch (CK_RV) {
    base::logDebug("(%s) index %d: the certificate's key cannot be read; the index is left out.", kName, index);
    clearMembers();
    return false;
  }
  auto r = std::make_unique<Data>();
  // Without a login the data object still exists and has its label, but its value is empty. It
  // reaches data only after the load has succeeded, so a throw leaves data null.
  if (loggedIn) r->load(tokenID, index);
  r->label = certificate->getRandomLabel();
  data = std::move(r);
  base::logDebug("%s end.", kName);
  return true;
}

// Uses the text kept by load, so no decode is needed; before a successful load the identifier is
// empty.
void CertificateSet::getKeyId(base::ByteArray& id) const { keyIdBytes(skiText, id); }

}  // namespace qeln::object
