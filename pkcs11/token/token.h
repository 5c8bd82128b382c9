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
#include "object/object.h"
#include "pkcs11_api.h"

namespace qeln::token {

constexpr int kKeyIndexCount = 7;
constexpr int kTokenObjectCount = object::kObjectCount;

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

  // Key operations on the token's private keys (token_keys.cpp). The key
  // pair is generated on the token; its two objects land at the new index.
  void generateKeyPair(const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount, const CK_ATTRIBUTE* privateTemplate,
                       CK_ULONG privateCount, CK_OBJECT_HANDLE* publicKey, CK_OBJECT_HANDLE* privateKey);
  // The raw private-key operation on `data` (128 or 256 bytes) into
  // `signature`, as long as the data; refused for an encryption key.
  void sign(CK_OBJECT_HANDLE key, const base::ByteArray& data, uint8_t* signature);
  // The key's size in bits, 0 when the token refuses.
  int32_t getKeyLength(CK_OBJECT_HANDLE key);
  // PKCS#1 v1.5 decryption; `output` receives the message.
  void decrypt(CK_OBJECT_HANDLE key, const base::ByteArray& input, base::ByteArray& output);

 private:
  void writeImage(object::Writer writer);

  int32_t tokenID_;
  std::array<std::unique_ptr<base::ByteArray>, kKeyIndexCount> keyIds_;
  std::array<std::string, kKeyIndexCount> certLabels_;
  std::vector<std::pair<base::ByteArray, base::ByteArray>> pendingR_;
  object::TokenLists attrLists_;
  bool loggedIn_ = false;
  std::unique_ptr<base::ByteArray> snapshot_;
};

}  // namespace qeln::token
