// QVSign over every family and its parameters, the checks that come before
// the family's work, and the key container.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/module_state.h"
#include "crypto/toolkit_tables.h"
#include "tests/support/output_watch.h"
#include "tests/toolkit_sign/sign_support.h"

namespace {

using namespace sign_test;

const Bytes kData = toolkit_test::hex("4c756d6f726120746f6b656e207369676e6174757265");

// SetUp runs before each test, but the tests share one process, so a module setting that a test
// changes lasts beyond that test unless it is put back.
class SignApi : public testing::Test {
 protected:
  void SetUp() override { toolkit_test::startToolkit(); }
};

// Compares the whole object byte by byte, so a QVKey passes when pointers, lengths and any padding
// are zero. Clearing just the kind field would not be enough.
bool allZero(const QVKey& key) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
  for (size_t i = 0; i < sizeof key; ++i)
    if (bytes[i]) return false;
  return true;
}

// On entry the size of sig is the room offered; on success sig is cut to the length written. After
// a failure it keeps its size, so the same buffer can be used for another attempt.
int32_t signWith(const QVSignParams& p, Bytes& sig) {
  int32_t length = int32_t(sig.size());
  const int32_t status = QVSign_Sign(sig.data(), &length, kData.data(), int32_t(kData.size()), &p);
  if (status == 0) sig.resize(size_t(length));
  return status;
}

// Passes the full size of sig as the signature length, so sig must already be trimmed as signWith
// leaves it.
int32_t verifyWith(const QVSignParams& p, const Bytes& sig, const Bytes& data = kData) {
  return QVSign_Verify(sig.data(), int32_t(sig.size()), data.data(), int32_t(data.size()), &p);
}

TEST_F(SignApi, EveryFamilySignsAndVerifies) {
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    KeyPair kp;
    ASSERT_NO_FATAL_FAILURE(load(f, kp));
    // 600 bytes is room, not the expected length; signWith trims it before verification.
    Bytes sig(600);
    ASSERT_EQ(0, signWith(kp.params(f, &kp.priv), sig));
    EXPECT_EQ(0, verifyWith(kp.params(f, &kp.pub), sig));
    Bytes changed = kData;
    changed[3] ^= 0x10;
    EXPECT_NE(0, verifyWith(kp.params(f, &kp.pub), sig, changed));
    // Damaged after the changed-data check, so that each refusal has one cause. The index relies
    // on the trimmed size: a 256-byte signature is hit at byte 128, while an untrimmed buffer of
    // 600 would be hit at byte 300, past the signature's end.
    sig[sig.size() / 2] ^= 0x01;
    EXPECT_NE(0, verifyWith(kp.params(f, &kp.pub), sig));
  }
}

// The room the caller gives is checked and the needed length comes back.
TEST_F(SignApi, TooLittleRoomGivesTheNeededLength) {
  // The first field is an index into families(), so reordering that list changes what these rows
  // test. For the RSA rows the needed length is the modulus size: 2048 / 8 = 256.
  const struct {
    size_t family;
    int32_t status;
    int32_t needed;
  } cases[] = {{1, QVRSA_OUTPUT_TOO_SMALL, 256}, {4, QVRSA_OUTPUT_TOO_SMALL, 256}, {9, QVKCDSA_BUFFER_TOO_SMALL, 72}};
  for (const auto& t : cases) {
    const Family& f = families()[t.family];
    SCOPED_TRACE(f.name);
    KeyPair kp;
    ASSERT_NO_FATAL_FAILURE(load(f, kp));
    const QVSignParams p = kp.params(f, &kp.priv);
    // One byte short of what is needed, 255 for 256 or 71 for 72, which is the tightest failing
    // case. The 0xee fill makes a partial write visible.
    Bytes sig(size_t(t.needed) - 1, 0xee);
    int32_t length = int32_t(sig.size());
    EXPECT_EQ(t.status, QVSign_Sign(sig.data(), &length, kData.data(), int32_t(kData.size()), &p));
    EXPECT_EQ(t.needed, length);
    // A refused call must leave the buffer as it was, with no part of a signature in it.
    EXPECT_EQ(Bytes(sig.size(), 0xee), sig);
  }
}

