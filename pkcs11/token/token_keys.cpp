// The Token operations that use the token's private keys: key-pair
// generation, the raw signature, the key length and decryption. The padding
// and the two-call output protocol are the session services' work.
#include <cstring>
#include <memory>

#include "entry/entry_frame.h"
#include "log/log_facade.h"
#include "module/module_state.h"
#include "object/certificate_set.h"
#include "object/template_reader.h"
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

// Size of the buffer handed to the token for the public key record. The call takes no length
// argument, so the record must fit in it.
constexpr size_t kBlobLength = 262;
constexpr uint8_t kWords1024 = 0x20, kWords2048 = 0x40;
constexpr int32_t kKeyType1024 = 0x11, kKeyType2048 = 0x12;
constexpr int32_t kRemovePkcs1Padding = 1;
constexpr uint8_t kPublicExponent[] = {0x01, 0x00, 0x01};

constexpr auto check = checkResult;

// What the two templates ask of a new key pair.
struct KeyPairRequest {
  int classes = 0;
  // Counts attributes that are present, whatever their value: a CKA_SIGN given as false still adds
  // one. Zero after both loops makes the request incomplete.
  int usages = 0;
  bool hasId = false;
  base::ByteArray id, publicLabel, privateLabel;
  bool unwrap = false, sign = true;
  bool wrap = false, encrypt = false, verify = true;
  // 0 stands for "not given", so a missing CKA_MODULUS_BITS and an explicit 0 are refused alike.
  CK_ULONG modulusBits = 0;
};

