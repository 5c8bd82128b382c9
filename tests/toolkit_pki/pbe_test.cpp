// Password-based encryption: the key derivations against RFC 6070 and the
// openssl command's KDFs, every type's ciphertext against `openssl enc` with
// keys the openssl command derived, and the checks on what callers and
// received parameters bring.
#include "service/pbe/pbe.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "PBEParameter.h"
#include "PBES2-params.h"
#include "PBKDF2-params.h"
#include "crypto/cipher/cipher_engine.h"
#include "crypto/hash.h"
#include "platform/settings.h"
#include "service/pkcs8/pkcs8.h"
#include "service/pki/pki_support.h"
#include "tests/toolkit_pki/pki_test_support.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using pkitest::Binary;
using pkitest::Bytes;
using toolkit_test::hex;
using toolkit_test::toHex;

std::string hexOf(const Bytes& b) { return toHex(b.data(), b.size()); }
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A QVPbeResult that releases what QVPBE_Encrypt put into it (as the
// EncryptedPrivateKeyInfo record it also is).
struct Encrypted {
  // Zeroing the record lets the destructor run safely after an encryption that was refused or not
  // attempted: releasing an all-zero record succeeds.
  QVPbeResult r{};
  Encrypted() = default;
  // A copy would hold the same pointers as the original, and both destructors would then release
  // them.
  Encrypted(const Encrypted&) = delete;
  Encrypted& operator=(const Encrypted&) = delete;
  ~Encrypted() { QVPKCS8_FreeEncryptedPrivateKeyInfo(&r); }
  Bytes data() const { return Bytes(r.data.data, r.data.data + r.data.length); }
  Bytes parameters() const {
    // A missing parameters block comes back as an empty vector, so a reader such as readPbes2
    // fails at its decode step instead of following a null pointer.
    return r.parameters != nullptr ? Bytes(r.parameters->data, r.parameters->data + r.parameters->length) : Bytes{};
  }
};

// The fields not named here, the IV among them, stay zero. An iteration count of 0 stands for the
// default, which is written into the parameters as 1,024.
QVPbeParams paramsOf(int32_t type, int32_t cipher = 0, int32_t iterations = 0) {
  QVPbeParams p{};
  p.type = type;
  p.cipher = cipher;
  p.iterations = iterations;
  return p;
}

int32_t encrypt(Encrypted& e, const Bytes& data, const Bytes& password, const QVPbeParams* params) {
  return QVPBE_Encrypt(&e.r, data.data(), int32_t(data.size()), password.data(), int32_t(password.size()), params);
}

Bytes decrypt(const QVPbeResult& input, const Bytes& password, int32_t* status) {
  // The plaintext is no longer than the ciphertext, so this is room enough. The extra byte keeps
  // out.data() non-null even for an input whose data is empty.
  Bytes out(size_t(input.data.length) + 1);
  int32_t length = int32_t(out.size());
  *status = QVPBE_Decrypt(out.data(), &length, &input, password.data(), int32_t(password.size()));
  // A failure yields an empty vector, which is also what a zero-length plaintext looks like, so
  // callers have to check the status as well as the bytes.
  out.resize(*status == 0 ? size_t(length) : 0);
  return out;
}

// Gives a repeatable byte pattern: message(3) is 07 26 45, and values wrap at 256, so index 9
// (286) holds 30. Starting from n + 1 bytes and shrinking keeps storage behind data() even when n
// is 0.
Bytes message(size_t n) {
  Bytes v(n + 1);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + 7);
  v.resize(n);
  return v;
}

// A failed assertion here returns from this helper alone and the caller carries on, with the test
// already marked as failed. The -1 makes the parser take text up to its terminating NUL; 20 arcs
// is the most the array holds.
void setOid(OBJECT_IDENTIFIER_t& oid, const char* text) {
  long arcs[20];
  const int count = OBJECT_IDENTIFIER_parse_arcs(text, -1, arcs, 20, nullptr);
  ASSERT_GT(count, 0);
  ASSERT_EQ(OBJECT_IDENTIFIER_set_arcs(&oid, arcs, sizeof arcs[0], unsigned(count)), 0);
}

// An OID that cannot be turned into text gives an empty string, which equals none of the expected
// OIDs, so the failure shows up as a mismatch at the caller.
std::string oidText(const OBJECT_IDENTIFIER_t& oid) {
  char text[64];
  return QVAsn_OidToText(&oid, text, sizeof text) == QV_ASN_OK ? text : "";
}

// The salt and count of a PBEParameter.
void readPbeParameter(const Bytes& der, Bytes* salt, long* iterations) {
  // Results go out through pointers because the ASSERT macros need a function returning void.
  // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since otherwise they would go on with an
  // unset salt or count.
  Binary in(der);
  qvpki::AsnHeap<PBEParameter_t> p(&asn_DEF_PBEParameter);
  ASSERT_EQ(p.decode(&in.b), 0);
  *salt = Bytes(p.value->salt.buf, p.value->salt.buf + p.value->salt.size);
  ASSERT_TRUE(qvpki::integerValue(p.value->iterationCount, iterations));
}

// The salt, count, cipher OID and IV of PBES2-params.
struct Pbes2 {
  Bytes salt, iv;
  long iterations = 0;
  std::string cipherOid;
};

