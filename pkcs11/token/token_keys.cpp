// The Token operations that use the token's private keys: key-pair
// generation, the raw signature, the key length and decryption. The padding
// and the two-call output protocol are the session services' work.
#include <cstring>
#include <memory>

#include "entry/entry_frame.h"
#include "log/log_facade.h"
#include "module/module_state.h"
#include "token/ck_error.h"
#include "token/key_handle.h"
#include "token/result_table.h"
#include "token/token.h"

namespace qeln::token {

namespace {

using S_GenerateKeyPair_t = int32_t (*)(int32_t token, int32_t keyType, uint8_t* publicKeyBlob, int32_t* slot);
using S_GetKeyLength_t = int32_t (*)(int32_t token, int32_t slot, int32_t* bits);
using S_GenerateSignature_t = int32_t (*)(int32_t token, int32_t slot, const uint8_t* in, int32_t length,
                                          uint8_t* out);
using S_Decrypt_t = int32_t (*)(int32_t token, int32_t slot, const uint8_t* in, int32_t length, int32_t flag,
                                uint8_t* out, int32_t* outLength);

constexpr size_t kBlobLength = 262;
constexpr uint8_t kBlobMarker = 0x01;
constexpr uint8_t kWords1024 = 0x20, kWords2048 = 0x40;
constexpr int32_t kKeyType1024 = 0x11, kKeyType2048 = 0x12;
constexpr int32_t kRemovePkcs1Padding = 1;
constexpr CK_BBOOL kTrue = CK_TRUE, kFalse = CK_FALSE;

constexpr auto check = checkResult;

// Template values as the caller passed them: a flag is one byte, a CK_ULONG
// sizeof(CK_ULONG) bytes.
CK_BBOOL flagOf(const CK_ATTRIBUTE& a) {
  if (a.pValue == nullptr || a.ulValueLen != sizeof(CK_BBOOL)) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  return *static_cast<const CK_BBOOL*>(a.pValue) != CK_FALSE ? kTrue : kFalse;
}
CK_ULONG ulongOf(const CK_ATTRIBUTE& a) {
  if (a.pValue == nullptr || a.ulValueLen != sizeof(CK_ULONG)) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  CK_ULONG v;
  std::memcpy(&v, a.pValue, sizeof v);
  return v;
}
// A byte value; null with a length of 0 is an empty value.
const CK_ATTRIBUTE& bytesOf(const CK_ATTRIBUTE& a) {
  if (a.pValue == nullptr && a.ulValueLen != 0) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  if (a.ulValueLen > object::kMaxValueLength) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  return a;
}

// What the two templates ask of a new key pair.
struct KeyPairRequest {
  int classes = 0;
  int usages = 0;
  const CK_ATTRIBUTE* privateLabel = nullptr;
  const CK_ATTRIBUTE* publicLabel = nullptr;
  const CK_ATTRIBUTE* id = nullptr;
  CK_BBOOL unwrap = kFalse, sign = kTrue;
  CK_BBOOL wrap = kFalse, encrypt = kFalse, verify = kTrue;
  CK_ULONG modulusBits = 0;
};

KeyPairRequest readTemplates(const CK_ATTRIBUTE* pub, CK_ULONG pubCount, const CK_ATTRIBUTE* priv,
                             CK_ULONG privCount) {
  static const char* kMethod = "qeln::token::Token::generateKeyPair";
  if ((pub == nullptr && pubCount != 0) || (priv == nullptr && privCount != 0)) fail(CKR_ARGUMENTS_BAD);
  KeyPairRequest r;
  for (CK_ULONG i = 0; i < privCount; ++i) {
    const CK_ATTRIBUTE& a = priv[i];
    switch (a.type) {
      case CKA_CLASS:
        ++r.classes;
        base::logDebug("(%s) CKA_CLASS set", kMethod);
        break;
      case CKA_LABEL:
        r.privateLabel = &bytesOf(a);
        base::logDebug("(%s) CKA_LABEL set", kMethod);
        break;
      case CKA_UNWRAP:
        r.unwrap = flagOf(a);
        base::logDebug("(%s) CKA_UNWRAP set", kMethod);
        break;
      case CKA_SIGN:
        // A signing usage given outright counts as the key's usage, as
        // clients that ask for a signing key send only this one.
        r.sign = flagOf(a);
        ++r.usages;
        base::logDebug("(%s) CKA_SIGN set : %02X", kMethod, r.sign);
        break;
      case CKA_EXPONENT_1:
        ++r.usages;
        base::logDebug("(%s) CKA_EXPONENT_1 set", kMethod);
        break;
      case CKA_EXPONENT_2:
        ++r.usages;
        base::logDebug("(%s) CKA_EXPONENT_2 set", kMethod);
        break;
      default:
        break;
    }
  }
  for (CK_ULONG i = 0; i < pubCount; ++i) {
    const CK_ATTRIBUTE& a = pub[i];
    switch (a.type) {
      case CKA_WRAP:
        r.wrap = flagOf(a);
        base::logDebug("(%s) CKA_WRAP set", kMethod);
        break;
      case CKA_LABEL:
        r.publicLabel = &bytesOf(a);
        base::logDebug("(%s) CKA_LABEL set", kMethod);
        break;
      case CKA_ID:
        r.id = &bytesOf(a);
        base::logDebug("(%s) CKA_ID set", kMethod);
        break;
      case CKA_ENCRYPT:
        r.encrypt = flagOf(a);
        ++r.usages;
        base::logDebug("(%s) CKA_ENCRYPT set", kMethod);
        break;
      case CKA_VERIFY:
        r.verify = flagOf(a);
        ++r.usages;
        base::logDebug("(%s) CKA_VERIFY set", kMethod);
        break;
      case CKA_MODULUS_BITS:
        r.modulusBits = ulongOf(a);
        base::logDebug("(%s) CKA_MODULUS_BITS set", kMethod);
        break;
      default:
        break;
    }
  }
  if (r.classes > 1) fail(CKR_TEMPLATE_INCONSISTENT);
  if (r.usages == 0) fail(CKR_TEMPLATE_INCOMPLETE);
  if (r.id == nullptr) {
    base::logTrace("(%s) keyID == nullptr", kMethod);
    fail(CKR_ARGUMENTS_BAD);
  }
  if (r.modulusBits == 0) {
    base::logTrace("(%s) keyLength == 0", kMethod);
    fail(CKR_ARGUMENTS_BAD);
  }
  // The token makes 1024- and 2048-bit keys only; any other size would come
  // back as a key of another size than asked for.
  if (r.modulusBits != 1024 && r.modulusBits != 2048) fail(CKR_KEY_SIZE_RANGE);
  return r;
}

void setFlag(object::AttrList& list, CK_ATTRIBUTE_TYPE type, CK_BBOOL value) {
  object::Object::setAttr(list, type, sizeof value, &value);
}

// The objects of a key pair that has no certificate yet: a signing key,
// without a subject.
std::unique_ptr<object::AttrList> publicKeyObject(const uint8_t* modulus, size_t length, const uint8_t* exponent,
                                                  size_t exponentLength, CK_ULONG bits) {
  using object::Object;
  static const uint8_t kZero[8] = {};
  static const uint8_t kNoSubject = 0x88;
  auto list = std::make_unique<object::AttrList>();
  Object::setULong(*list, CKA_CLASS, CKO_PUBLIC_KEY);
  setFlag(*list, CKA_TOKEN, kTrue);
  setFlag(*list, CKA_PRIVATE, kFalse);
  setFlag(*list, CKA_MODIFIABLE, kTrue);
  Object::setAttr(*list, CKA_LABEL, 1, kZero);
  Object::setULong(*list, CKA_KEY_TYPE, CKK_RSA);
  Object::setAttr(*list, CKA_START_DATE, 8, kZero);
  Object::setAttr(*list, CKA_END_DATE, 8, kZero);
  setFlag(*list, CKA_DERIVE, kFalse);
  setFlag(*list, CKA_LOCAL, kTrue);
  Object::setULong(*list, CKA_KEY_GEN_MECHANISM, CKM_RSA_PKCS_KEY_PAIR_GEN);
  Object::setAttr(*list, CKA_SUBJECT, 1, &kNoSubject);
  setFlag(*list, CKA_VERIFY, kTrue);
  setFlag(*list, CKA_VERIFY_RECOVER, kTrue);
  setFlag(*list, CKA_ENCRYPT, kFalse);
  setFlag(*list, CKA_WRAP, kFalse);
  setFlag(*list, CKA_TRUSTED, kTrue);
  Object::setULong(*list, CKA_MODULUS_BITS, bits);
  Object::setAttr(*list, CKA_MODULUS, length, modulus);
  Object::setAttr(*list, CKA_PUBLIC_EXPONENT, exponentLength, exponent);
  return list;
}

std::unique_ptr<object::AttrList> privateKeyObject(const uint8_t* modulus, size_t length) {
  using object::Object;
  static const uint8_t kZero = 0;
  static const uint8_t kExponent[] = {0x01, 0x00, 0x01};
  auto list = std::make_unique<object::AttrList>();
  Object::setULong(*list, CKA_CLASS, CKO_PRIVATE_KEY);
  setFlag(*list, CKA_TOKEN, kTrue);
  setFlag(*list, CKA_PRIVATE, kTrue);
  setFlag(*list, CKA_MODIFIABLE, kFalse);
  Object::setAttr(*list, CKA_LABEL, 1, &kZero);
  Object::setULong(*list, CKA_KEY_TYPE, CKK_RSA);
  setFlag(*list, CKA_DERIVE, kFalse);
  setFlag(*list, CKA_LOCAL, kTrue);
  Object::setULong(*list, CKA_KEY_GEN_MECHANISM, CKM_RSA_PKCS_KEY_PAIR_GEN);
  Object::setAttr(*list, CKA_SUBJECT, 0, nullptr);
  setFlag(*list, CKA_SENSITIVE, kTrue);
  setFlag(*list, CKA_SECONDARY_AUTH, kFalse);
  Object::setAttr(*list, CKA_AUTH_PIN_FLAGS, 1, &kZero);
  setFlag(*list, CKA_SIGN, kTrue);
  setFlag(*list, CKA_SIGN_RECOVER, kTrue);
  setFlag(*list, CKA_DECRYPT, kFalse);
  setFlag(*list, CKA_UNWRAP, kFalse);
  setFlag(*list, CKA_SENSITIVE, kTrue);
  setFlag(*list, CKA_EXTRACTABLE, kFalse);
  setFlag(*list, CKA_ALWAYS_SENSITIVE, kTrue);
  setFlag(*list, CKA_NEVER_EXTRACTABLE, kTrue);
  Object::setAttr(*list, CKA_MODULUS, length, modulus);
  Object::setAttr(*list, CKA_PUBLIC_EXPONENT, sizeof kExponent, kExponent);
  for (CK_ATTRIBUTE_TYPE t : {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2,
                              CKA_COEFFICIENT})
    Object::setAttr(*list, t, CK_UNAVAILABLE_INFORMATION, nullptr);
  return list;
}

bool namesTokenKey(CK_OBJECT_HANDLE handle) {
  return handle != 0 && (handle - 1) / 4 < static_cast<CK_OBJECT_HANDLE>(kKeyIndexCount);
}

}  // namespace

int keyIndexOf(CK_OBJECT_HANDLE handle) {
  if (!namesTokenKey(handle)) fail(CKR_KEY_HANDLE_INVALID);
  return static_cast<int>((handle - 1) / 4);
}

void Token::generateKeyPair(const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                            const CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, CK_OBJECT_HANDLE* publicKey,
                            CK_OBJECT_HANDLE* privateKey) {
  static const char* kMethod = "qeln::token::Token::generateKeyPair";
  base::logDebug("(%s) start", kMethod);
  const KeyPairRequest r = readTemplates(publicTemplate, publicCount, privateTemplate, privateCount);
  if (publicKey == nullptr || privateKey == nullptr) fail(CKR_ARGUMENTS_BAD);

  copyIn();
  base::logTrace("(%s) Modulus Bits: [%d]", kMethod, static_cast<int>(r.modulusBits));
  const bool large = r.modulusBits == 2048;
  uint8_t blob[kBlobLength] = {};
  int32_t index = -1;
  check(module::controlApi().get<S_GenerateKeyPair_t>(module::kGenerateKeyPair)(
            tokenID_, large ? kKeyType2048 : kKeyType1024, blob, &index),
        kMethod, "S_GenerateKeyPair");
  base::logTrace("(%s) Stored Key Index: [%d]", kMethod, index);
  // The blob and the index come from the device: a key of another size than
  // asked for, or an index past the seven, is a device fault, and the
  // objects stay as they were.
  const uint8_t words = large ? kWords2048 : kWords1024;
  if (blob[0] != kBlobMarker || blob[1] != words || index < 0 || index >= kKeyIndexCount) {
    base::logDebug("(%s) bad public key record from the token: %02X %02X, index %d", kMethod, blob[0], blob[1],
                   index);
    fail(CKR_DEVICE_ERROR);
  }
  const size_t modulusLength = 4u * words;
  const uint8_t* modulus = blob + 2;
  auto pub = publicKeyObject(modulus, modulusLength, modulus + modulusLength, 4, modulusLength * 8);
  auto priv = privateKeyObject(modulus, modulusLength);

  using object::Object;
  Object::setAttr(*pub, CKA_ID, r.id->ulValueLen, r.id->pValue);
  setFlag(*pub, CKA_WRAP, r.wrap);
  setFlag(*pub, CKA_VERIFY, r.verify);
  setFlag(*pub, CKA_ENCRYPT, r.encrypt);
  if (r.publicLabel != nullptr && r.publicLabel->ulValueLen != 0)
    Object::setAttr(*pub, CKA_LABEL, r.publicLabel->ulValueLen, r.publicLabel->pValue);
  Object::setAttr(*priv, CKA_ID, r.id->ulValueLen, r.id->pValue);
  setFlag(*priv, CKA_SIGN, r.sign);
  setFlag(*priv, CKA_UNWRAP, r.unwrap);
  if (r.privateLabel != nullptr && r.privateLabel->ulValueLen != 0)
    Object::setAttr(*priv, CKA_LABEL, r.privateLabel->ulValueLen, r.privateLabel->pValue);

  auto id = std::make_unique<base::ByteArray>(static_cast<const uint8_t*>(r.id->pValue), r.id->ulValueLen);
  attrLists_[4 * index + 1] = std::move(pub);
  attrLists_[4 * index + 2] = std::move(priv);
  keyIds_[index] = std::move(id);
  *publicKey = static_cast<CK_OBJECT_HANDLE>(4 * index + 2);
  *privateKey = static_cast<CK_OBJECT_HANDLE>(4 * index + 3);
  copyOut();
  base::logDebug("(%s) end.", kMethod);
}

void Token::sign(CK_OBJECT_HANDLE key, const base::ByteArray& data, uint8_t* signature) {
  static const char* kMethod = "qeln::token::Token::sign";
  base::logDebug("(%s) start.", kMethod);
  const int index = keyIndexOf(key);
  if (signature == nullptr) fail(CKR_ARGUMENTS_BAD);
  {
    // C_Sign runs without the module mutex; the snapshot is read under it.
    entry::ModuleMutexHold hold(module::moduleState().mutex.get());
    copyIn();
    // An encryption key does not sign: its certificate says so through
    // CKA_WRAP, a key without certificate through its private key's
    // CKA_UNWRAP.
    const object::AttrList* certificate = attrLists_[4 * index].get();
    const object::AttrList* privateKey = attrLists_[4 * index + 2].get();
    if (certificate == nullptr && privateKey == nullptr) {
      base::logDebug("(%s) no key at index [%d]", kMethod, index);
      fail(CKR_KEY_HANDLE_INVALID);
    }
    CK_BBOOL encryption = CK_TRUE;
    CK_ATTRIBUTE usage = {certificate != nullptr ? CKA_WRAP : CKA_UNWRAP, &encryption, sizeof encryption};
    object::Object::getAttr(certificate != nullptr ? *certificate : *privateKey, &usage, 1);
    if (encryption != CK_FALSE) {
      base::logDebug("(%s) keyUsage enc, throw CKR_KEY_FUNCTION_NOT_PERMITTED", kMethod);
      fail(CKR_KEY_FUNCTION_NOT_PERMITTED);
    }
  }
  base::logDebug("(%s) key index for sign: [%d]", kMethod, index);
  check(module::controlApi().get<S_GenerateSignature_t>(module::kGenerateSignature)(tokenID_, index, data.data(),
                                                                                     data.length(), signature),
        kMethod, "S_GenerateSignature");
  base::logDebug("(%s) end.", kMethod);
}

int32_t Token::getKeyLength(CK_OBJECT_HANDLE key) {
  static const char* kMethod = "qeln::token::Token::getKeyLength";
  if (!namesTokenKey(key)) return 0;
  int32_t bits = 0;
  const int32_t result =
      module::controlApi().get<S_GetKeyLength_t>(module::kGetKeyLength)(tokenID_, keyIndexOf(key), &bits);
  if (result != 0) {
    base::logDebug("(%s) S_GetKeyLength error, result : %x, rv : %lx.", kMethod, static_cast<unsigned>(result),
                   toCkRv(result));
    return 0;
  }
  return bits;
}

void Token::decrypt(CK_OBJECT_HANDLE key, const base::ByteArray& input, base::ByteArray& output) {
  static const char* kMethod = "qeln::token::Token::decrypt";
  const int index = keyIndexOf(key);
  base::logDebug("(%s) index: [%d]", kMethod, index);
  base::ByteArray plain(static_cast<size_t>(input.length()));
  int32_t length = input.length();
  check(module::controlApi().get<S_Decrypt_t>(module::kDecrypt)(tokenID_, index, input.data(), input.length(),
                                                                 kRemovePkcs1Padding, plain.data(), &length),
        kMethod, "S_Decrypt");
  if (length < 0 || length > input.length()) {
    base::logDebug("(%s) S_Decrypt message length %d of %d", kMethod, length, input.length());
    fail(CKR_DEVICE_ERROR);
  }
  output.assign(plain.data(), static_cast<size_t>(length));
}

}  // namespace qeln::token
