// The token's key operations on what clients and the token hand them: a
// key-pair template pair with the token's public key record and key index,
// the message length of a decryption reply, and the signature block of any
// data under any hash id. The control library is a stand-in that answers
// from the input.
//
// Input: byte 0 picks the operation (mod 3), the rest is its input.
//   key pair:  262-byte record, 4-byte index, then attributes, each a byte
//              (bit 0: public template, the rest picks the type), a length
//              byte and that many value bytes
//   decrypt:   4-byte message length the token reports, then the ciphertext
//   block:     a byte for the block length (128 or 256), a hash id byte,
//              then the data
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/toolkit_bridge.h"
#include "fuzz_reader.h"
#include "module/module_state.h"
#include "object/object.h"
#include "service/sign_generator.h"
#include "token/token.h"

namespace {

using fuzz::Reader;

uint8_t blob[262];
int32_t blobIndex;
int32_t reportedLength;

int32_t generate(int32_t, int32_t, uint8_t* out, int32_t* index) {
  std::memcpy(out, blob, sizeof blob);
  *index = blobIndex;
  return 0;
}

int32_t decrypt(int32_t, int32_t, const uint8_t*, int32_t length, int32_t, uint8_t* out, int32_t* outLength) {
  if (*outLength != length) abort();  // the buffer is as long as the input
  if (length > 0) std::memset(out, 0x5A, static_cast<size_t>(length));
  *outLength = reportedLength;
  return 0;
}

qeln::token::Token& token() {
  static qeln::token::Token* t = [] {
    qeln::base::toolkitStartup();  // the hashes of the signature block
    qeln::module::ControlApi& api = qeln::module::controlApi();
    api.setForTest(qeln::module::kGenerateKeyPair, reinterpret_cast<void*>(&generate));
    api.setForTest(qeln::module::kDecrypt, reinterpret_cast<void*>(&decrypt));
    return new qeln::token::Token(0);
  }();
  return *t;
}

constexpr CK_ATTRIBUTE_TYPE kTypes[] = {CKA_CLASS,   CKA_LABEL,      CKA_UNWRAP, CKA_SIGN,  CKA_EXPONENT_1,
                                        CKA_EXPONENT_2, CKA_WRAP,    CKA_ID,     CKA_ENCRYPT, CKA_VERIFY,
                                        CKA_MODULUS_BITS, CKA_TOKEN};

void keyPair(Reader in) {
  if (!in.take(blob, sizeof blob) || !in.take(&blobIndex, sizeof blobIndex)) return;
  std::vector<std::vector<uint8_t>> values;
  std::vector<CK_ATTRIBUTE> pub, priv;
  values.reserve(in.size);
  uint8_t head[2];
  while (in.take(head, sizeof head)) {
    std::vector<uint8_t>& value = values.emplace_back(head[1]);
    if (!in.take(value.data(), value.size())) break;
    const CK_ATTRIBUTE a = {kTypes[(head[0] >> 1) % std::size(kTypes)], value.empty() ? nullptr : value.data(),
                            value.size()};
    ((head[0] & 1) != 0 ? pub : priv).push_back(a);
  }
  CK_OBJECT_HANDLE pubHandle = 0, privHandle = 0;
  try {
    token().generateKeyPair(pub.data(), pub.size(), priv.data(), priv.size(), &pubHandle, &privHandle);
  } catch (CK_RV) {
    return;
  }
  // A pair lands at a key index the token has, with the record's modulus
  // whole (a record whose modulus is shorter than the key is refused).
  if (pubHandle % 4 != 2 || privHandle != pubHandle + 1 || pubHandle > 26) abort();
  const auto* modulus = qeln::object::Object::find(*token().attrLists()[pubHandle - 1], CKA_MODULUS);
  if (modulus == nullptr || modulus->length != 4u * blob[1] || std::memcmp(modulus->value.data(), blob + 2, modulus->length) != 0)
    abort();
}

void decryption(Reader in) {
  if (!in.take(&reportedLength, sizeof reportedLength)) return;
  qeln::base::ByteArray input(in.data, in.size), output;
  try {
    token().decrypt(1, input, output);
  } catch (CK_RV) {
    return;
  }
  if (output.length() != reportedLength || output.length() > input.length()) abort();
}

void block(Reader in) {
  uint8_t size = 0, hash = 0;
  if (!in.take(&size, 1) || !in.take(&hash, 1)) return;
  const int32_t k = (size & 1) != 0 ? 256 : 128;
  std::vector<uint8_t> out(static_cast<size_t>(k));
  if (qeln::service::SignGenerator::encodeDigestInfo(k, in.data, in.size, hash, out.data()) != 0) return;
  const bool unchanged = hash == qeln::service::kHashNone && in.size == static_cast<size_t>(k);
  if (!unchanged && (out[0] != 0x00 || out[1] != 0x01)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Reader rest{data + 1, size - 1};
  switch (data[0] % 3) {
    case 0:
      keyPair(rest);
      break;
    case 1:
      decryption(rest);
      break;
    default:
      block(rest);
      break;
  }
  return 0;
}