// Works inwards through three encodings: PBES2-params itself, then the PBKDF2 parameters and the
// IV, each stored inside it as a complete DER value that needs a decoder of its own. Everything is
// copied into out, because the decoded structures are gone when the function returns.
void readPbes2(const Bytes& der, Pbes2* out) {
  Binary in(der);
  qvpki::AsnHeap<PBES2_params_t> p(&asn_DEF_PBES2_params);
  ASSERT_EQ(p.decode(&in.b), 0);
  // This is the OID of PBKDF2. It has to match before the parameters are read, since they are
  // decoded as PBKDF2-params below.
  EXPECT_EQ(oidText(p.value->keyDerivationFunc.algorithm), "1.2.840.113549.1.5.12");
  ASSERT_NE(p.value->keyDerivationFunc.parameters, nullptr);
  Binary kdfDer(Bytes(p.value->keyDerivationFunc.parameters->buf,
                      p.value->keyDerivationFunc.parameters->buf + p.value->keyDerivationFunc.parameters->size));
  qvpki::AsnHeap<PBKDF2_params_t> kdf(&asn_DEF_PBKDF2_params);
  ASSERT_EQ(kdf.decode(&kdfDer.b), 0);
  // Neither keyLength nor prf: HMAC-SHA-1 and the cipher's key length.
  EXPECT_EQ(kdf.value->keyLength, nullptr);
  EXPECT_EQ(kdf.value->prf, nullptr);
  // The salt is a CHOICE, so the alternative in use has to be checked before the union member is
  // read.
  ASSERT_EQ(kdf.value->salt.present, PBKDF2_params__salt_PR_specified);
  const OCTET_STRING_t& salt = kdf.value->salt.choice.specified;
  out->salt = Bytes(salt.buf, salt.buf + salt.size);
  ASSERT_TRUE(qvpki::integerValue(kdf.value->iterationCount, &out->iterations));
  out->cipherOid = oidText(p.value->encryptionScheme.algorithm);
  ASSERT_NE(p.value->encryptionScheme.parameters, nullptr);
  Binary ivDer(Bytes(p.value->encryptionScheme.parameters->buf,
                     p.value->encryptionScheme.parameters->buf + p.value->encryptionScheme.parameters->size));
  // The IV parameter is an OCTET STRING with its own tag and length: a 16-byte IV occupies 18
  // bytes, 04 10 and then the IV. Decoding it strips those two header bytes.
  qvpki::AsnHeap<OCTET_STRING_t> iv(&asn_DEF_OCTET_STRING);
  ASSERT_EQ(iv.decode(&ivDer.b), 0);
  out->iv = Bytes(iv.value->buf, iv.value->buf + iv.value->size);
}

// `openssl kdf` of n bytes; hexpass is the password as the KDF takes it
// (for PKCS12KDF already a BMPString).
Bytes opensslKdf(const std::string& kdf, const char* digest, const Bytes& password, const Bytes& salt, long iterations,
                 int n, int id = 0) {
  // Both providers are named because loading one explicitly turns off the automatic loading of the
  // default one, and PBKDF1 lives in the legacy provider. Password and salt travel as hex, so
  // spaces, zero bytes and an empty password need no shell quoting.
  std::string command = "openssl kdf -provider legacy -provider default -keylen " + std::to_string(n) +
                        " -kdfopt digest:" + digest + " -kdfopt hexpass:" + hexOf(password) +
                        " -kdfopt hexsalt:" + hexOf(salt) + " -kdfopt iter:" + std::to_string(iterations);
  // The id is an option of PKCS12KDF alone: 1 derives a key, 2 an IV and 3 a MAC key. The default
  // of 0 leaves the option out for the PBKDF calls.
  if (id != 0) command += " -kdfopt id:" + std::to_string(id);
  return hex(pkitest::output(command + " " + kdf));
}

// Widens each byte to two, high byte zero, and ends with a two-byte terminator that is part of the
// KDF's input. "pw" becomes 00 70 00 77 00 00, and an empty password becomes 00 00 rather than
// nothing.
Bytes bmpString(const Bytes& password) {
  Bytes bmp;
  for (uint8_t b : password) {
    bmp.push_back(0);
    bmp.push_back(b);
  }
  bmp.push_back(0);
  bmp.push_back(0);
  return bmp;
}

// `openssl enc` of data with the given key and IV.
Bytes opensslEnc(const pkitest::TempDir& dir, const std::string& cipher, const Bytes& key, const Bytes& iv,
                 const Bytes& data) {
  // Passing -K and -iv makes openssl use these bytes directly, with no salt header in the output
  // and no derivation of its own. Its default block padding stays on, which the comparison relies
  // on. Each call overwrites the files of the one before.
  dir.write("plain", data);
  pkitest::output("openssl enc -provider legacy -provider default -" + cipher + " -K " + hexOf(key) + " -iv " +
                  hexOf(iv) + " -in " + dir.file("plain") + " -out " + dir.file("cipher"));
  return dir.read("cipher");
}

class Pbe : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each test, so whatever it starts is
  // shared by all of them.
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }
};

