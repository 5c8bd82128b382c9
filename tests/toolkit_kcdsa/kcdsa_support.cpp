/*
 * Turns the text file of known-answer cases into live KCDSA operations for the tests. The file is
 * parsed once, on first use, into string fields, which are decoded from hex only when a test asks
 * for them. Loading a case reads its DER parameters and keys into an Operation that owns the keys,
 * while the inner record handed to the toolkit just points at them. The Operation must therefore
 * outlive each sign or verify call made with that record.
 */
#include "tests/toolkit_kcdsa/kcdsa_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kcdsa_test {

const std::string& Case::text(const std::string& key) const {
  // A missing key gives this shared empty string; being static, it stays valid after the return.
  static const std::string none;
  auto it = fields.find(key);
  return it == fields.end() ? none : it->second;
}

Bytes Case::bytes(const std::string& key) const { return hex(text(key)); }

const std::vector<Case>& vectorCases() {
  // The list is built once and not changed afterwards, so references to its cases hold for the
  // whole run.
  static const std::vector<Case> cases = [] {
    const char* source = std::getenv("LUMORA_SOURCE");
    const std::string path = std::string(source ? source : ".") + "/tests/toolkit_kcdsa/kcdsa_vectors.txt";
    std::ifstream in(path);
    std::vector<Case> out;
    Case current;
    std::string line;
    auto flush = [&] {
      // Skipping an empty case lets several blank lines separate two paragraphs.
      if (!current.fields.empty()) out.push_back(current);
      current = Case{};
    };
    while (std::getline(in, line)) {
      if (line.empty()) {
        flush();
        continue;
      }
      if (line[0] == '#') continue;
      // The first " = " splits the line, so "hash = SHA-256" gives hash and SHA-256, and a value
      // may itself contain the separator.
      const size_t eq = line.find(" = ");
      if (eq == std::string::npos) continue;
      current.fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
    // The last paragraph may end at the end of the file, with no blank line to close it.
    flush();
    return out;
  }();
  return cases;
}

Bn bnFromHex(const std::string& hexText) {
  // Null makes BN_hex2bn allocate the number.
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, hexText.c_str());
  return Bn(b);
}

Bytes bnBytes(const BIGNUM* b) {
  // This is the minimal length: leading zeros are dropped and zero gives no bytes.
  Bytes out(size_t(BN_num_bytes(b)));
  BN_bn2bin(b, out.data());
  return out;
}

Operation::~Operation() {
  QVKcdsa_FreeParams(&op);
  BN_free(x.value);
  BN_free(y.value);
}

// A failed assertion returns from this function only; callers that must stop wrap it in
// ASSERT_NO_FATAL_FAILURE.
void load(const Case& c, Operation& out) {
  const Bytes params = c.bytes("params_der");
  ASSERT_EQ(0, QVKcdsa_ReadDomainParams(&out.op, params.data(), int32_t(params.size()))) << c.text("case");
  const Bytes y = c.bytes("y_der");
  ASSERT_EQ(0, QVKcdsa_ReadInteger(&out.y, y.data(), int32_t(y.size())));
  out.op.y = out.y.value;
  // A case without x leaves op.x null, which is enough for verifying.
  if (c.has("x_der")) {
    const Bytes x = c.bytes("x_der");
    ASSERT_EQ(0, QVKcdsa_ReadInteger(&out.x, x.data(), int32_t(x.size())));
    out.op.x = out.x.value;
  }
  out.op.hash = std::atoi(c.text("hash_id").c_str());
}

int32_t sign(Bytes& signature, const Bytes& message, const QVKcdsaOperation& op) {
  int32_t length = int32_t(signature.size());
  const int32_t status = QVKcdsa_Sign(signature.data(), &length, message.data(), int32_t(message.size()), &op);
  // On failure the vector keeps its size, so it can be passed again with the same room.
  if (status == 0) signature.resize(size_t(length));
  return status;
}

int32_t verify(const Bytes& signature, const Bytes& message, const QVKcdsaOperation& op) {
  return QVKcdsa_Verify(signature.data(), int32_t(signature.size()), message.data(), int32_t(message.size()), &op);
}

Bytes withSPlusQ(const Case& c) {
  Bn s = bnFromHex(c.text("S")), q = bnFromHex(c.text("q"));
  BN_add(s.get(), s.get(), q.get());
  const Bytes r = c.bytes("R"), sBytes = bnBytes(s.get());
  // The first call only asks for the length, because S + q can need more bytes than S.
  int32_t length = 0;
  EXPECT_EQ(0, QVKcdsa_EncodeSignature(nullptr, &length, r.data(), int32_t(r.size()), sBytes.data(),
                                       int32_t(sBytes.size())));
  Bytes der(static_cast<size_t>(length));
  EXPECT_EQ(0, QVKcdsa_EncodeSignature(der.data(), &length, r.data(), int32_t(r.size()), sBytes.data(),
                                       int32_t(sBytes.size())));
  der.resize(size_t(length));
  return der;
}

}  // namespace kcdsa_test
