// The KCDSA known-answer cases and owned forms of the toolkit's KCDSA
// records for the tests.
#pragma once
#include <openssl/bn.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/kcdsa/kcdsa.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace kcdsa_test {

using toolkit_test::hex;
using toolkit_test::toHex;

using Bytes = std::vector<uint8_t>;

// One paragraph of kcdsa_vectors.txt: its keys and values as written.
struct Case {
  std::map<std::string, std::string> fields;
  const std::string& text(const std::string& key) const;
  Bytes bytes(const std::string& key) const;  // hex
  bool has(const std::string& key) const { return fields.count(key) != 0; }
  bool valid() const { return text("expect") == "valid"; }
};

const std::vector<Case>& vectorCases();

struct BnDeleter {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
Bn bnFromHex(const std::string& hex);
Bytes bnBytes(const BIGNUM* b);

// An operation with its domain parameters read and its keys owned.
struct Operation {
  QVKcdsaOperation op{};
  QVKcdsaKey x{};
  QVKcdsaKey y{};
  Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  ~Operation();
};

// Reads params_der, x_der (when there) and y_der of a case; fails the test
// on any error.
void load(const Case& c, Operation& out);
// QVKcdsa_Sign into `signature` (its size is the room; cut to the length
// written on success) and QVKcdsa_Verify, over byte vectors.
int32_t sign(Bytes& signature, const Bytes& message, const QVKcdsaOperation& op);
int32_t verify(const Bytes& signature, const Bytes& message, const QVKcdsaOperation& op);

// S replaced by S + q, re-encoded.
Bytes withSPlusQ(const Case& c);

}  // namespace kcdsa_test