TEST_F(Pbe, Pbkdf2MatchesRfc6070) {
  // The vectors are found through LUMORA_SOURCE, which has to name the root of the source tree
  // when the test runs.
  std::ifstream vectors(std::string(getenv("LUMORA_SOURCE")) + "/tests/toolkit_pki/pbkdf2_rfc6070.txt");
  ASSERT_TRUE(vectors.good());
  std::string line;
  int checked = 0;
  while (std::getline(vectors, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string password, salt, expected;
    int32_t iterations = 0, n = 0;
    // Password and salt are written in hex, which lets a vector contain a zero byte without ending
    // the field early. Only the two numbers in the middle are decimal.
    fields >> password >> salt >> iterations >> n >> expected;
    SCOPED_TRACE(line);
    Binary p(hex(password)), s(hex(salt));
    // The output holds exactly n bytes: nothing is written past them, also
    // when n is not a whole number of digests (25 bytes of SHA-1).
    Bytes out(size_t(n) + 20, 0xEE);
    ASSERT_EQ(QVPBKDF2(QV_HASH_SHA1, out.data(), &p.b, &s.b, iterations, n), 0);
    EXPECT_EQ(toHex(out.data(), size_t(n)), expected);
    // The 20 bytes after the requested length were filled with 0xEE and must still hold it. For n
    // = 25 the second SHA-1 block supplies just 5 bytes, so a derivation that stored whole blocks
    // would spill 15 bytes into this area.
    EXPECT_EQ(Bytes(out.begin() + n, out.end()), Bytes(20, 0xEE));
    ++checked;
  }
  // Without this count, a vector file that had lost its lines would let the loop pass without
  // checking anything.
  EXPECT_EQ(checked, 5);
  // RFC 6070's 16,777,216 iterations are beyond the limit of 10,000,000.
  Binary p(std::string("password")), s(std::string("salt"));
  uint8_t out[20];
  EXPECT_EQ(QVPBKDF2(QV_HASH_SHA1, out, &p.b, &s.b, 16777216, 20), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPBKDF2(QV_HASH_SHA1, out, &p.b, &s.b, 10000001, 20), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPBKDF2(QV_HASH_SHA1, out, &p.b, &s.b, 0, 20), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPBKDF2(9, out, &p.b, &s.b, 1, 20), 12);
}

TEST_F(Pbe, DerivationsMatchTheOpensslKdfs) {
  struct Case {
    const char* kdf;
    int32_t hash;
    const char* digest;
    const char* password;
    const char* salt;
    int32_t iterations;
    int32_t n;
    int32_t id;  // PKCS12KDF
  };
  // The lengths cover cut and joined digests. PBKDF1 takes 16 of SHA-1's 20 bytes, and all 32 of
  // SHA-256. PBKDF2 needs a second block for 40 bytes of SHA-256 (32 + 8) and for 70 of SHA-512
  // (64 + 6). PKCS12KDF needs a third for 70 bytes of SHA-256 (32 + 32 + 6). The 20-byte salt does
  // not divide SHA-256's 64-byte block, so its last repetition there is cut short.
  const Case cases[] = {
      {"PBKDF1", QV_HASH_SHA1, "SHA1", "password", "0102030405060708", 1000, 20, 0},
      {"PBKDF1", QV_HASH_SHA1, "SHA1", "pw", "A1A2A3A4A5A6A7A8", 1, 16, 0},
      {"PBKDF1", QV_HASH_SHA256, "SHA256", "pw", "A1A2A3A4A5A6A7A8", 7, 32, 0},
      {"PBKDF2", QV_HASH_SHA256, "SHA256", "password", "73616C74", 10, 40, 0},
      {"PBKDF2", QV_HASH_SHA512, "SHA512", "pw", "0102030405060708", 3, 70, 0},
      {"PKCS12KDF", QV_HASH_SHA1, "SHA1", "password", "0102030405060708", 2048, 24, 1},
      {"PKCS12KDF", QV_HASH_SHA1, "SHA1", "password", "0102030405060708", 2048, 8, 2},
      {"PKCS12KDF", QV_HASH_SHA1, "SHA1", "password", "0102030405060708", 2048, 20, 3},
      {"PKCS12KDF", QV_HASH_SHA1, "SHA1", "", "0102030405060708", 1, 24, 1},
      {"PKCS12KDF", QV_HASH_SHA256, "SHA256", "pw", "000102030405060708090A0B0C0D0E0F10111213", 5, 70, 1},
      {"PKCS12KDF", QV_HASH_SHA512, "SHA512", "pw", "0102030405060708", 3, 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kdf) + " " + c.digest + " " + c.password + " " + std::to_string(c.n));
    const Bytes password = bytesOf(c.password), salt = hex(c.salt);
    Binary p(password), s(salt);
    Bytes ours(size_t(c.n));
    Bytes theirs;
    // The three functions order their arguments differently: the hash comes last in QVPBKDF1 and
    // QVPKCS12_DeriveKey but first in QVPBKDF2, and the output length moves as well. Several of
    // these are plain integers, so a swap would compile.
    if (std::string(c.kdf) == "PBKDF1") {
      ASSERT_EQ(QVPBKDF1(&p.b, &s.b, ours.data(), c.n, c.iterations, c.hash), 0);
      theirs = opensslKdf(c.kdf, c.digest, password, salt, c.iterations, c.n);
    } else if (std::string(c.kdf) == "PBKDF2") {
      ASSERT_EQ(QVPBKDF2(c.hash, ours.data(), &p.b, &s.b, c.iterations, c.n), 0);
      theirs = opensslKdf(c.kdf, c.digest, password, salt, c.iterations, c.n);
    } else {
      // Ours widens the password itself; openssl's KDF takes the BMPString.
      ASSERT_EQ(QVPKCS12_DeriveKey(&s.b, c.n, ours.data(), c.id, c.iterations, &p.b, c.hash), 0);
      theirs = opensslKdf(c.kdf, c.digest, bmpString(password), salt, c.iterations, c.n, c.id);
    }
    EXPECT_EQ(hexOf(ours), hexOf(theirs));
  }
  Binary p(std::string("pw"));
  uint8_t out[64];
  EXPECT_EQ(QVPBKDF1(&p.b, nullptr, out, 21, 1, QV_HASH_SHA1), QV_PKI_ARGUMENT);  // more than one digest
  // The ids used in the table above are 1 to 3, and 4 is refused. The call after it has a valid id
  // but one iteration more than the limit.
  EXPECT_EQ(QVPKCS12_DeriveKey(nullptr, 8, out, 4, 1, &p.b, QV_HASH_SHA1), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS12_DeriveKey(nullptr, 8, out, 1, 10000001, &p.b, QV_HASH_SHA1), QV_PKI_ARGUMENT);
}

