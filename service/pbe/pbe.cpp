// Password-based encryption: the KISA SEED schemes (1, 2), PBES2 with PBKDF2
// (3) and the PKCS#12 schemes (4-9).
#include "service/pbe/pbe.h"

#include <cstring>

#include "OCTET_STRING.h"
#include "PBEParameter.h"
#include "PBES2-params.h"
#include "PBKDF2-params.h"
#include "crypto/cipher/cipher_engine.h"
#include "crypto/hash.h"
#include "crypto/module_state.h"
#include "crypto/random.h"
#include "platform/settings.h"
#include "service/pbe/pbe_internal.h"
#include "service/pki/pki_support.h"

namespace {

constexpr int32_t kSaltLength = 8;
// The length of a SHA-1 digest, the most PBKDF1 can give with that hash: 16 bytes for the key and
// 4 from which type 2 makes its IV.
constexpr int32_t kKisaDerivedLength = 20;
constexpr int32_t kPbes2IvLength = 16;

// The cast is needed because QVBinary holds a non-const pointer. A view owns nothing: it is only
// for reading, must not be cleared and must not outlive the bytes.
QVBinary view(const uint8_t* bytes, int32_t length) { return QVBinary{const_cast<uint8_t*>(bytes), length}; }
QVBinary view(const plat::SecureBytes& bytes) { return view(bytes.data(), int32_t(bytes.size())); }

}  // namespace

