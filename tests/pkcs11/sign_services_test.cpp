// The signature and decryption services: the PKCS#1 v1.5 blocks against
// OpenSSL's own, the two-call length protocol, and both services over a
// logged-in slot of the emulated token, checked by OpenSSL and openssl
// pkeyutl.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/toolkit_bridge.h"
#include "core_over_emulator.h"
#include "object/object.h"
#include "key_test_support.h"
#include "service/decryptor.h"
#include "service/sign_generator.h"
#include "session/session_pool.h"
#include "tests/tokenctl2/openssl_helpers.h"

namespace {

using pkcs11_test::bytes;
using pkcs11_test::rvOf;
using qeln::service::Decryptor;
using qeln::service::SignGenerator;
using tokenctl2_test::Bytes;

// OpenSSL's PKCS#1 v1.5 block for `message` (digested with `md`, or as it
// stands when md is null), recovered from its signature.
Bytes opensslBlock(tokenctl2_test::RsaKey& key, const EVP_MD* md, const Bytes& message) {
  Bytes input = message;
  // EVP_PKEY_sign takes the finished digest and not the message. The buffer starts at the largest
  // digest size and is then cut to the real one, for example 32 bytes for SHA-256.
  if (md != nullptr) {
    input.resize(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), input.data(), &length, md, nullptr);
    input.resize(length);
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.key, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  // Naming the digest makes OpenSSL put the DigestInfo prefix before it. Without this call the
  // input is padded as it stands, which is the form wanted for a null md.
  if (md != nullptr) EVP_PKEY_CTX_set_signature_md(ctx, md);
  Bytes signature(static_cast<size_t>(key.bits / 8));
  size_t length = signature.size();
  const int ok = EVP_PKEY_sign(ctx, signature.data(), &length, input.data(), input.size());
  EVP_PKEY_CTX_free(ctx);
  // An empty result cannot equal a block of k bytes, so a failure in OpenSSL shows up as a
  // mismatch in the caller.
  if (ok != 1) return {};
  // The public operation undoes the private one and leaves the padded block, which can then be
  // compared byte by byte with the encoder's.
  return key.rawPublic(signature);
}

Bytes encodeBlock(size_t k, const Bytes& data, int32_t hashId, int32_t* status) {
  // The 0xEE filling makes a byte that the encoder leaves unwritten visible, since it would differ
  // from OpenSSL's block.
  Bytes block(k, 0xEE);
  *status = SignGenerator::encodeDigestInfo(static_cast<int32_t>(k), data.data(), data.size(), hashId, block.data());
  return block;
}

TEST(SignGeneratorBlocks, DigestInfoBlocksAreOpenSslsOwn) {
  qeln::base::toolkitStartup();
  tokenctl2_test::RsaKey small(1024), large(2048);
  const Bytes message = tokenctl2_test::patternBytes(300, 0x31);
  struct Case {
    int32_t hashId;
    const EVP_MD* md;
  } cases[] = {{3, EVP_sha1()}, {5, EVP_sha256()}, {6, EVP_sha384()}, {7, EVP_sha512()}};
  for (tokenctl2_test::RsaKey* key : {&small, &large}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << key->bits << " bits, hash " << c.hashId);
      int32_t status = -1;
      const Bytes block = encodeBlock(key->bits / 8, message, c.hashId, &status);
      ASSERT_EQ(status, 0);
      EXPECT_EQ(tokenctl2_test::toHex(block), tokenctl2_test::toHex(opensslBlock(*key, c.md, message)));
    }
  }
  // SHA-256 with a 2048-bit key: 00 01, 202 bytes of FF, 00, prefix, digest.
  int32_t status = -1;
  // The sum is 256 = 2 + 202 + 1 + 19 + 32, with 19 bytes of prefix and 32 of digest. The FF run
  // therefore fills offsets 2 to 203, the zero stands at 204, and 205 holds 0x30, the DER SEQUENCE
  // tag that opens the DigestInfo.
  const Bytes block = encodeBlock(256, message, 5, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x01);
  EXPECT_EQ(std::count(block.begin() + 2, block.begin() + 204, 0xFF), 202);
  EXPECT_EQ(block[204], 0x00);
  EXPECT_EQ(block[205], 0x30);
}