// Works in two steps: TemplateReader fetches the values with their defaults, then two loops over
// the raw attributes count what was actually sent, which a defaulted value no longer shows. A
// request with CKA_ID, CKA_MODULUS_BITS 2048 and just CKA_SIGN ends with usages 1 and passes;
// without CKA_SIGN it ends with 0 and fails.
KeyPairRequest readTemplates(const CK_ATTRIBUTE* pub, CK_ULONG pubCount, const CK_ATTRIBUTE* priv,
                             CK_ULONG privCount) {
  static const char* kMethod = "qeln::token::Token::generateKeyPair";
  // A null template with a count of 0 is let through as an empty one; the later checks then report
  // what is missing.
  if ((pub == nullptr && pubCount != 0) || (priv == nullptr && privCount != 0)) fail(CKR_ARGUMENTS_BAD);
  const object::TemplateReader pubs(pub, pubCount), privs(priv, privCount);
  KeyPairRequest r;
  r.unwrap = privs.flag(CKA_UNWRAP, false);
  r.sign = privs.flag(CKA_SIGN, true);
  r.wrap = pubs.flag(CKA_WRAP, false);
  r.encrypt = pubs.flag(CKA_ENCRYPT, false);
  r.verify = pubs.flag(CKA_VERIFY, true);
  r.modulusBits = pubs.ulong(CKA_MODULUS_BITS).value_or(0);
  // The ID is read from the public template alone and later written to both halves, so a CKA_ID in
  // the private template has no effect.
  r.hasId = pubs.bytes(CKA_ID, r.id, object::kMaxValueLength);
  pubs.bytes(CKA_LABEL, r.publicLabel, object::kMaxValueLength);
  privs.bytes(CKA_LABEL, r.privateLabel, object::kMaxValueLength);

  // A signing usage given outright counts as the key's usage beside
  // CKA_ENCRYPT and the CRT exponents: clients that ask for a signing key
  // send only CKA_SIGN and CKA_VERIFY.
  for (CK_ULONG i = 0; i < privCount; ++i) {
    switch (priv[i].type) {
      case CKA_CLASS:
        ++r.classes;
        base::logDebug("(%s) CKA_CLASS set", kMethod);
        break;
      case CKA_LABEL:
        base::logDebug("(%s) CKA_LABEL set", kMethod);
        break;
      case CKA_UNWRAP:
        base::logDebug("(%s) CKA_UNWRAP set", kMethod);
        break;
      case CKA_SIGN:
        ++r.usages;
        base::logDebug("(%s) CKA_SIGN set : %02X", kMethod, r.sign ? 1 : 0);
        break;
      case CKA_EXPONENT_1:
      case CKA_EXPONENT_2:
        ++r.usages;
        base::logDebug("(%s) %s set", kMethod, priv[i].type == CKA_EXPONENT_1 ? "CKA_EXPONENT_1" : "CKA_EXPONENT_2");
        break;
      default:
        break;
    }
  }
  for (CK_ULONG i = 0; i < pubCount; ++i) {
    const CK_ATTRIBUTE_TYPE type = pub[i].type;
    if (type == CKA_ENCRYPT || type == CKA_VERIFY) ++r.usages;
    // Stays null for a type that is not logged; such an attribute is passed over without an error.
    const char* name = type == CKA_WRAP            ? "CKA_WRAP"
                       : type == CKA_LABEL         ? "CKA_LABEL"
                       : type == CKA_ID            ? "CKA_ID"
                       : type == CKA_ENCRYPT       ? "CKA_ENCRYPT"
                       : type == CKA_VERIFY        ? "CKA_VERIFY"
                       : type == CKA_MODULUS_BITS  ? "CKA_MODULUS_BITS"
                                                   : nullptr;
    if (name != nullptr) base::logDebug("(%s) %s set", kMethod, name);
  }
  // The order of these checks decides which error a caller with several mistakes sees. The class
  // count comes from the private template alone.
  if (r.classes > 1) fail(CKR_TEMPLATE_INCONSISTENT);
  if (r.usages == 0) fail(CKR_TEMPLATE_INCOMPLETE);
  if (!r.hasId) {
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

bool namesTokenKey(CK_OBJECT_HANDLE handle) {
  // Zero has to be ruled out first, because handle - 1 would wrap round to a huge unsigned number.
  // With seven indexes, handles 1 to 28 pass.
  return handle != 0 && (handle - 1) / 4 < static_cast<CK_OBJECT_HANDLE>(kKeyIndexCount);
}

}  // namespace

// Each key index owns four consecutive handles, so the certificate, public key, private key and R
// handles lead to the same index: 5, 6, 7 and 8 give 1.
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
  check(module::controlApi().call<S_GenerateKeyPair_t>(module::kGenerateKeyPair)(
            tokenID_, large ? kKeyType2048 : kKeyType1024, blob, &index),
        kMethod, "S_GenerateKeyPair");
  base::logTrace("(%s) Stored Key Index: [%d]", kMethod, index);
  // The record and the index come from the device: a key of another size
  // than asked for, or an index past the seven, is a device fault, and the
  // objects stay as they were.
  object::PublicKey publicMember;  // a signing key without certificate or subject
  const uint8_t words = large ? kWords2048 : kWords1024;
  // A modulus whose top bit is clear is shorter than the size asked for.
  if (index < 0 || index >= kKeyIndexCount || blob[1] != words || (blob[2] & 0x80) == 0 ||
      !publicMember.parsePublicKeyBlob(blob)) {
    base::logDebug("(%s) bad public key record from the token: %02X %02X, index %d", kMethod, blob[0], blob[1],
                   index);
    fail(CKR_DEVICE_ERROR);
  }
  publicMember.generatedOnToken = true;
  object::PrivateKey privateMember;
  privateMember.generatedOnToken = true;
  privateMember.setModulus(publicMember.modulus.data(), static_cast<size_t>(publicMember.modulus.length()));
  privateMember.setExponent(kPublicExponent, sizeof kPublicExponent);
  auto pub = publicMember.toObject();
  auto priv = privateMember.toObject();

  using object::Object;
  Object::setAttr(*pub, CKA_ID, static_cast<CK_ULONG>(r.id.length()), r.id.data());
  Object::setBool(*pub, CKA_WRAP, r.wrap);
  Object::setBool(*pub, CKA_VERIFY, r.verify);
  Object::setBool(*pub, CKA_ENCRYPT, r.encrypt);
  if (r.publicLabel.length() != 0)
    Object::setAttr(*pub, CKA_LABEL, static_cast<CK_ULONG>(r.publicLabel.length()), r.publicLabel.data());
  Object::setAttr(*priv, CKA_ID, static_cast<CK_ULONG>(r.id.length()), r.id.data());
  Object::setBool(*priv, CKA_SIGN, r.sign);
  Object::setBool(*priv, CKA_UNWRAP, r.unwrap);
  if (r.privateLabel.length() != 0)
    Object::setAttr(*priv, CKA_LABEL, static_cast<CK_ULONG>(r.privateLabel.length()), r.privateLabel.data());

  auto id = std::make_unique<base::ByteArray>(r.id.data(), static_cast<size_t>(r.id.length()));
  attrLists_[4 * index + 1] = std::move(pub);
  attrLists_[4 * index + 2] = std::move(priv);
  keyIds_[index] = std::move(id);
  *publicKey = static_cast<CK_OBJECT_HANDLE>(4 * index + 2);
  *privateKey = static_cast<CK_OBJECT_HANDLE>(4 * index + 3);
  copyOut();
  base::logDebug("(%s) end.", kMethod);
}