namespace qvpbe {
namespace {

// Each row gives type, OID, cipher, key length in bytes and effective key bits. PBES2 has cipher 0
// because the caller or the received parameters choose it. Both look-ups below search this table,
// so a new scheme needs a row here to be found by type or by OID.
constexpr Scheme kSchemes[] = {
    {QV_PBE_KISA_SEED_FIXED_IV, QV_OID_KISA_1_4, QVCIPHER_SEED, 16, 0},
    {QV_PBE_KISA_SEED, QV_OID_KISA_1_15, QVCIPHER_SEED, 16, 0},
    {QV_PBE_PBES2, QV_OID_PBES2, 0, 16, 0},
    {QV_PBE_SHA1_RC4_128, QV_OID_PBE_SHA1_RC4_128, QVCIPHER_RC4, 16, 128},
    {QV_PBE_SHA1_RC4_40, QV_OID_PBE_SHA1_RC4_40, QVCIPHER_RC4, 5, 40},
    {QV_PBE_SHA1_3DES, QV_OID_PBE_SHA1_3DES_CBC, QVCIPHER_TRIPLE_DES, 24, 0},
    {QV_PBE_SHA1_2DES, QV_OID_PBE_SHA1_2DES_CBC, QVCIPHER_TRIPLE_DES, 16, 0},
    {QV_PBE_SHA1_RC2_128, QV_OID_PBE_SHA1_RC2_128_CBC, QVCIPHER_RC2, 16, 128},
    {QV_PBE_SHA1_RC2_40, QV_OID_PBE_SHA1_RC2_40_CBC, QVCIPHER_RC2, 5, 40},
};

// Shared by both directions, so that encryption and decryption cannot drift apart in mode or
// padding. The effective bits matter to RC2, whose strength is set apart from its key length.
QVCipherParams cbcParams(int32_t effectiveBits, const plat::SecureBytes& iv) {
  QVCipherParams params{};
  params.keySetupArgument = effectiveBits;
  params.mode = QVMODE_CBC;
  params.padding = QVPAD_PKCS7;
  // ivLength follows what was really copied: an 8-byte IV gives 8, and one longer than the field
  // is cut to its size.
  const size_t n = iv.size() < sizeof params.iv ? iv.size() : sizeof params.iv;
  std::memcpy(params.iv, iv.data(), n);
  params.ivLength = int32_t(n);
  return params;
}

}  // namespace

const Scheme* schemeOfType(int32_t type) {
  for (const Scheme& s : kSchemes)
    if (s.type == type) return &s;
  return nullptr;
}

// The 0 for an unknown OID cannot be mistaken for a scheme, as the types run from 1 to 9.
int32_t typeOfOid(QVOidId id) {
  for (const Scheme& s : kSchemes)
    if (s.oid == id) return s.type;
  return 0;
}

// Derives key and IV in two runs over the same salt, password and count. Only the PKCS#12 purpose
// number differs, 1 for the key and 2 for the IV, and it keeps the two outputs unrelated. The 3DES
// scheme, for example, takes 24 bytes with purpose 1 and 8 with purpose 2.
int32_t pkcs12KeyAndIv(const Scheme& scheme, const plat::SecureBytes& salt, int32_t iterations, const uint8_t* password,
                       int32_t passwordLength, plat::SecureBytes& key, plat::SecureBytes& iv) {
  const QVBinary saltView = view(salt);
  const QVBinary passwordView = view(password, passwordLength);
  key.assign(size_t(scheme.keyLength), 0);
  // DES and RC2 both have 8-byte blocks, so every PKCS#12 scheme gets an IV of this size.
  iv.assign(8, 0);
  int32_t status =
      QVPKCS12_DeriveKey(&saltView, scheme.keyLength, key.data(), 1, iterations, &passwordView, QV_HASH_SHA1);
  if (status == 0) status = QVPKCS12_DeriveKey(&saltView, 8, iv.data(), 2, iterations, &passwordView, QV_HASH_SHA1);
  return status;
}

int32_t encryptCbc(int32_t cipher, int32_t effectiveBits, const plat::SecureBytes& key, const plat::SecureBytes& iv,
                   const uint8_t* data, int32_t dataLength, std::vector<uint8_t>& out) {
  // Room for the data and a whole block of padding, from the data's length.
  if (dataLength < 0 || dataLength > INT32_MAX - 32) return QV_PKI_ARGUMENT;
  out.assign(size_t(dataLength) + 32, 0);
  static const uint8_t kNothing = 0;  // the engine wants an input even for no bytes
  const QVCipherParams params = cbcParams(effectiveBits, iv);
  int32_t written = 0;
  const int32_t status = QVCipher_Encrypt(out.data(), &written, dataLength > 0 ? data : &kNothing, dataLength,
                                          key.data(), int32_t(key.size()), cipher, &params);
  out.resize(status == 0 ? size_t(written) : 0);
  return status;
}

int32_t decryptCbc(int32_t cipher, int32_t effectiveBits, const plat::SecureBytes& key, const plat::SecureBytes& iv,
                   const uint8_t* data, int32_t dataLength, plat::SecureBytes& plain) {
  if (data == nullptr || dataLength <= 0) return QV_PKI_ARGUMENT;
  plain.assign(size_t(dataLength), 0);
  const QVCipherParams params = cbcParams(effectiveBits, iv);
  int32_t written = 0;
  const int32_t status =
      QVCipher_Decrypt(plain.data(), &written, data, dataLength, key.data(), int32_t(key.size()), cipher, &params);
  plain.resize(status == 0 ? size_t(written) : 0);
  return status;
}

// Writes the salt and count that decodePbeParameter reads back. With no salt bytes the OCTET
// STRING stays empty, and the salt pointer may then be null.
int32_t encodePbeParameter(const uint8_t* salt, int32_t saltLength, int32_t iterations, QVBinary* out) {
  qvpki::AsnLocal<PBEParameter_t> parameter(&asn_DEF_PBEParameter);
  if (saltLength > 0 && QVAsn_SetOctetStringBytes(salt, &parameter.value.salt, saltLength) != QV_ASN_OK)
    return QV_PKI_MEMORY;
  if (asn_long2INTEGER(&parameter.value.iterationCount, iterations) != 0) return QV_PKI_MEMORY;
  return parameter.encode(out);
}

int32_t decodePbeParameter(const QVBinary* der, plat::SecureBytes& salt, int32_t* iterations) {
  qvpki::AsnHeap<PBEParameter_t> parameter(&asn_DEF_PBEParameter);
  if (int32_t status = parameter.decode(der)) return status;
  // The count comes from outside, so it is checked before any key derivation could run with it.
  if (int32_t status = qvpki::receivedIterations(parameter.value->iterationCount, iterations)) return status;
  const OCTET_STRING_t& s = parameter.value->salt;
  // A null buffer or a size of 0 gives an empty range and so an empty salt, not an error.
  salt.assign(s.buf, s.buf + (s.buf != nullptr && s.size > 0 ? s.size : 0));
  return QV_PKI_OK;
}

}  // namespace qvpbe