TEST(SignGeneratorBlocks, DataSignedAsGivenAndWhatIsRefused) {
  qeln::base::toolkitStartup();
  tokenctl2_test::RsaKey key(1024);
  // Exactly k bytes are the block itself, whatever they hold.
  const Bytes whole = tokenctl2_test::patternBytes(128, 0x52);
  int32_t status = -1;
  // Hash id 9 takes the data without digesting it. At a length of exactly k there is no room for
  // padding, and none is added.
  EXPECT_EQ(encodeBlock(128, whole, 9, &status), whole);
  EXPECT_EQ(status, 0);
  // 117 bytes take 8 bytes of FF, as OpenSSL pads them.
  const Bytes most = tokenctl2_test::patternBytes(117, 0x53);
  // 117 is the longest padded input for k = 128: two leading bytes, 8 of FF and the zero take 11.
  const Bytes block = encodeBlock(128, most, 9, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(block, opensslBlock(key, nullptr, most));
  // The count stops before the last 117 bytes because the data itself may contain FF.
  EXPECT_EQ(std::count(block.begin(), block.end() - 117, 0xFF), 8);

  // 118 bytes would leave 7 bytes of FF, one short of the minimum of 8 in PKCS#1 v1.5; 127 leaves
  // less still, and 129 is longer than the block. The last three rows carry 20 bytes, which would
  // fit, so there the hash id is the reason for the refusal.
  struct Refused {
    const char* name;
    size_t length;
    int32_t hashId;
  } refused[] = {
      {"118 bytes for a 1024-bit key", 118, 9},
      {"127 bytes for a 1024-bit key", 127, 9},
      {"129 bytes for a 1024-bit key", 129, 9},
      {"SHA-224", 20, 4},
      {"hash id 8", 20, 8},
      {"hash id 0", 20, 0},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    encodeBlock(128, tokenctl2_test::patternBytes(r.length, 1), r.hashId, &status);
    EXPECT_NE(status, 0);
  }
}

TEST(SignServiceRules, WhichCallsEndTheOperationAndWhichMechanismsPass) {
  uint8_t out = 0;
  // The operation stays open in two cases, so that the caller can call again with a proper buffer:
  // a successful length query, which has a null output, and a buffer that was too small. The other
  // errors end it even when the output is null.
  struct End {
    CK_RV rv;
    const void* output;
    bool ends;
  } ends[] = {
      {CKR_OK, &out, true},           {CKR_OK, nullptr, false},         {CKR_BUFFER_TOO_SMALL, &out, false},
      {CKR_DATA_LEN_RANGE, &out, true}, {CKR_USER_NOT_LOGGED_IN, nullptr, true}, {CKR_DEVICE_ERROR, &out, true},
  };
  for (const End& e : ends) EXPECT_EQ(qeln::service::operationEnds(e.rv, e.output), e.ends) << e.rv;

  // Each mechanism goes through both checks, so a row also shows that what one service accepts the
  // other refuses. The last three rows are RSA mechanisms too, and neither takes them.
  struct Mechanism {
    CK_MECHANISM_TYPE type;
    CK_RV decrypt, keyPair;
  } mechanisms[] = {
      {CKM_RSA_PKCS, CKR_OK, CKR_MECHANISM_INVALID},
      {CKM_RSA_PKCS_KEY_PAIR_GEN, CKR_MECHANISM_INVALID, CKR_OK},
      {CKM_RSA_PKCS_OAEP, CKR_MECHANISM_INVALID, CKR_MECHANISM_INVALID},
      {CKM_RSA_X_509, CKR_MECHANISM_INVALID, CKR_MECHANISM_INVALID},
      {CKM_SHA256_RSA_PKCS, CKR_MECHANISM_INVALID, CKR_MECHANISM_INVALID},
  };
  for (const Mechanism& m : mechanisms) {
    CK_MECHANISM mechanism = {m.type, nullptr, 0};
    EXPECT_EQ(rvOf([&] { qeln::service::checkDecryptMechanism(&mechanism); }), m.decrypt) << m.type;
    EXPECT_EQ(rvOf([&] { qeln::service::checkKeyPairMechanism(&mechanism); }), m.keyPair) << m.type;
  }
  EXPECT_EQ(rvOf([] { qeln::service::checkDecryptMechanism(nullptr); }), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(rvOf([] { qeln::service::checkKeyPairMechanism(nullptr); }), CKR_ARGUMENTS_BAD);
}

// The token's signatures, counted on their way to the real control library.
int signatures = 0;
using SignFn = int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*);
// A plain global, because the counting function is installed as a bare function pointer and has no
// object to carry the original in.
SignFn realSign = nullptr;
// Its signature must match SignFn exactly: it is stored as a void pointer and called through that
// type.
int32_t countingSign(int32_t token, int32_t slot, const uint8_t* in, int32_t length, uint8_t* out) {
  ++signatures;
  return realSign(token, slot, in, length, out);
}

// Gives each test a slot with an open read/write session, a logged-in user, and a counter on the
// token's signature call, so that a test can tell a refusal made before the token from one that
// reached it.
class KeyServices : public pkcs11_test::CoreOverEmulator {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CoreOverEmulator::SetUp());
    qeln::base::toolkitStartup();
    token();
    slot = slots->slots().front().get();
    pool = std::make_unique<qeln::session::SessionPool>(slots.get());
    // The finger has to be ready before openSession, since the first session of the slot runs the
    // fingerprint step.
    presentFinger("aaa");
    ASSERT_EQ(rvOf([&] { pool->openSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION); }), CKR_OK);
    const std::string& pin = resetPin();
    ASSERT_EQ(rvOf([&] { slot->login(CKU_USER, bytes(pin), pin.size()); }), CKR_OK);
    qeln::module::ControlApi& api = qeln::module::controlApi();
    // The real function is read before the hook replaces it. In the other order realSign would be
    // the counting function itself, which would then call itself without end.
    realSign = api.get<SignFn>(qeln::module::kGenerateSignature);
    api.setForTest(qeln::module::kGenerateSignature, reinterpret_cast<void*>(&countingSign));
    // The counter is a global and outlives the fixture, so it still holds the count of the test
    // before.
    signatures = 0;
  }
  void TearDown() override {
    // Puts the real entry back before the base class tears down, so that the hook does not stay in
    // the control API for later tests.
    qeln::module::controlApi().setForTest(qeln::module::kGenerateSignature, reinterpret_cast<void*>(realSign));
    CoreOverEmulator::TearDown();
  }
  // A new key pair of `bits` on the token; the public key as OpenSSL's.
  EVP_PKEY* generate(CK_ULONG bits, CK_OBJECT_HANDLE* priv) {
    CK_BBOOL yes = CK_TRUE;
    // The id carries the key size, for example svc2048.
    std::string id = "svc" + std::to_string(bits);
    CK_ATTRIBUTE pub[] = {{CKA_ID, id.data(), id.size()}, {CKA_MODULUS_BITS, &bits, sizeof bits}};
    CK_ATTRIBUTE prv[] = {{CKA_SIGN, &yes, 1}};
    CK_OBJECT_HANDLE pubHandle = 0;
    EXPECT_EQ(rvOf([&] { slot->token()->generateKeyPair(pub, 2, prv, 1, &pubHandle, priv); }), CKR_OK);
    // Handles count from 1 and the attribute lists from 0, hence the subtraction. The caller owns
    // the returned key and frees it with EVP_PKEY_free.
    return tokenctl2_test::publicKeyFromBlob(pkcs11_test::publicBlobOf(*slot->token()->attrLists()[pubHandle - 1]));
  }

  qeln::token::Slot* slot = nullptr;
  std::unique_ptr<qeln::session::SessionPool> pool;
};