TEST_F(SignApi, CombinationsThatDoNotFitAreRefusedFirst) {
  KeyPair rsa, kcdsa;
  ASSERT_NO_FATAL_FAILURE(load(families()[1], rsa));
  ASSERT_NO_FATAL_FAILURE(load(families()[9], kcdsa));
  const QVSignParams v15 = rsa.params(families()[1], &rsa.priv);
  const QVSignParams pss = rsa.params(families()[4], &rsa.priv);
  const QVSignParams kc = kcdsa.params(families()[9], &kcdsa.priv);
  // Takes the parameters by value, so a row's change does not reach the next row. The copy is
  // shallow: the key and parameter pointers still refer to rsa, kcdsa and badParams, which have to
  // outlive the loop.
  auto with = [](QVSignParams p, auto change) {
    change(p);
    return p;
  };
  // Well-formed DER, a SET of three content bytes holding the INTEGER 5, where a SEQUENCE is
  // expected. The same bytes give different statuses: QVKCDSA_BAD_PARAMETERS when signing and
  // QVKCDSA_BAD_SEQUENCE when verifying.
  const Bytes badParams = {0x31, 0x03, 0x02, 0x01, 0x05};
  const struct {
    const char* name;
    QVSignParams params;
    bool signing;
    int32_t status;
  } cases[] = {
      {"no key", with(v15, [](QVSignParams& p) { p.key = nullptr; }), true, QVKEY_NO_KEY},
      {"scheme 3", with(v15, [](QVSignParams& p) { p.scheme = 3; }), true, QVKEY_BAD_SCHEME},
      {"v1.5 with a public key", with(v15, [&](QVSignParams& p) { p.key = &rsa.pub; }), true, QVKEY_WRONG_KIND},
      {"v1.5 verified with a private key", v15, false, QVKEY_WRONG_KIND},
      {"v1.5 hash 9", with(v15, [](QVSignParams& p) { p.pkcs1Hash = 9; }), true, QVKEY_BAD_SCHEME},
      {"v1.5 hash 2", with(v15, [](QVSignParams& p) { p.pkcs1Hash = 2; }), true, QVKEY_BAD_SCHEME},
      // 8 would mean "no hash" to RSA: the data would be signed as it is.
      {"v1.5 HAS-160", with(v15, [](QVSignParams& p) { p.pkcs1Hash = QV_HASH_HAS160; }), true, QVKEY_BAD_SCHEME},
      {"v1.5 with a KCDSA key", with(v15, [&](QVSignParams& p) { p.key = &kcdsa.priv; }), true, QVKEY_WRONG_KIND},
      {"PSS mask hash 9", with(pss, [](QVSignParams& p) { p.pssMgfHash = 9; }), true, QVKEY_BAD_SCHEME},
      {"PSS HAS-160", with(pss, [](QVSignParams& p) { p.pssHash = QV_HASH_HAS160; }), true, QVKEY_BAD_SCHEME},
      {"KCDSA with an RSA key", with(kc, [&](QVSignParams& p) { p.key = &rsa.priv; }), true, QVKEY_WRONG_KIND},
      {"KCDSA verified with x", kc, false, QVKEY_WRONG_KIND},
      {"KCDSA hash 2", with(kc, [](QVSignParams& p) { p.kcdsaHash = 2; }), true, QVKEY_BAD_SCHEME},
      {"KCDSA without parameters", with(kc, [](QVSignParams& p) { p.kcdsaParams = nullptr; }), true,
       QVKCDSA_BAD_PARAMETERS},
      {"KCDSA verified without parameters",
       with(kc, [&](QVSignParams& p) { p.key = &kcdsa.pub, p.kcdsaParamsLength = 0; }), false,
       QVKCDSA_BAD_PARAMETERS},
      {"KCDSA signed with a SET", with(kc, [&](QVSignParams& p) {
         p.kcdsaParams = badParams.data(), p.kcdsaParamsLength = int32_t(badParams.size());
       }), true, QVKCDSA_BAD_PARAMETERS},
      {"KCDSA verified with a SET", with(kc, [&](QVSignParams& p) {
         // The public key is set as well, so that the parameters are the one thing wrong with this
         // row; a private key is refused with QVKEY_WRONG_KIND.
         p.key = &kcdsa.pub, p.kcdsaParams = badParams.data(), p.kcdsaParamsLength = int32_t(badParams.size());
       }), false, QVKCDSA_BAD_SEQUENCE},
  };
  uint8_t sig[600] = {};
  lumora::test::OutputWatch watch;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // Set again for each row because QVSign_Sign can write a needed length back through it.
    int32_t length = sizeof sig;
    // Verification gets 72 zero bytes, even for the RSA row whose signatures are 256 bytes long.
    // The expected status must therefore come from the key or parameter checks, not from the
    // signature.
    const int32_t status = t.signing ? QVSign_Sign(sig, &length, kData.data(), int32_t(kData.size()), &t.params)
                                     : QVSign_Verify(sig, 72, kData.data(), int32_t(kData.size()), &t.params);
    EXPECT_EQ(t.status, status);
  }
  EXPECT_EQ("", watch.stop().stdoutText);
  EXPECT_EQ(QVKEY_NULL_ARGUMENT, QVSign_Sign(sig, nullptr, kData.data(), 1, nullptr));
}