namespace {

using plat::SecureBytes;
using qvpbe::Scheme;

// What one encryption or decryption runs with.
struct Setup {
  // Set before the key is derived, because kisaKeyAndIv chooses its IV by it.
  int32_t type = 0;
  int32_t cipher = 0;
  // Stays 0 for the ciphers whose strength follows from the key length alone.
  int32_t effectiveBits = 0;
  int32_t iterations = 0;
  // Filled first, at random when encrypting and from the parameters when decrypting, since key and
  // IV derivation read it from here.
  SecureBytes salt;
  SecureBytes key;
  SecureBytes iv;
};

bool hasBytes(const QVBinary* b) { return b != nullptr && b->data != nullptr && b->length > 0; }

// A password argument: no bytes is an empty password.
bool validPassword(const uint8_t* password, int32_t length) {
  // A null pointer with length 0 passes, while a null pointer with length 5 or a negative length
  // does not.
  return length == 0 || (length > 0 && password != nullptr);
}

// A failed look-up and an unknown OID both give QV_OID_NONE, so callers need just one comparison
// to refuse either.
QVOidId idOf(const OBJECT_IDENTIFIER_t& oid) {
  QVOidId id = QV_OID_NONE;
  return QVAsn_GetOidId(&id, &oid) == QV_ASN_OK ? id : QV_OID_NONE;
}

// Types 1 and 2: 20 bytes of PBKDF1-SHA-1; the key is the first 16, the IV
// the fixed one of the scheme (type 1, a setting) or the first 16 bytes of
// SHA-1 over derived bytes 16..19 (type 2).
int32_t kisaKeyAndIv(const uint8_t* password, int32_t passwordLength, Setup& s) {
  const QVBinary passwordView = view(password, passwordLength);
  const QVBinary saltView = view(s.salt);
  SecureBytes derived(kKisaDerivedLength);
  int32_t status =
      QVPBKDF1(&passwordView, &saltView, derived.data(), int32_t(derived.size()), s.iterations, QV_HASH_SHA1);
  if (status != 0) return status;
  s.key.assign(derived.begin(), derived.begin() + 16);
  if (s.type == QV_PBE_KISA_SEED_FIXED_IV) {
    const std::string& fixed = plat::settings().pbeFixedIv;
    s.iv.assign(fixed.begin(), fixed.end());
    // The setting must be exactly one SEED block. cbcParams would take a shorter one as it is, so
    // the length is checked here.
    return s.iv.size() == 16 ? 0 : QV_PKI_ARGUMENT;
  }
  uint8_t digest[20];
  // The key used bytes 0 to 15, so the IV comes from the 4 that are left. Their digest has 20
  // bytes, of which the first 16 make one SEED block.
  status = QVHash_Digest(digest, QV_HASH_SHA1, derived.data() + 16, 4);
  s.iv.assign(digest, digest + 16);
  plat::secureZero(digest, sizeof digest);
  return status;
}

// Needs salt and count in the set-up already. The 16 bytes suit SEED and ARIA-128 alike, which is
// why the cipher plays no part here.
int32_t pbes2Key(const uint8_t* password, int32_t passwordLength, Setup& s) {
  const QVBinary passwordView = view(password, passwordLength);
  const QVBinary saltView = view(s.salt);
  s.key.assign(16, 0);
  return QVPBKDF2(QV_HASH_SHA1, s.key.data(), &passwordView, &saltView, s.iterations, 16);
}

// Also serves as the test for a supported cipher: setupEncryption refuses what has no OID here,
// before any key is derived. QV_OID_KISA_1_4 is the id the table gives to type 1 as well; inside
// PBES2 it names just the cipher.
QVOidId pbes2CipherOid(int32_t cipher) {
  if (cipher == QVCIPHER_SEED) return QV_OID_KISA_1_4;
  if (cipher == QVCIPHER_ARIA128) return QV_OID_KR_100001_1_20;
  return QV_OID_NONE;
}

// PBES2-params {PBKDF2 {specified salt, iterationCount}, {cipher OID, IV}}
// with neither keyLength nor prf (HMAC-SHA-1).
int32_t encodePbes2(const Setup& s, QVBinary* out) {
  const QVOidId cipherOid = pbes2CipherOid(s.cipher);
  if (cipherOid == QV_OID_NONE) return QV_PKI_UNSUPPORTED;
  qvpki::AsnLocal<PBKDF2_params_t> kdf(&asn_DEF_PBKDF2_params);
  kdf.value.salt.present = PBKDF2_params__salt_PR_specified;
  if (QVAsn_SetOctetStringBytes(s.salt.data(), &kdf.value.salt.choice.specified, int32_t(s.salt.size())) != QV_ASN_OK ||
      asn_long2INTEGER(&kdf.value.iterationCount, s.iterations) != 0)
    return QV_PKI_MEMORY;
  // From here on failures are carried in status instead of returned, so that both buffers are
  // cleared on every path.
  QVBinary kdfDer{}, ivDer{};
  int32_t status = kdf.encode(&kdfDer);
  // The cipher's parameters are the IV wrapped as an OCTET STRING, so it is encoded by itself
  // before it goes into the algorithm identifier.
  qvpki::AsnLocal<OCTET_STRING_t> iv(&asn_DEF_OCTET_STRING);
  if (status == 0 && QVAsn_SetOctetStringBytes(s.iv.data(), &iv.value, int32_t(s.iv.size())) != QV_ASN_OK)
    status = QV_PKI_MEMORY;
  if (status == 0) status = iv.encode(&ivDer);
  qvpki::AsnLocal<PBES2_params_t> params(&asn_DEF_PBES2_params);
  if (status == 0)
    status = qvpki::fromAsn(QVAsn_SetAlgorithmId(&params.value.keyDerivationFunc, &kdfDer, QV_OID_PBKDF2));
  if (status == 0) status = qvpki::fromAsn(QVAsn_SetAlgorithmId(&params.value.encryptionScheme, &ivDer, cipherOid));
  QVBinary_Clear(&kdfDer);
  QVBinary_Clear(&ivDer);
  if (status == 0) status = params.encode(out);
  return status;
}

// The salt, count, cipher and IV of received PBES2-params; the key from the
// password. Only what this writer writes is taken: PBKDF2 with HMAC-SHA-1
// and a 16-byte key, SEED or ARIA-128 in CBC mode.
int32_t decodePbes2(const QVBinary* der, const uint8_t* password, int32_t passwordLength, Setup& s) {
  qvpki::AsnHeap<PBES2_params_t> params(&asn_DEF_PBES2_params);
  if (int32_t status = params.decode(der)) return status;
  const AlgorithmIdentifier_t& kdfId = params.value->keyDerivationFunc;
  if (idOf(kdfId.algorithm) != QV_OID_PBKDF2) return QV_PKI_UNSUPPORTED;
  if (kdfId.parameters == nullptr) return QV_PKI_PARAMETERS_DECODE;
  const QVBinary kdfDer = view(kdfId.parameters->buf, kdfId.parameters->size);
  qvpki::AsnHeap<PBKDF2_params_t> kdf(&asn_DEF_PBKDF2_params);
  if (int32_t status = kdf.decode(&kdfDer)) return status;
  // The salt is a choice in the structure; reading choice.specified is valid only after this test.
  if (kdf.value->salt.present != PBKDF2_params__salt_PR_specified) return QV_PKI_UNSUPPORTED;
  // Another pseudo-random function or key length would derive another key.
  if (kdf.value->prf != nullptr && idOf(kdf.value->prf->algorithm) != QV_OID_HMAC_SHA1) return QV_PKI_UNSUPPORTED;
  // A missing keyLength is accepted, as encodePbes2 writes none; one that is present must be 16.
  long keyLength = 0;
  if (kdf.value->keyLength != nullptr && (!qvpki::integerValue(*kdf.value->keyLength, &keyLength) || keyLength != 16))
    return QV_PKI_UNSUPPORTED;
  // Checked before pbes2Key runs, since the time that takes grows with the count.
  if (int32_t status = qvpki::receivedIterations(kdf.value->iterationCount, &s.iterations)) return status;
  const OCTET_STRING_t& salt = kdf.value->salt.choice.specified;
  s.salt.assign(salt.buf, salt.buf + (salt.buf != nullptr && salt.size > 0 ? salt.size : 0));

  const AlgorithmIdentifier_t& scheme = params.value->encryptionScheme;
  switch (idOf(scheme.algorithm)) {
    case QV_OID_KR_100001_1_20:
      s.cipher = QVCIPHER_ARIA128;
      break;
    case QV_OID_KISA_1_4:
    // SEED is accepted under two OIDs, although encodePbes2 writes only the first.
    case QV_OID_KISA_1_15:
      s.cipher = QVCIPHER_SEED;
      break;
    default:
      return QV_PKI_UNSUPPORTED;
  }
  if (scheme.parameters == nullptr) return QV_PKI_PARAMETERS_DECODE;
  const QVBinary ivDer = view(scheme.parameters->buf, scheme.parameters->size);
  qvpki::AsnHeap<OCTET_STRING_t> iv(&asn_DEF_OCTET_STRING);
  if (int32_t status = iv.decode(&ivDer)) return status;
  // Both ciphers work on 16-byte blocks. Without this test cbcParams would pass a shorter IV on or
  // cut a longer one.
  if (iv.value->size != kPbes2IvLength) return QVCIPHER_BAD_IV_LENGTH;
  s.iv.assign(iv.value->buf, iv.value->buf + iv.value->size);
  // The derivation comes last, so its cost is paid only for parameters that have passed every test
  // above.
  return pbes2Key(password, passwordLength, s);
}

// The encryption set-up of a type, on a fresh salt.
int32_t setupEncryption(const QVPbeParams* params, const uint8_t* password, int32_t passwordLength, Setup& s) {
  // Null params or a type of 0 or less select type 1. PBES2 can therefore only come from params
  // that are not null, which the uses of params below rely on.
  s.type = params != nullptr && params->type > 0 ? params->type : QV_PBE_KISA_SEED_FIXED_IV;
  const Scheme* scheme = qvpbe::schemeOfType(s.type);
  if (scheme == nullptr) return QV_PKI_UNSUPPORTED;
  // Without params the count is passed as 0, and callerIterations decides what to make of it.
  if (int32_t status = qvpki::callerIterations(params != nullptr ? params->iterations : 0, &s.iterations))
    return status;
  s.cipher = scheme->cipher;
  s.effectiveBits = scheme->effectiveBits;
  // The table's cipher is 0 for this type, so the caller's replaces it.
  if (s.type == QV_PBE_PBES2) {
    s.cipher = params->cipher;
    if (pbes2CipherOid(s.cipher) == QV_OID_NONE) return QV_PKI_UNSUPPORTED;
  }
  s.salt.assign(kSaltLength, 0);
  // A new salt for each encryption gives the same password a different key each time. It travels
  // in the parameters, so it need not be secret.
  if (int32_t status = QVRandom_Generate(s.salt.data(), s.salt.size())) return status;
  if (s.type == QV_PBE_PBES2) {
    // The caller's IV when it is one SEED or ARIA block, else a fresh one.
    if (params->iv.data != nullptr && params->iv.length == kPbes2IvLength) {
      s.iv.assign(params->iv.data, params->iv.data + kPbes2IvLength);
    } else {
      s.iv.assign(kPbes2IvLength, 0);
      if (int32_t status = QVRandom_Generate(s.iv.data(), s.iv.size())) return status;
    }
    return pbes2Key(password, passwordLength, s);
  }
  if (qvpbe::isPkcs12Type(s.type))
    return qvpbe::pkcs12KeyAndIv(*scheme, s.salt, s.iterations, password, passwordLength, s.key, s.iv);
  // Only types 1 and 2 get this far.
  return kisaKeyAndIv(password, passwordLength, s);
}

// The decryption set-up from a type and its parameters' DER.
int32_t setupDecryption(int32_t type, const QVBinary* parameters, const uint8_t* password, int32_t passwordLength,
                        Setup& s) {
  // Mirrors setupEncryption, except that salt and count, and for PBES2 also cipher and IV, come
  // from the received parameters.
  const Scheme* scheme = qvpbe::schemeOfType(type);
  if (scheme == nullptr) return QV_PKI_UNSUPPORTED;
  if (!hasBytes(parameters)) return QV_PKI_ARGUMENT;
  s.type = type;
  s.cipher = scheme->cipher;
  s.effectiveBits = scheme->effectiveBits;
  // PBES2 has its own parameter structure; decodePbes2 also replaces the cipher 0 taken from the
  // table.
  if (type == QV_PBE_PBES2) return decodePbes2(parameters, password, passwordLength, s);
  if (int32_t status = qvpbe::decodePbeParameter(parameters, s.salt, &s.iterations)) return status;
  if (qvpbe::isPkcs12Type(type))
    return qvpbe::pkcs12KeyAndIv(*scheme, s.salt, s.iterations, password, passwordLength, s.key, s.iv);
  return kisaKeyAndIv(password, passwordLength, s);
}

}  // namespace