TEST_F(KeyServices, SignaturesFollowTheTwoCallProtocolAndOpenSslVerifiesThem) {
  CK_OBJECT_HANDLE priv = 0;
  EVP_PKEY* key = generate(2048, &priv);
  ASSERT_NE(key, nullptr);
  const Bytes message = tokenctl2_test::patternBytes(1000, 0x44);
  const qeln::service::SignContext sha256{qeln::service::kHashSha256, priv};

  CK_ULONG length = 0;
  // A null signature asks for the length only: 256 bytes for a 2048-bit key.
  ASSERT_EQ(rvOf([&] { SignGenerator::sign(*slot, sha256, message.data(), message.size(), nullptr, &length); }),
            CKR_OK);
  EXPECT_EQ(length, 256u);
  Bytes signature(256);
  // One byte short. The call fails but still reports the length needed, so the caller can enlarge
  // its buffer and repeat it.
  length = 255;
  EXPECT_EQ(rvOf([&] { SignGenerator::sign(*slot, sha256, message.data(), message.size(), signature.data(), &length); }),
            CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(signatures, 0);  // neither call reached the token

  // On the way in the length is the room the caller states; on the way out it is the size of the
  // signature.
  length = 300;
  ASSERT_EQ(rvOf([&] { SignGenerator::sign(*slot, sha256, message.data(), message.size(), signature.data(), &length); }),
            CKR_OK);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(signatures, 1);
  EXPECT_TRUE(tokenctl2_test::verifySha256(key, message, signature));

  // CKM_RSA_PKCS with exactly k bytes: the token signs them unchanged.
  const Bytes raw = [] {
    Bytes b = tokenctl2_test::patternBytes(256, 0x61);
    // A leading zero keeps the block, read as a number, below the modulus. RSA works modulo that
    // number, so a larger block would not come back unchanged from the public operation below.
    b[0] = 0x00;
    return b;
  }();
  const qeln::service::SignContext none{qeln::service::kHashNone, priv};
  ASSERT_EQ(rvOf([&] { SignGenerator::sign(*slot, none, raw.data(), raw.size(), signature.data(), &length); }),
            CKR_OK);
  EXPECT_EQ(tokenctl2_test::rawPublicWith(key, signature), raw);
  // Data too long for the block, or a null length: refused before the token.
  signatures = 0;
  // Padding takes at least 11 bytes, so a 256-byte block holds at most 245 of data; 246 is the
  // first length too long, and it is not the full 256 that would pass as a ready block.
  const Bytes tooLong(246, 0x01);
  EXPECT_EQ(rvOf([&] { SignGenerator::sign(*slot, none, tooLong.data(), tooLong.size(), signature.data(), &length); }),
            CKR_DATA_LEN_RANGE);
  EXPECT_EQ(rvOf([&] { SignGenerator::sign(*slot, none, raw.data(), raw.size(), signature.data(), nullptr); }),
            CKR_ARGUMENTS_BAD);
  EXPECT_EQ(rvOf([&] { SignGenerator::sign(*slot, none, nullptr, 20, signature.data(), &length); }),
            CKR_ARGUMENTS_BAD);
  // A key the token does not have: its length is 0.
  const qeln::service::SignContext missing{qeln::service::kHashSha256, priv == 3 ? 7 : 3};
  EXPECT_EQ(rvOf([&] { SignGenerator::sign(*slot, missing, raw.data(), raw.size(), signature.data(), &length); }),
            CKR_ARGUMENTS_BAD);
  EXPECT_EQ(signatures, 0);

  ASSERT_EQ(rvOf([&] { slot->logout(); }), CKR_OK);
  // The same call succeeded above while the user was logged in, so the logout alone accounts for
  // the error.
  EXPECT_EQ(rvOf([&] { SignGenerator::sign(*slot, sha256, message.data(), message.size(), signature.data(), &length); }),
            CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(signatures, 0);
  EVP_PKEY_free(key);
}

// The ciphertext comes from openssl pkeyutl under the generated public key.
TEST_F(KeyServices, DecryptionOfOpensslCiphertextWithTheLengthProtocol) {
  CK_OBJECT_HANDLE priv = 0;
  EVP_PKEY* key = generate(1024, &priv);
  ASSERT_NE(key, nullptr);
  const std::string dir = emu->directory();
  ASSERT_TRUE(pkcs11_test::writePublicPem(key, dir + "/generated.pem"));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl reads it. No newline is written, so the plaintext is exactly 32 bytes.
  std::ofstream(dir + "/secret.bin", std::ios::binary) << "a session key of 32 bytes, here.";
  // No padding option is given, so pkeyutl uses its RSA default, PKCS#1 v1.5, which is the padding
  // of CKM_RSA_PKCS.
  const std::string command = "openssl pkeyutl -encrypt -pubin -inkey '" + dir + "/generated.pem' -in '" + dir +
                              "/secret.bin' -out '" + dir + "/secret.enc' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir + "/secret.enc", std::ios::binary);
  const Bytes ciphertext((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One block of a 1024-bit key; a shorter file would mean that the encryption went wrong before
  // the decryptor is even tried.
  ASSERT_EQ(ciphertext.size(), 128u);

  const qeln::service::DecryptContext context{priv};
  CK_ULONG length = 0;
  // Unlike the signature length, the plaintext length does not follow from the key size: 32 is
  // known only once the padding has been removed, so even this query needs the decryption.
  ASSERT_EQ(rvOf([&] { Decryptor::decrypt(context, *slot, ciphertext.data(), ciphertext.size(), nullptr, &length); }),
            CKR_OK);
  EXPECT_EQ(length, 32u);
  Bytes plain(64, 0);
  // One byte less than the plaintext, to hit the boundary; the needed 32 is reported back.
  length = 31;
  EXPECT_EQ(rvOf([&] { Decryptor::decrypt(context, *slot, ciphertext.data(), ciphertext.size(), plain.data(), &length); }),
            CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 32u);
  length = plain.size();
  ASSERT_EQ(rvOf([&] { Decryptor::decrypt(context, *slot, ciphertext.data(), ciphertext.size(), plain.data(), &length); }),
            CKR_OK);
  ASSERT_EQ(length, 32u);
  // The buffer has 64 bytes and only the first 32 belong to the plaintext.
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 32), "a session key of 32 bytes, here.");

  const Bytes huge(257, 0x01);
  EXPECT_EQ(rvOf([&] { Decryptor::decrypt(context, *slot, huge.data(), huge.size(), plain.data(), &length); }),
            CKR_ENCRYPTED_DATA_LEN_RANGE);
  EXPECT_EQ(rvOf([&] { Decryptor::decrypt(context, *slot, ciphertext.data(), ciphertext.size(), plain.data(), nullptr); }),
            CKR_ARGUMENTS_BAD);
  // The length is the right one for this key, so the null pointer is the only thing wrong with the
  // call.
  EXPECT_EQ(rvOf([&] { Decryptor::decrypt(context, *slot, nullptr, 128, plain.data(), &length); }), CKR_ARGUMENTS_BAD);
  ASSERT_EQ(rvOf([&] { slot->logout(); }), CKR_OK);
  EXPECT_EQ(rvOf([&] { Decryptor::decrypt(context, *slot, ciphertext.data(), ciphertext.size(), plain.data(), &length); }),
            CKR_USER_NOT_LOGGED_IN);
  EVP_PKEY_free(key);
}

}  // namespace