TEST_F(SignApi, PkcsV15SigningNeedsTheNonApprovedAlgorithms) {
  KeyPair kp;
  ASSERT_NO_FATAL_FAILURE(load(families()[1], kp));
  const QVSignParams p = kp.params(families()[1], &kp.priv);
  Bytes sig(600);
  QVCrypto_SetNonApprovedMode(0);
  const int32_t refused = signWith(p, sig);
  // The refusal is stored and the flag set back to 1 before anything is checked, so a failing
  // assertion cannot leave the flag at 0.
  QVCrypto_SetNonApprovedMode(1);
  EXPECT_EQ(QVKEY_NON_APPROVED, refused);
  ASSERT_EQ(0, signWith(p, sig));
}

// A key made elsewhere: QVKey_Init's signer gets the encoded block.
TEST_F(SignApi, AnExternalSignerMakesTheV15Signature) {
  KeyPair kp;
  ASSERT_NO_FATAL_FAILURE(load(families()[0], kp));
  QVKey external{};
  // The last argument comes back to the callback as user, so kp has to outlive every signature
  // made through external.
  ASSERT_EQ(0, QVKey_Init(&external, [](uint8_t* out, int32_t* outLength, const uint8_t* block, int32_t blockLength,
                                        void* user) -> int32_t {
              auto* key = static_cast<QVKey*>(user);
              // A null block is a length query: the callback reports 128, the modulus size of a
              // 1024-bit key, and signs nothing.
              if (!block) {
                *outLength = 128;
                return 0;
              }
              QVRsaParams raw{};
              raw.signatureScheme = QVRSA_SIGN_PKCS1_V15;
              // The block has its hashing behind it, so it is passed as a digest with no hash
              // named; naming one would make QVRsa_Sign treat it as hashed data of that kind.
              raw.hash = QVRSA_HASH_NONE;
              raw.inputForm = QVRSA_INPUT_IS_DIGEST;
              raw.privateKey = &key->record.rsaPrivate;
              return QVRsa_Sign(out, outLength, block, blockLength, &raw);
            }, &kp.priv));
  // Starts at -1 to show that the call writes 0 even though it returns an error. A loaded private
  // key also gives 0, but with status 0.
  int32_t length = -1;
  EXPECT_EQ(QVKEY_NO_LENGTH, QVKey_GetLength(&external, &length));
  EXPECT_EQ(0, length);
  QVSignParams p = kp.params(families()[0], &external);
  Bytes sig(600);
  ASSERT_EQ(0, signWith(p, sig));
  EXPECT_EQ(0, verifyWith(kp.params(families()[0], &kp.pub), sig));
  EXPECT_EQ(0, QVKey_Free(&external));
  EXPECT_TRUE(allZero(external));
}

TEST_F(SignApi, ContainersByKind) {
  const struct {
    size_t family;
    bool privateHalf;
    int32_t length;  // QVKey_GetLength
  } cases[] = {
      {0, false, 128}, {0, true, 0}, {1, false, 256}, {1, true, 0},
      {7, false, 128}, {7, true, 0}, {9, false, 256}, {9, true, 0},
  };
  for (const auto& t : cases) {
    const Family& f = families()[t.family];
    SCOPED_TRACE(std::string(f.name) + (t.privateHalf ? " private" : " public"));
    KeyPair kp;
    ASSERT_NO_FATAL_FAILURE(load(f, kp));
    QVKey& key = t.privateHalf ? kp.priv : kp.pub;
    int32_t length = 0x5a5a5a5a;  // what was in the caller's memory
    EXPECT_EQ(0, QVKey_GetLength(&key, &length));
    EXPECT_EQ(t.length, length);
    // The KeyPair destructor frees this half again, so freeing a cleared container has to be
    // harmless; its status is ignored there.
    EXPECT_EQ(0, QVKey_Free(&key));
    EXPECT_TRUE(allZero(key));
  }
}