// Every type's ciphertext is what `openssl enc` makes of the data with the
// key and IV that the openssl command derives from the salt and count the
// parameters carry.
TEST_F(Pbe, CiphertextsMatchTheOpensslCommand) {
  // The type-1 IV is the setting (the test's environment sets it).
  ASSERT_EQ(plat::settings().pbeFixedIv, "9876543210123456");
  pkitest::TempDir dir;
  // 37 is a multiple of neither block size, so padding is part of what is compared: the ciphertext
  // is 48 bytes for 16-byte blocks and 40 for 8-byte ones.
  const Bytes password = bytesOf("pass word"), data = message(37);
  struct Case {
    int32_t type;
    int32_t cipher;  // PBES2's
    const char* opensslCipher;
  };
  // Types 4 and 5 are left out because encryption with them ends in QVCIPHER_NOT_REGISTERED, as
  // EveryTypeRoundTrips checks. Type 3 appears twice because its cipher is the caller's choice.
  const Case cases[] = {{1, 0, "seed-cbc"},
                        {2, 0, "seed-cbc"},
                        {3, QVCIPHER_SEED, "seed-cbc"},
                        {3, QVCIPHER_ARIA128, "aria-128-cbc"},
                        {6, 0, "des-ede3-cbc"},
                        {7, 0, "des-ede-cbc"},
                        {8, 0, "rc2-cbc"},
                        {9, 0, "rc2-40-cbc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.opensslCipher);
    Encrypted e;
    // A caller's IV: PBES2 takes it, the other types make their own.
    QVPbeParams params = paramsOf(c.type, c.cipher, 1500);
    // The holder is declared in the loop body so that its bytes outlive the encrypt call that
    // reads them through params.iv. The count of 1,500 differs from the default, so reading it
    // back shows that the caller's value was used.
    Binary callerIv(hex("C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF"));
    params.iv = callerIv.b;
    ASSERT_EQ(encrypt(e, data, password, &params), 0);
    EXPECT_EQ(e.r.type, c.type);
    Bytes key, iv;
    if (c.type == 3) {
      Pbes2 p;
      ASSERT_NO_FATAL_FAILURE(readPbes2(e.parameters(), &p));
      // A QVPbeResult has no cipher field, so this OID is what tells the receiver which cipher to
      // run.
      EXPECT_EQ(p.cipherOid, c.cipher == QVCIPHER_SEED ? "1.2.410.200004.1.4" : "1.2.410.100001.1.20");
      EXPECT_EQ(p.salt.size(), 8u);
      EXPECT_EQ(p.iterations, 1500);
      key = opensslKdf("PBKDF2", "SHA1", password, p.salt, p.iterations, 16);
      EXPECT_EQ(p.iv, callerIv.bytes());
      iv = p.iv;
    } else {
      Bytes salt;
      long iterations = 0;
      ASSERT_NO_FATAL_FAILURE(readPbeParameter(e.parameters(), &salt, &iterations));
      EXPECT_EQ(salt.size(), 8u);
      EXPECT_EQ(iterations, 1500);
      if (c.type <= 2) {
        // Types 1 and 2 draw one full SHA-1 digest of 20 bytes. Bytes 0 to 15 are the key; type 2
        // builds its IV from the remaining four.
        const Bytes derived = opensslKdf("PBKDF1", "SHA1", password, salt, iterations, 20);
        ASSERT_EQ(derived.size(), 20u);
        key.assign(derived.begin(), derived.begin() + 16);
        if (c.type == 1) {
          // The setting's 16 characters are used as they stand, one byte per character, and are
          // not read as hex digits.
          iv = bytesOf("9876543210123456");
        } else {
          uint8_t digest[SHA_DIGEST_LENGTH];
          // Type 2 hashes bytes 16 to 19 of the derived value and keeps the first 16 of the 20
          // digest bytes as the IV.
          SHA1(derived.data() + 16, 4, digest);
          iv.assign(digest, digest + 16);
        }
      } else {
        // Type 6 needs three 8-byte DES keys, type 9 has a 40-bit key of 5 bytes, and types 7 and
        // 8 take 16 bytes.
        const int keyLength = c.type == 6 ? 24 : c.type == 9 ? 5 : 16;
        key = opensslKdf("PKCS12KDF", "SHA1", bmpString(password), salt, iterations, keyLength, 1);
        // The same password, salt and count give unrelated bytes for the key and the IV because
        // the id differs. 8 is the block size of both DES and RC2.
        iv = opensslKdf("PKCS12KDF", "SHA1", bmpString(password), salt, iterations, 8, 2);
      }
    }
    EXPECT_EQ(hexOf(e.data()), hexOf(opensslEnc(dir, c.opensslCipher, key, iv, data)));
  }
}

TEST_F(Pbe, EveryTypeRoundTrips) {
  // The empty password, plain ASCII and bytes above 0x7F are all covered, since a password is
  // handled as raw bytes and a sign extension while widening it would matter for the last one.
  const Bytes passwords[] = {Bytes{}, bytesOf("secret"), Bytes{0xB1, 0xE2, 0xBA, 0xB9}};
  // 10,000 bytes: well past the 4,096-byte work buffer the scheme once had.
  const size_t lengths[] = {0, 1, 16, 10000};
  for (int32_t type = 1; type <= 9; ++type) {
    for (int32_t cipher : {int32_t(QVCIPHER_SEED), int32_t(QVCIPHER_ARIA128)}) {
      // Only type 3 looks at the requested cipher, so the other types run once instead of twice.
      if (type != 3 && cipher != QVCIPHER_SEED) continue;
      for (const Bytes& password : passwords) {
        for (size_t length : lengths) {
          SCOPED_TRACE(std::to_string(type) + " cipher " + std::to_string(cipher) + " password " +
                       std::to_string(password.size()) + " length " + std::to_string(length));
          const Bytes data = message(length);
          Encrypted e;
          const QVPbeParams params = paramsOf(type, cipher, 3);
          const int32_t status = encrypt(e, data, password, &params);
          if (type == 4 || type == 5) {
            // RC4 is not in the cipher engine.
            EXPECT_EQ(status, QVCIPHER_NOT_REGISTERED);
            // A refused encryption must leave no half-built record behind, neither parameters nor
            // data.
            EXPECT_EQ(e.r.parameters, nullptr);
            EXPECT_EQ(e.r.data.data, nullptr);
            continue;
          }
          ASSERT_EQ(status, 0);
          // Starting from -1 makes sure that the 0 checked below was really written by decrypt.
          int32_t decrypted = -1;
          EXPECT_EQ(decrypt(e.r, password, &decrypted), data);
          EXPECT_EQ(decrypted, 0);
        }
      }
    }
  }
  // No record: type 1, 1,024 iterations, SEED (16-byte blocks).
  Encrypted e;
  // A null password is accepted as long as its length is 0. The temporary message lives until the
  // end of the full expression, which covers the call.
  ASSERT_EQ(QVPBE_Encrypt(&e.r, message(3).data(), 3, nullptr, 0, nullptr), 0);
  EXPECT_EQ(e.r.type, 1);
  // Three bytes of data and 13 of padding fill one block.
  EXPECT_EQ(e.r.data.length, 16);
  Bytes salt;
  long iterations = 0;
  ASSERT_NO_FATAL_FAILURE(readPbeParameter(e.parameters(), &salt, &iterations));
  EXPECT_EQ(iterations, 1024);
}

// Types 1 and 2 derive the same key and differ in the IV only: a type-1
// ciphertext read as type 2 comes out with its first block changed and the
// rest intact.
TEST_F(Pbe, KisaTypesShareTheKey) {
  const Bytes data = message(48), password = bytesOf("pw");
  Encrypted e;
  const QVPbeParams params = paramsOf(1);
  ASSERT_EQ(encrypt(e, data, password, &params), 0);
  // Only the type is changed; salt, count and ciphertext stay, so decryption derives the same key
  // and builds its IV the type-2 way.
  e.r.type = 2;
  int32_t status = -1;
  const Bytes out = decrypt(e.r, password, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(out.size(), data.size());
  // In CBC the IV is mixed into the first block alone, while later blocks use the ciphertext block
  // before them. The padding sits in the fourth block, after 48 bytes of data, and is therefore
  // intact, which is why the call reports success.
  EXPECT_NE(Bytes(out.begin(), out.begin() + 16), Bytes(data.begin(), data.begin() + 16));
  EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(data.begin() + 16, data.end()));
}

// Received PBES2 parameters that would derive another key or run another
// cipher than the one this code runs are refused, not decrypted wrongly.
TEST_F(Pbe, Pbes2TakesOnlyWhatItCanDecrypt) {
  const Bytes data = message(40), password = bytesOf("pw");
  Encrypted e;
  const QVPbeParams params = paramsOf(3, QVCIPHER_SEED, 5);
  ASSERT_EQ(encrypt(e, data, password, &params), 0);
  using Change = void (*)(PBES2_params_t&, PBKDF2_params_t&);
  // Each case edits the decoded parameters and names the status that decryption must give. The
  // lambdas capture nothing, so they convert to the plain function pointer.
  struct Case {
    const char* name;
    Change change;
    int32_t status;
  };
  const Case cases[] = {
      {"as written", [](PBES2_params_t&, PBKDF2_params_t&) {}, 0},
      {"prf hmacWithSHA1 spelled out",
       [](PBES2_params_t&, PBKDF2_params_t& k) {
         // The memory has to come from calloc, because the ASN.1 code releases it with free()
         // along with the rest of the structure. Zeroing it leaves the optional parameters of the
         // algorithm absent.
         k.prf = static_cast<AlgorithmIdentifier_t*>(calloc(1, sizeof(AlgorithmIdentifier_t)));
         setOid(k.prf->algorithm, "1.2.840.113549.2.7");
       },
       0},
      {"prf hmacWithSHA256",
       [](PBES2_params_t&, PBKDF2_params_t& k) {
         k.prf = static_cast<AlgorithmIdentifier_t*>(calloc(1, sizeof(AlgorithmIdentifier_t)));
         setOid(k.prf->algorithm, "1.2.840.113549.2.9");
       },
       QV_PKI_UNSUPPORTED},
      {"keyLength 16",
       [](PBES2_params_t&, PBKDF2_params_t& k) {
         // 16 is SEED's own key length, so stating it changes nothing. The next case asks for 32
         // bytes, which the cipher cannot take.
         k.keyLength = static_cast<INTEGER_t*>(calloc(1, sizeof(INTEGER_t)));
         asn_long2INTEGER(k.keyLength, 16);
       },
       0},
      {"keyLength 32",
       [](PBES2_params_t&, PBKDF2_params_t& k) {
         k.keyLength = static_cast<INTEGER_t*>(calloc(1, sizeof(INTEGER_t)));
         asn_long2INTEGER(k.keyLength, 32);
       },
       QV_PKI_UNSUPPORTED},
      {"10,000,001 iterations",
       [](PBES2_params_t&, PBKDF2_params_t& k) { asn_long2INTEGER(&k.iterationCount, 10000001); }, QV_PKI_UNSUPPORTED},
      {"scrypt",
       [](PBES2_params_t& p, PBKDF2_params_t&) { setOid(p.keyDerivationFunc.algorithm, "1.3.6.1.4.1.11591.4.11"); },
       QV_PKI_UNSUPPORTED},
      {"AES-128-CBC",
       [](PBES2_params_t& p, PBKDF2_params_t&) { setOid(p.encryptionScheme.algorithm, "2.16.840.1.101.3.4.1.2"); },
       QV_PKI_UNSUPPORTED},
      {"SEED read under 1.2.410.200004.1.15",
       [](PBES2_params_t& p, PBKDF2_params_t&) { setOid(p.encryptionScheme.algorithm, "1.2.410.200004.1.15"); }, 0},
      {"PBKDF2 without parameters",
       [](PBES2_params_t& p, PBKDF2_params_t&) {
         // Clearing the pointer after the release prevents a second one when pbes2 is destroyed,
         // and tells the loop below not to put the PBKDF2 parameters back.
         ASN_STRUCT_FREE(asn_DEF_ANY, p.keyDerivationFunc.parameters);
         p.keyDerivationFunc.parameters = nullptr;
       },
       QV_PKI_PARAMETERS_DECODE},
      {"8-byte IV",
       [](PBES2_params_t& p, PBKDF2_params_t&) {
         // The array is a whole DER value: tag 04, length 08 and then the eight IV bytes. It
         // therefore decodes properly and is refused for its length, not for its form.
         static const uint8_t kIv[] = {0x04, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
         OCTET_STRING_fromBuf(reinterpret_cast<OCTET_STRING_t*>(p.encryptionScheme.parameters),
                              reinterpret_cast<const char*>(kIv), sizeof kIv);
       },
       QVCIPHER_BAD_IV_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh decode of the parameters as written, so one case's change
    // does not carry over into the next.
    Binary written(e.parameters());
    qvpki::AsnHeap<PBES2_params_t> pbes2(&asn_DEF_PBES2_params);
    ASSERT_EQ(pbes2.decode(&written.b), 0);
    Binary kdfDer(
        Bytes(pbes2.value->keyDerivationFunc.parameters->buf,
              pbes2.value->keyDerivationFunc.parameters->buf + pbes2.value->keyDerivationFunc.parameters->size));
    qvpki::AsnHeap<PBKDF2_params_t> kdf(&asn_DEF_PBKDF2_params);
    ASSERT_EQ(kdf.decode(&kdfDer.b), 0);
    c.change(*pbes2.value, *kdf.value);
    // Encoding goes from the inside out: the changed PBKDF2 parameters have to be back in their
    // slot before PBES2-params is encoded. The null check spares the case that removed the slot.
    if (pbes2.value->keyDerivationFunc.parameters != nullptr) {
      Binary changedKdf;
      ASSERT_EQ(QVAsn_EncodeDer(kdf.value, &asn_DEF_PBKDF2_params, &changedKdf.b), 0);
      OCTET_STRING_fromBuf(reinterpret_cast<OCTET_STRING_t*>(pbes2.value->keyDerivationFunc.parameters),
                           reinterpret_cast<const char*>(changedKdf.b.data), changedKdf.b.length);
    }
    Binary changed;
    ASSERT_EQ(QVAsn_EncodeDer(pbes2.value, &asn_DEF_PBES2_params, &changed.b), 0);
    // The record borrows its parameters from changed and its ciphertext from e, which release
    // them. It must not be passed to the free function itself.
    QVPbeResult input{3, &changed.b, e.r.data};
    int32_t status = -1;
    const Bytes out = decrypt(input, password, &status);
    EXPECT_EQ(status, c.status);
    if (c.status == 0) EXPECT_EQ(out, data);
  }
}

TEST_F(Pbe, CallerRecordsAndBuffers) {
  const Bytes data = message(20), password = bytesOf("pw");
  // The count asked for, the status of the encryption, and the count that is then found in the
  // parameters. The last one is not looked at when encryption is refused.
  struct Count {
    int32_t requested;
    int32_t status;
    long written;
  };
  for (const Count& c : {Count{0, 0, 1024}, Count{-5, 0, 1024}, Count{2048, 0, 2048}, Count{10000000, 0, 0},
                         Count{10000001, QV_PKI_ARGUMENT, 0}}) {
    if (c.requested == 10000000) continue;  // allowed, but too slow for a unit test
    SCOPED_TRACE(c.requested);
    Encrypted e;
    const QVPbeParams params = paramsOf(2, 0, c.requested);
    ASSERT_EQ(encrypt(e, data, password, &params), c.status);
    if (c.status != 0) continue;
    Bytes salt;
    long iterations = 0;
    ASSERT_NO_FATAL_FAILURE(readPbeParameter(e.parameters(), &salt, &iterations));
    EXPECT_EQ(iterations, c.written);
  }
  {
    Encrypted e;
    // 10 is the first number past the last type.
    QVPbeParams p = paramsOf(10);
    EXPECT_EQ(encrypt(e, data, password, &p), QV_PKI_UNSUPPORTED);
    p = paramsOf(3, QVCIPHER_ARIA192);
    EXPECT_EQ(encrypt(e, data, password, &p), QV_PKI_UNSUPPORTED);
    EXPECT_EQ(e.r.parameters, nullptr);
  }
  // PBES2 keeps a caller's IV of exactly one block and draws one otherwise.
  for (size_t ivLength : {size_t(16), size_t(15)}) {
    SCOPED_TRACE(ivLength);
    const Bytes iv = message(ivLength);
    QVPbeParams p = paramsOf(3, QVCIPHER_SEED);
    Binary ivHolder(iv);
    p.iv = ivHolder.b;
    Encrypted e;
    ASSERT_EQ(encrypt(e, data, password, &p), 0);
    Pbes2 written;
    ASSERT_NO_FATAL_FAILURE(readPbes2(e.parameters(), &written));
    // A 15-byte IV is neither padded nor refused: the parameters must still carry a full block,
    // which is then a drawn one.
    ASSERT_EQ(written.iv.size(), 16u);
    EXPECT_EQ(written.iv == iv, ivLength == 16);
  }
  // Decryption wants room for the whole ciphertext and says how much.
  Encrypted e;
  const QVPbeParams p = paramsOf(1);
  ASSERT_EQ(encrypt(e, data, password, &p), 0);
  Bytes out(64, 0xAA);
  // The 20 bytes of data encrypt to 32, so the room offered is 31. The plaintext would fit, but
  // the size asked for is that of the ciphertext, and the refusal must leave the output bytes
  // alone.
  int32_t room = e.r.data.length - 1;
  EXPECT_EQ(QVPBE_Decrypt(out.data(), &room, &e.r, password.data(), 2), QV_PKI_BUFFER_TOO_SMALL);
  EXPECT_EQ(room, e.r.data.length);
  EXPECT_EQ(out, Bytes(64, 0xAA));
  room = e.r.data.length;
  ASSERT_EQ(QVPBE_Decrypt(out.data(), &room, &e.r, password.data(), 2), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + room), data);
  // A received count above the limit.
  QVBinary tooMany{};
  {
    // The inner scope releases the structure once it is encoded. The encoding itself belongs to
    // tooMany, which has no destructor and is cleared by hand below.
    qvpki::AsnLocal<PBEParameter_t> parameter(&asn_DEF_PBEParameter);
    const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(QVAsn_SetOctetStringBytes(salt, &parameter.value.salt, 8), 0);
    ASSERT_EQ(asn_long2INTEGER(&parameter.value.iterationCount, 10000001), 0);
    ASSERT_EQ(parameter.encode(&tooMany), 0);
  }
  QVPbeResult received{1, &tooMany, e.r.data};
  room = e.r.data.length;
  // The same excess is QV_PKI_ARGUMENT when a caller asks for it in encryption, but
  // QV_PKI_UNSUPPORTED when it arrives in received parameters.
  EXPECT_EQ(QVPBE_Decrypt(out.data(), &room, &received, password.data(), 2), QV_PKI_UNSUPPORTED);
  QVBinary_Clear(&tooMany);

  // Received counts as the INTEGER's octets say: 0 or less is 1,024, more
  // than fits a long is refused like a count above the limit.
  Encrypted e1024;
  // The data is encrypted with the count that 0 and negative values are read as, so those cases
  // must derive the same key and give the data back.
  const QVPbeParams p1024 = paramsOf(2, 0, 1024);
  ASSERT_EQ(encrypt(e1024, data, password, &p1024), 0);
  Bytes salt;
  long written = 0;
  ASSERT_NO_FATAL_FAILURE(readPbeParameter(e1024.parameters(), &salt, &written));
  struct Received {
    Bytes count;  // the INTEGER's content octets
    int32_t status;
  };
  // The octets are two's complement: FF is -1, 80 and seven zeros is the smallest 64-bit value, 00
  // 00 04 00 is 1,024 with spare leading zeros, and 01 followed by eight zeros is 2 to the power
  // of 64.
  for (const Received& r : {Received{{0xFF}, 0}, Received{{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
                            Received{{0x00}, 0}, Received{{0x00, 0x00, 0x04, 0x00}, 0},
                            Received{{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, QV_PKI_UNSUPPORTED}}) {
    SCOPED_TRACE(hexOf(r.count));
    qvpki::AsnLocal<PBEParameter_t> parameter(&asn_DEF_PBEParameter);
    ASSERT_EQ(QVAsn_SetOctetStringBytes(salt.data(), &parameter.value.salt, int32_t(salt.size())), 0);
    // The octets are stored directly because asn_long2INTEGER takes a long, which cannot express
    // the last count.
    OCTET_STRING_fromBuf(reinterpret_cast<OCTET_STRING_t*>(&parameter.value.iterationCount),
                         reinterpret_cast<const char*>(r.count.data()), int(r.count.size()));
    Binary der;
    ASSERT_EQ(parameter.encode(&der.b), 0);
    QVPbeResult changed{2, &der.b, e1024.r.data};
    int32_t status = -1;
    const Bytes back = decrypt(changed, password, &status);
    EXPECT_EQ(status, r.status);
    if (r.status == 0) EXPECT_EQ(back, data);
  }

  // Null and empty arguments.
  EXPECT_EQ(QVPBE_Encrypt(nullptr, data.data(), 20, nullptr, 0, nullptr), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPBE_Encrypt(&e.r, nullptr, 20, nullptr, 0, nullptr), QV_PKI_ARGUMENT);
  // A null password is refused here because its length is 4; with a length of 0 it is accepted.
  EXPECT_EQ(QVPBE_Encrypt(&e.r, data.data(), 20, nullptr, 4, nullptr), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPBE_Decrypt(nullptr, &room, &e.r, nullptr, 0), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPBE_Decrypt(out.data(), nullptr, &e.r, nullptr, 0), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPBE_Decrypt(out.data(), &room, nullptr, nullptr, 0), QV_PKI_ARGUMENT);
  QVPbeResult noParameters{1, nullptr, e.r.data};
  EXPECT_EQ(QVPBE_Decrypt(out.data(), &room, &noParameters, nullptr, 0), QV_PKI_ARGUMENT);
  QVPbeResult badType{0, e.r.parameters, e.r.data};
  EXPECT_EQ(QVPBE_Decrypt(out.data(), &room, &badType, nullptr, 0), QV_PKI_UNSUPPORTED);
  // The SEQUENCE header announces three content bytes but two follow, so the decoder runs out of
  // input.
  Binary garbage(Bytes{0x30, 0x03, 0x02, 0x01});
  QVPbeResult undecodable{2, &garbage.b, e.r.data};
  EXPECT_EQ(QVPBE_Decrypt(out.data(), &room, &undecodable, nullptr, 0), QV_PKI_CODER);
}

TEST_F(Pbe, Pkcs12SetupAndPbeParameter) {
  const Bytes data = message(30), password = bytesOf("pw");
  Encrypted e;
  const QVPbeParams params = paramsOf(6, 0, 100);
  ASSERT_EQ(encrypt(e, data, password, &params), 0);
  // QVPKCS12_PbeSetup fills in the key, IV, cipher, mode and padding that the cipher engine needs.
  // The test then decrypts with the engine directly, so that a correct plaintext proves the setup
  // without QVPBE_Decrypt.
  QVPbeParams setup{};
  ASSERT_EQ(QVPKCS12_PbeSetup(&setup, password.data(), 2, e.r.parameters, 6), 0);
  EXPECT_EQ(setup.key.length, 24);
  EXPECT_EQ(setup.iv.length, 8);
  EXPECT_EQ(setup.cipher, QVCIPHER_TRIPLE_DES);
  EXPECT_EQ(setup.mode, QVMODE_CBC);
  EXPECT_EQ(setup.padding, QVPAD_PKCS7);
  QVCipherParams cbc{};
  cbc.mode = setup.mode;
  cbc.padding = setup.padding;
  std::memcpy(cbc.iv, setup.iv.data, 8);
  cbc.ivLength = 8;
  Bytes out(e.r.data.length);
  int32_t n = 0;
  ASSERT_EQ(QVCipher_Decrypt(out.data(), &n, e.r.data.data, e.r.data.length, setup.key.data, setup.key.length,
                             setup.cipher, &cbc),
            0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + n), data);
  // The key and IV belong to the caller after a successful setup. They are cleared before setup is
  // handed to the calls below, which are expected to fail.
  QVBinary_SecureClear(&setup.key);
  QVBinary_SecureClear(&setup.iv);
  // Type 3 is PBES2, whose parameters have another form, so it is not a PKCS#12 scheme for this
  // function.
  EXPECT_EQ(QVPKCS12_PbeSetup(&setup, password.data(), 2, e.r.parameters, 3), QV_PKI_UNSUPPORTED);
  EXPECT_EQ(QVPKCS12_PbeSetup(&setup, password.data(), 2, nullptr, 6), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS12_PbeSetup(nullptr, password.data(), 2, e.r.parameters, 6), QV_PKI_ARGUMENT);

  // PBEParameter DER into a caller's buffer with its room.
  Binary salt(hex("0102030405060708"));
  uint8_t der[32];
  uint32_t length = 10;
  // The encoding needs 16 bytes: 2 for the SEQUENCE header, 10 for the salt with its header, and 4
  // for the count. With room for 10 the call fails and reports the size needed through length.
  EXPECT_EQ(QVPKCS5_EncodePbeParameter(der, &length, &salt.b, nullptr, 2048), QV_PKI_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 16u);
  length = sizeof der;
  ASSERT_EQ(QVPKCS5_EncodePbeParameter(der, &length, &salt.b, nullptr, 2048), 0);
  EXPECT_EQ(toHex(der, length), "300e0408010203040506070802020800");
  // length is room on the way in and size on the way out, so it has to be set again before the
  // next call.
  length = sizeof der;
  ASSERT_EQ(QVPKCS5_EncodePbeParameter(der, &length, nullptr, nullptr, 2048), 0);
  // A null salt is written as an empty OCTET STRING, 04 00, and not left out. 2,048 is 0800 in hex
  // and takes two bytes.
  EXPECT_EQ(toHex(der, length), "3006040002020800");
  EXPECT_EQ(QVPKCS5_EncodePbeParameter(der, &length, &salt.b, nullptr, 10000001), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS5_EncodePbeParameter(nullptr, &length, &salt.b, nullptr, 1), QV_PKI_ARGUMENT);
}

}  // namespace