extern "C" {

// Derives the key, encrypts, then encodes the parameters a receiver needs to derive the same key
// again. The result is written only at the end, so a failure leaves it untouched. Its old pointers
// are replaced without being released, so the caller has to clear a used result first.
int32_t QVPBE_Encrypt(QVPbeResult* result, const uint8_t* data, int32_t dataLength, const uint8_t* password,
                      int32_t passwordLength, const QVPbeParams* params) {
  if (int32_t status = QVCrypto_EntryGuard()) return status;
  if (result == nullptr || dataLength < 0 || (data == nullptr && dataLength > 0) ||
      !validPassword(password, passwordLength))
    return QV_PKI_ARGUMENT;
  Setup s;
  if (int32_t status = setupEncryption(params, password, passwordLength, s)) return status;
  std::vector<uint8_t> ciphertext;
  if (int32_t status = qvpbe::encryptCbc(s.cipher, s.effectiveBits, s.key, s.iv, data, dataLength, ciphertext))
    return status;
  QVBinary der{};
  int32_t status = s.type == QV_PBE_PBES2
                       ? encodePbes2(s, &der)
                       : qvpbe::encodePbeParameter(s.salt.data(), int32_t(s.salt.size()), s.iterations, &der);
  // The parameters are handed out in a QVBinary of their own on the heap, which the result owns
  // from then on.
  QVBinary* parameters = status == 0 ? QVBinary_New(0) : nullptr;
  if (status == 0 && parameters == nullptr) status = QV_PKI_MEMORY;
  QVBinary encrypted{};
  // A refusal by QVBinary_Set counts as lack of memory only if there were bytes to store.
  if (status == 0 && QVBinary_Set(&encrypted, ciphertext.data(), int32_t(ciphertext.size())) != 0 &&
      !ciphertext.empty())
    status = QV_PKI_MEMORY;
  // encrypted needs no release here: it is filled by the last step that can fail, so it holds
  // nothing when status is set.
  if (status != 0) {
    QVBinary_Clear(&der);
    QVBinary_Free(parameters);
    return status;
  }
  *parameters = der;
  result->type = s.type;
  result->parameters = parameters;
  result->data = encrypted;
  return QV_PKI_OK;
}

// On entry outLength is the room in out, on return the bytes written. With 32 bytes of ciphertext,
// room for 20 gives QV_PKI_BUFFER_TOO_SMALL and the length 32; a second call with 32 may then
// report 27 once the padding is gone.
int32_t QVPBE_Decrypt(uint8_t* out, int32_t* outLength, const QVPbeResult* input, const uint8_t* password,
                      int32_t passwordLength) {
  if (int32_t status = QVCrypto_EntryGuard()) return status;
  if (out == nullptr || outLength == nullptr || input == nullptr || !validPassword(password, passwordLength))
    return QV_PKI_ARGUMENT;
  // Tested before the room, so that an unknown type is not answered with a request for a larger
  // buffer.
  if (qvpbe::schemeOfType(input->type) == nullptr) return QV_PKI_UNSUPPORTED;
  if (!hasBytes(&input->data)) return QV_PKI_ARGUMENT;
  // The room asked for is the ciphertext's length, known before decrypting.
  if (*outLength < input->data.length) {
    *outLength = input->data.length;
    return QV_PKI_BUFFER_TOO_SMALL;
  }
  Setup s;
  if (int32_t status = setupDecryption(input->type, input->parameters, password, passwordLength, s)) return status;
  SecureBytes plain;
  if (int32_t status =
          qvpbe::decryptCbc(s.cipher, s.effectiveBits, s.key, s.iv, input->data.data, input->data.length, plain))
    return status;
  // The plaintext is never longer than the ciphertext, so it fits the room checked above. It is
  // copied only after the whole decryption has worked, and out keeps its contents otherwise.
  if (!plain.empty()) std::memcpy(out, plain.data(), plain.size());
  *outLength = int32_t(plain.size());
  return QV_PKI_OK;
}

// Stops after the derivation, for callers that run the cipher themselves. The engine's list of
// ciphers is not asked here, so the RC4 types succeed too, although QVPBE_Encrypt refuses them.
int32_t QVPKCS12_PbeSetup(QVPbeParams* params, const uint8_t* password, int32_t passwordLength,
                          const QVBinary* pbeParameterDer, int32_t type) {
  if (int32_t status = QVCrypto_EntryGuard()) return status;
  if (!qvpbe::isPkcs12Type(type)) return QV_PKI_UNSUPPORTED;
  if (params == nullptr || !hasBytes(pbeParameterDer) || !validPassword(password, passwordLength))
    return QV_PKI_ARGUMENT;
  Setup s;
  if (int32_t status = setupDecryption(type, pbeParameterDer, password, passwordLength, s)) return status;
  QVBinary key{}, iv{};
  // If the IV cannot be stored, the key already can be, so both are wiped; the one never filled is
  // still empty.
  if (QVBinary_Set(&key, s.key.data(), int32_t(s.key.size())) != 0 ||
      QVBinary_Set(&iv, s.iv.data(), int32_t(s.iv.size())) != 0) {
    QVBinary_SecureClear(&key);
    QVBinary_SecureClear(&iv);
    return QV_PKI_MEMORY;
  }
  // params takes over both buffers, and the caller has to release them. Like the other outputs
  // they are set only when nothing can fail any more.
  params->key = key;
  params->iv = iv;
  params->cipher = s.cipher;
  params->mode = QVMODE_CBC;
  params->padding = QVPAD_PKCS7;
  return QV_PKI_OK;
}

// The second QVBinary is unnamed and has no effect. A null salt is encoded like an empty one.
int32_t QVPKCS5_EncodePbeParameter(uint8_t* out, uint32_t* outLength, const QVBinary* salt, const QVBinary*,
                                   int32_t iterations) {
  if (out == nullptr || outLength == nullptr || (salt != nullptr && salt->length < 0) ||
      (salt != nullptr && salt->length > 0 && salt->data == nullptr))
    return QV_PKI_ARGUMENT;
  int32_t count = 0;
  if (int32_t status = qvpki::callerIterations(iterations, &count)) return status;
  QVBinary der{};
  int32_t status = qvpbe::encodePbeParameter(salt != nullptr ? salt->data : nullptr, salt != nullptr ? salt->length : 0,
                                             count, &der);
  if (status == 0 && *outLength < uint32_t(der.length)) status = QV_PKI_BUFFER_TOO_SMALL;
  if (status == 0) std::memcpy(out, der.data, size_t(der.length));
  // The length is reported in both cases, so a caller can ask again with enough room. A salt of 8
  // bytes and a count of 2048 take 16: 2 for the SEQUENCE header, 10 for the salt and 4 for the
  // count. Any other failure leaves outLength alone.
  if (status == 0 || status == QV_PKI_BUFFER_TOO_SMALL) *outLength = uint32_t(der.length);
  QVBinary_Clear(&der);
  return status;
}

}  // extern "C"