TEST_F(SignApi, FailedLoadsLeaveAnEmptyContainer) {
  KeyPair kp;
  ASSERT_NO_FATAL_FAILURE(load(families()[1], kp));
  const Bytes priv = toolkit_test::opensslPkcs1Der(kp.rsa->pkey.get(), true);
  const Bytes cut(priv.begin(), priv.end() - 40);  // ends inside qInv: eight components read
  const struct {
    const char* name;
    Bytes der;
    int32_t kind;
    int32_t status;
  } cases[] = {
      {"kind 0", priv, 0, QVKEY_NULL_ARGUMENT},   {"kind 3", priv, 3, QVKEY_NULL_ARGUMENT},
      {"kind 4", priv, 4, QVKEY_NULL_ARGUMENT},   {"kind 7", priv, 7, QVKEY_NULL_ARGUMENT},
      {"kind 10", priv, 10, QVKEY_NULL_ARGUMENT}, {"a cut private key", cut, QV_KEY_RSA_PRIVATE, QVRSA_BAD_DER},
      {"RSA as KCDSA", priv, QV_KEY_KCDSA_PUBLIC, QVKCDSA_BAD_DER},
  };
  lumora::test::OutputWatch watch;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    QVKey key;
    // The fill stands for uninitialised memory. The load must not treat the old bytes as pointers
    // to release, and the zeros checked below can come from nowhere but the call.
    std::memset(&key, 0xa5, sizeof key);
    const int32_t status = QVKey_FromDer(t.der.data(), int32_t(t.der.size()), &key, t.kind);
    EXPECT_EQ(t.status, status);
    EXPECT_TRUE(allZero(key));
    int32_t length = 77;
    // An emptied container still answers a length query, with 0 and status 0, whereas QVKey_Free
    // refuses it as a null argument.
    EXPECT_EQ(0, QVKey_GetLength(&key, &length));
    EXPECT_EQ(0, length);
    EXPECT_EQ(QVKEY_NULL_ARGUMENT, QVKey_Free(&key));
  }
  EXPECT_EQ("", watch.stop().stdoutText);
  EXPECT_EQ(QVKEY_NULL_ARGUMENT, QVKey_FromDer(priv.data(), int32_t(priv.size()), nullptr, QV_KEY_RSA_PRIVATE));
  EXPECT_EQ(QVKEY_NULL_ARGUMENT, QVKey_Free(nullptr));
}

TEST_F(SignApi, PublicKeyLengthSlotAndCertificateKeyKinds) {
  // A fatal check, since the loop below calls through this slot and a null one would crash the
  // test program.
  ASSERT_NE(nullptr, g_QVCryptoOps.rsaGetPublicKeyLength);
  for (int bits : {1024, 2048}) {
    int32_t length = 0;
    // The key belongs to testKey, which keeps it for later tests, so it is not freed here.
    EXPECT_EQ(0, g_QVCryptoOps.rsaGetPublicKeyLength(&length, &toolkit_test::testKey(bits).keys.pub));
    EXPECT_EQ(bits / 8, length);
  }
  // Both KCDSA certificate kinds lead to the same public key kind, and the unmatched values, 0
  // among them, give QV_KEY_NONE.
  const struct {
    int32_t certKind;
    int32_t keyKind;
  } kinds[] = {{QV_CERT_KEY_RSA, QV_KEY_RSA_PUBLIC}, {QV_CERT_KEY_KCDSA, QV_KEY_KCDSA_PUBLIC},
               {QV_CERT_KEY_KCDSA1, QV_KEY_KCDSA_PUBLIC}, {0, QV_KEY_NONE}, {2, QV_KEY_NONE}, {3, QV_KEY_NONE},
               {6, QV_KEY_NONE}};
  for (const auto& k : kinds) EXPECT_EQ(k.keyKind, QVKey_KindOfCertKey(k.certKind)) << k.certKind;
}

}  // namespace
