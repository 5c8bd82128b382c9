// One token of the token control library, as this module sees it. The only
// object that calls the control library's functions.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_array.h"
#include "object/certificate_set.h"
#include "object/object.h"
#include "pkcs11_api.h"

namespace qeln::token {

constexpr int kKeyIndexCount = 7;
constexpr int kTokenObjectCount = object::kObjectCount;

// A key import's template as read (token_objects.cpp).
struct KeyTemplate {
  bool onToken = true;
  base::ByteArray subject, id;
  base::ByteArray modulus;   // modulusLength bytes
  base::ByteArray exponent;  // as given
  size_t modulusLength = 0;
  int32_t bits() const { return static_cast<int32_t>(8 * modulusLength); }
  // The member's list with the template's values: the signing kind, no
  // subject of its own, the exponent without leading zeros.
  std::unique_ptr<object::AttrList> toObject(object::KeyMember& member) const;
};

class Token {
 public:
  explicit Token(int32_t tokenID);
  virtual ~Token();
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  int32_t tokenID() const { return tokenID_; }
  bool loggedIn() const { return loggedIn_; }

  // Fills CK_TOKEN_INFO; connects without the fingerprint step.
  void getInfo(CK_TOKEN_INFO* info);
  // A new PIN of 6 to 16 bytes; the old one is checked by the token.
  void setPin(const uint8_t* oldPin, CK_ULONG oldLength, const uint8_t* newPin, CK_ULONG newLength);
  // Connects with the fingerprint step (for the first session of the slot).
  void openSession();
  void closeSession();
  void login(const uint8_t* pin, CK_ULONG length);
  // The R values this process loaded leave its objects and the shared image.
  void logout();

  // The token objects; entry n has handle n + 1.
  object::TokenLists& attrLists() { return attrLists_; }
  // Between the shared image and attrLists(); the caller holds the module
  // mutex. Nothing happens when the module has no mapping.
  void copyIn();
  void copyOut();

  // Token objects (token_objects.cpp); the caller holds the module mutex.
  // Handles 1..35: key index i has 4i+1 certificate, 4i+2 public key, 4i+3
  // private key, 4i+4 R data object; 29..35 R values waiting for their
  // certificate. Failures are thrown as CK_RV.
  //
  // By CKA_CLASS: no class CKR_TEMPLATE_INCOMPLETE, one this token does
  // not store CKR_ATTRIBUTE_VALUE_INVALID. Nothing reaches the token before
  // the template has been read whole.
  CK_OBJECT_HANDLE createObject(const CK_ATTRIBUTE* templ, CK_ULONG count);
  CK_OBJECT_HANDLE createCertificate(const CK_ATTRIBUTE* templ, CK_ULONG count);
  // An R value whose label names no stored certificate waits (29..35);
  // with all seven taken, CKR_DEVICE_MEMORY.
  CK_OBJECT_HANDLE createR(const CK_ATTRIBUTE* templ, CK_ULONG count);
  CK_OBJECT_HANDLE createPublicKey(const CK_ATTRIBUTE* templ, CK_ULONG count);
  CK_OBJECT_HANDLE createPrivateKey(const CK_ATTRIBUTE* templ, CK_ULONG count);
  void addR(int index, const base::ByteArray& r);
  // A certificate takes its whole key index off the token; a key leaves the
  // token as it is; an R object leaves its R value on the token.
  // CKR_SESSION_READ_ONLY when the caller's session is read-only.
  void destroyObject(CK_OBJECT_HANDLE handle, bool readWriteSession);
  void getAttrs(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count);
  // Only CKA_ID changes (and selects the key index from then on);
  // CKA_TRUSTED is CKR_ATTRIBUTE_READ_ONLY; other attributes are ignored.
  void setAttrs(CK_OBJECT_HANDLE handle, const CK_ATTRIBUTE* templ, CK_ULONG count);
  // Writes the matching handles from object index *cursor on; see the
  // cursor rules in token_objects.cpp. Login-only objects match only after
  // login.
  CK_ULONG findObjects(const CK_ATTRIBUTE* templ, CK_ULONG count, int* cursor, CK_ULONG maximum,
                       CK_OBJECT_HANDLE* out);
  // Rebuilds all 35 objects from the certificates the token stores.
  void certSetsToObjects();
  void getCertList();
  // The key index whose key ID is `id`, or -1 (always for an empty ID).
  int getIndex(const base::ByteArray& id) const;

  // Key operations on the token's private keys (token_keys.cpp). The key
  // pair is generated on the token; its two objects land at the new index.
  void generateKeyPair(const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount, const CK_ATTRIBUTE* privateTemplate,
                       CK_ULONG privateCount, CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey);
  // The raw private-key operation on `data` (128 or 256 bytes) into
  // `signature`, as long as the data; refused for an encryption key.
  void sign(CK_OBJECT_HANDLE key, const base::ByteArray& data, uint8_t* signature);
  // The key's size in bits, 0 when the token refuses.
  int32_t getKeyLength(CK_OBJECT_HANDLE key);
  // True when the token holds a key at the index; a failed query throws.
  bool holdsKey(int index);
  // Throws CKR_KEY_HANDLE_INVALID unless the key's index still has its
  // certificate or its private key in the shared image: another process
  // may have removed it.
  void requireKey(CK_OBJECT_HANDLE key);
  // PKCS#1 v1.5 decryption; `output` receives the message.
  void decrypt(CK_OBJECT_HANDLE key, const base::ByteArray& input, base::ByteArray& output);

 private:
  void writeImage(object::Writer writer);
  // Drops what the control library still holds for the index (no APDU).
  void forgetPending(int index);
  // True when the token lists the index with exactly this certificate.
  bool tokenHoldsCertificate(int index, const base::ByteArray& der);
  // The object that stands for the key of `index`: its certificate, else its
  // private key; CKR_KEY_HANDLE_INVALID with neither.
  const object::AttrList& keyObject(int index, const char* method) const;
  CK_OBJECT_HANDLE storeKeyObject(int requested, int32_t stored, int kind, const KeyTemplate& key,
                                  std::unique_ptr<object::AttrList> list, const char* method);

  int32_t tokenID_;
  std::array<std::unique_ptr<object::CertificateSet>, kKeyIndexCount> certSets_;
  std::array<std::unique_ptr<base::ByteArray>, kKeyIndexCount> keyIds_;
  std::array<std::string, kKeyIndexCount> certLabels_;
  std::vector<std::pair<base::ByteArray, base::ByteArray>> pendingR_;
  object::TokenLists attrLists_;
  bool loggedIn_ = false;
  std::unique_ptr<base::ByteArray> snapshot_;
};

}  // namespace qeln::token