const object::AttrList& Token::keyObject(int index, const char* method) const {
  // A key without its certificate (generated here, not stored yet) is
  // known by its private key.
  const object::AttrList* certificate = attrLists_[4 * index].get();
  const object::AttrList* privateKey = attrLists_[4 * index + 2].get();
  if (certificate == nullptr && privateKey == nullptr) {
    base::logDebug("(%s) no key at index [%d]", method, index);
    fail(CKR_KEY_HANDLE_INVALID);
  }
  return certificate != nullptr ? *certificate : *privateKey;
}

void Token::requireKey(CK_OBJECT_HANDLE key) {
  static const char* kMethod = "qeln::token::Token::requireKey";
  const int index = keyIndexOf(key);
  const plat::FileMapping* view = module::moduleState().sharedView.get();
  if (view == nullptr) {
    keyObject(index, kMethod);
    return;
  }
  // The shared image as it is now, not this process's last copy of it:
  // another process may have removed the key's index since. The signature
  // itself copies the image in again before it uses the key.
  const auto* image = static_cast<const uint8_t*>(view->data());
  if (!object::Object::recordInUse(image, 4 * index) && !object::Object::recordInUse(image, 4 * index + 2)) {
    base::logDebug("(%s) no key at index [%d]", kMethod, index);
    fail(CKR_KEY_HANDLE_INVALID);
  }
}

bool Token::holdsKey(int index) {
  int32_t bits = 0;
  check(module::controlApi().call<S_GetKeyLength_t>(module::kGetKeyLength)(tokenID_, index, &bits),
        "qeln::token::Token::holdsKey", "S_GetKeyLength");
  return bits != 0;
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
    const object::AttrList& usageObject = keyObject(index, kMethod);
    const bool byCertificate = &usageObject == attrLists_[4 * index].get();
    CK_BBOOL encryption = CK_TRUE;
    CK_ATTRIBUTE usage = {byCertificate ? CKA_WRAP : CKA_UNWRAP, &encryption, sizeof encryption};
    object::Object::getAttr(usageObject, &usage, 1);
    if (encryption != CK_FALSE) {
      base::logDebug("(%s) keyUsage enc, throw CKR_KEY_FUNCTION_NOT_PERMITTED", kMethod);
      fail(CKR_KEY_FUNCTION_NOT_PERMITTED);
    }
  }
  base::logDebug("(%s) key index for sign: [%d]", kMethod, index);
  check(module::controlApi().call<S_GenerateSignature_t>(module::kGenerateSignature)(tokenID_, index, data.data(),
                                                                                     data.length(), signature),
        kMethod, "S_GenerateSignature");
  base::logDebug("(%s) end.", kMethod);
}

int32_t Token::getKeyLength(CK_OBJECT_HANDLE key) {
  static const char* kMethod = "qeln::token::Token::getKeyLength";
  if (!namesTokenKey(key)) return 0;
  int32_t bits = 0;
  const int32_t result =
      module::controlApi().call<S_GetKeyLength_t>(module::kGetKeyLength)(tokenID_, keyIndexOf(key), &bits);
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
  check(module::controlApi().call<S_Decrypt_t>(module::kDecrypt)(tokenID_, index, input.data(), input.length(),
                                                                 kRemovePkcs1Padding, plain.data(), &length),
        kMethod, "S_Decrypt");
  if (length < 0 || length > input.length()) {
    base::logDebug("(%s) S_Decrypt message length %d of %d", kMethod, length, input.length());
    fail(CKR_DEVICE_ERROR);
  }
  output.assign(plain.data(), static_cast<size_t>(length));
}

}  // namespace qeln::token
