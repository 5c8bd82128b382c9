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
#include "pkcs11_api.h"

namespace qeln::token {

constexpr int kKeyIndexCount = 7;
constexpr int kTokenObjectCount = 35;
constexpr size_t kSnapshotSize = 2303000;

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

 private:
  int32_t tokenID_;
  std::array<std::unique_ptr<base::ByteArray>, kKeyIndexCount> keyIds_;
  std::array<std::string, kKeyIndexCount> certLabels_;
  std::vector<std::pair<base::ByteArray, base::ByteArray>> pendingR_;
  bool loggedIn_ = false;
  std::unique_ptr<base::ByteArray> snapshot_;
};

}  // namespace qeln::token
