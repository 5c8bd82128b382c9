// The token's key operations over the emulated token with the built control
// library: key pairs generated on the token and their objects, the raw
// signature checked by OpenSSL against the generated public key, the key
// length, decryption of OpenSSL's ciphertext, and the refusals before any
// token traffic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core_over_emulator.h"
#include "object/object.h"
#include "key_test_support.h"
#include "tests/tokenctl2/openssl_helpers.h"
#include "token/key_handle.h"

namespace {

using pkcs11_test::bytes;
using pkcs11_test::rvOf;
using qeln::object::Object;
using tokenctl2_test::Bytes;

// Drives key generation, signing, decryption and key length through the token object and checks
// the results with OpenSSL or against expected return codes. Each test builds a KeyTemplates,
// passes it to the fixture's generate, and uses the returned handles both in token calls and, less
// one, as positions in the token's attribute lists. The fixture logs in before each test, and it
// puts back any control function a test swapped for one of the stubs below. The stubs are plain
// functions, so they exchange data with the tests through the file-level counter, blob and index.
CK_BBOOL kTrue = CK_TRUE, kFalse = CK_FALSE;

// A key-pair template pair as clients build it; each case edits a copy.
struct KeyTemplates {
  // The attributes point into this object's own members, so it must outlive every call that uses
  // the lists. A copy would still point at the original's bits, id and label, which is why helpers
  // take it by reference.
  explicit KeyTemplates(CK_ULONG modulusBits, std::string keyId = "\x01\x02\x03")
      : bits(modulusBits), id(std::move(keyId)) {
    pub = {{CKA_CLASS, &pubClass, sizeof pubClass},
           {CKA_ID, id.data(), id.size()},
           {CKA_MODULUS_BITS, &bits, sizeof bits},
           {CKA_LABEL, label.data(), label.size()}};
    // CKA_SIGN is the only usage flag in the two default templates, so dropping it leaves a pair
    // with no usage at all.
    priv = {{CKA_CLASS, &privClass, sizeof privClass}, {CKA_SIGN, &kTrue, 1}};
  }
  // Removes every entry of the type, not just the first, and does nothing if there is none.
  void drop(std::vector<CK_ATTRIBUTE>& list, CK_ATTRIBUTE_TYPE type) {
    std::erase_if(list, [type](const CK_ATTRIBUTE& a) { return a.type == type; });
  }
  CK_OBJECT_CLASS pubClass = CKO_PUBLIC_KEY, privClass = CKO_PRIVATE_KEY;
  CK_ULONG bits;
  std::string id;
  std::string label = "generated";
  std::vector<CK_ATTRIBUTE> pub, priv;
};

int generateCalls = 0;
uint8_t cannedBlob[262];
int32_t cannedIndex = 0;
// Fails with a non-zero code and leaves both outputs untouched, so no objects can come of it; the
// counter shows whether the module got as far as the token.
int32_t countingGenerate(int32_t, int32_t, uint8_t*, int32_t*) {
  ++generateCalls;
  return 0xF08;
}
// Copies all 262 bytes whatever key size was asked for, so the caller's buffer must hold that many
// even for a 1024-bit key.
int32_t cannedGenerate(int32_t, int32_t, uint8_t* blob, int32_t* index) {
  std::memcpy(blob, cannedBlob, sizeof cannedBlob);
  *index = cannedIndex;
  return 0;
}

class TokenKeys : public pkcs11_test::CoreOverEmulator {
 protected:
  // The base fixture must be up before there is a token to open a session on. A fatal failure
  // inside a called function only leaves that function, so the macro is needed to stop here as
  // well.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CoreOverEmulator::SetUp());
    presentFinger("aaa");
    ASSERT_EQ(rvOf([&] { token().openSession(); }), CKR_OK);
    const std::string& pin = resetPin();
    ASSERT_EQ(rvOf([&] { token().login(bytes(pin), pin.size()); }), CKR_OK);
  }
  CK_RV generate(KeyTemplates& t, CK_OBJECT_HANDLE* pub, CK_OBJECT_HANDLE* priv) {
    return rvOf([&] { token().generateKeyPair(t.pub.data(), t.pub.size(), t.priv.data(), t.priv.size(), pub, priv); });
  }
  // The handle must name an existing public key object, since the list entry is dereferenced
  // without a null check.
  Bytes blobOf(CK_OBJECT_HANDLE pub) { return pkcs11_test::publicBlobOf(*token().attrLists()[pub - 1]); }
  // The current pointer is saved before it is replaced; in the other order the stub itself would
  // be restored at teardown.
  void swapControl(qeln::module::ControlFn which, void* function) {
    qeln::module::ControlApi& api = qeln::module::controlApi();
    saved_.push_back({which, api.get<void*>(which)});
    api.setForTest(which, function);
  }
  void TearDown() override {
    // Restoring runs backwards so that a function swapped twice ends up with its first pointer. It
    // comes before the base teardown, which then runs with the real functions.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) qeln::module::controlApi().setForTest(it->first, it->second);
    CoreOverEmulator::TearDown();
  }
  std::vector<std::pair<qeln::module::ControlFn, void*>> saved_;
};

TEST_F(TokenKeys, GeneratedPairsSignAndDecryptAsOpenSslChecks) {
  for (CK_ULONG bits : {CK_ULONG{1024}, CK_ULONG{2048}}) {
    SCOPED_TRACE(bits);
    KeyTemplates t(bits, "key-" + std::to_string(bits));
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    ASSERT_EQ(generate(t, &pub, &priv), CKR_OK);
    ASSERT_EQ(pub % 4, 2u);
    ASSERT_EQ(priv, pub + 1);
    const auto& lists = token().attrLists();
    for (CK_OBJECT_HANDLE h : {pub, priv}) {
      ASSERT_NE(lists[h - 1], nullptr);
      const auto* id = Object::find(*lists[h - 1], CKA_ID);
      ASSERT_NE(id, nullptr);
      EXPECT_EQ(std::string(id->value.begin(), id->value.end()), t.id);
    }
    CK_ULONG modulusBits = 0;
    EXPECT_TRUE(Object::getULong(*lists[pub - 1], CKA_MODULUS_BITS, &modulusBits));
    EXPECT_EQ(modulusBits, bits);
    EXPECT_EQ(Object::find(*lists[pub - 1], CKA_MODULUS)->length, bits / 8);
    // Flags not in the templates take their defaults.
    EXPECT_EQ(Object::find(*lists[pub - 1], CKA_VERIFY)->value[0], CK_TRUE);
    EXPECT_EQ(Object::find(*lists[priv - 1], CKA_SIGN)->value[0], CK_TRUE);
    EXPECT_EQ(Object::find(*lists[pub - 1], CKA_LABEL)->length, t.label.size());
    EXPECT_EQ(token().getKeyLength(priv), static_cast<int32_t>(bits));
    // Both halves as PKCS#11 has a key made on the token: the exponent
    // without the key record's leading zero, no subject (empty, not a
    // made-up byte), the generation mechanism at sizeof(CK_ULONG).
    for (CK_OBJECT_HANDLE h : {pub, priv}) {
      SCOPED_TRACE(h);
      const auto& l = *lists[h - 1];
      const auto* e = Object::find(l, CKA_PUBLIC_EXPONENT);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(Bytes(e->value.begin(), e->value.end()), Bytes({0x01, 0x00, 0x01}));
      ASSERT_NE(Object::find(l, CKA_SUBJECT), nullptr);
      EXPECT_EQ(Object::find(l, CKA_SUBJECT)->length, 0u);
      EXPECT_EQ(Object::find(l, CKA_LOCAL)->value, plat::SecureBytes({CK_TRUE}));
      CK_ULONG mechanism = 1;
      EXPECT_TRUE(Object::getULong(l, CKA_KEY_GEN_MECHANISM, &mechanism));
      EXPECT_EQ(mechanism, CKM_RSA_PKCS_KEY_PAIR_GEN);
    }

    EVP_PKEY* key = tokenctl2_test::publicKeyFromBlob(blobOf(pub));
    ASSERT_NE(key, nullptr);
    const size_t k = bits / 8;
    const Bytes message = tokenctl2_test::patternBytes(40, static_cast<uint8_t>(bits));
    const Bytes block = tokenctl2_test::pkcs1Sha256Block(message, k);
    // Any handle of the key's group signs with its key.
    for (CK_OBJECT_HANDLE h : {pub - 1, pub, priv}) {
      Bytes signature(k);
      ASSERT_EQ(rvOf([&] { token().sign(h, qeln::base::ByteArray(block.data(), k), signature.data()); }), CKR_OK);
      EXPECT_TRUE(tokenctl2_test::verifySha256(key, message, signature)) << h;
    }
    const Bytes secret = tokenctl2_test::patternBytes(k / 4, 7);
    const Bytes ciphertext = tokenctl2_test::encryptPkcs1With(key, secret);
    qeln::base::ByteArray plain;
    ASSERT_EQ(rvOf([&] { token().decrypt(priv, qeln::base::ByteArray(ciphertext.data(), k), plain); }), CKR_OK);
    EXPECT_EQ(Bytes(plain.data(), plain.data() + plain.length()), secret);
    EVP_PKEY_free(key);
  }
  // The shared image carries the new objects for the other processes.
  qeln::object::TokenLists other;
  Object::fromStruct(other, shared(), true);
  EXPECT_NE(other[1], nullptr);
  EXPECT_NE(other[2], nullptr);
}

// Every template the module refuses is refused before the token is asked.
TEST_F(TokenKeys, TemplateRefusalsComeBeforeAnyTokenTraffic) {
  swapControl(qeln::module::kGenerateKeyPair, reinterpret_cast<void*>(&countingGenerate));
  CK_OBJECT_CLASS extraClass = CKO_PRIVATE_KEY;
  // Backs both wrong-length cases. As a modulus size, 4 would be out of range too, so expecting
  // CKR_ATTRIBUTE_VALUE_INVALID there shows that the length is judged before the value.
  CK_ULONG shortBits = 4;
  struct Case {
    const char* name;
    CK_ULONG bits;
    // Lambdas without captures convert to this plain pointer, so the locals they need come in as
    // arguments. Null means the default templates are used unedited.
    void (*edit)(KeyTemplates&, CK_OBJECT_CLASS*, CK_ULONG*);
    CK_RV rv;
  } cases[] = {
      {"two classes in the private template", 1024,
       [](KeyTemplates& t, CK_OBJECT_CLASS* c, CK_ULONG*) { t.priv.push_back({CKA_CLASS, c, sizeof *c}); },
       CKR_TEMPLATE_INCONSISTENT},
      {"no usage at all", 1024, [](KeyTemplates& t, CK_OBJECT_CLASS*, CK_ULONG*) { t.drop(t.priv, CKA_SIGN); },
       CKR_TEMPLATE_INCOMPLETE},
      {"no CKA_ID", 1024, [](KeyTemplates& t, CK_OBJECT_CLASS*, CK_ULONG*) { t.drop(t.pub, CKA_ID); },
       CKR_ARGUMENTS_BAD},
      {"modulus bits 0", 0, nullptr, CKR_ARGUMENTS_BAD},
      {"no modulus bits", 1024, [](KeyTemplates& t, CK_OBJECT_CLASS*, CK_ULONG*) { t.drop(t.pub, CKA_MODULUS_BITS); },
       CKR_ARGUMENTS_BAD},
      {"modulus bits 1536", 1536, nullptr, CKR_KEY_SIZE_RANGE},
      {"modulus bits 4096", 4096, nullptr, CKR_KEY_SIZE_RANGE},
      {"modulus bits 1023", 1023, nullptr, CKR_KEY_SIZE_RANGE},
      {"modulus bits at 4 bytes", 1024,
       [](KeyTemplates& t, CK_OBJECT_CLASS*, CK_ULONG* b) {
         // The full-length entry has to go first, or the template would carry two sizes and the
         // case would no longer test the length alone.
         t.drop(t.pub, CKA_MODULUS_BITS);
         t.pub.push_back({CKA_MODULUS_BITS, b, 4});
       },
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"a flag of 8 bytes", 1024,
       [](KeyTemplates& t, CK_OBJECT_CLASS*, CK_ULONG* b) { t.pub.push_back({CKA_VERIFY, b, sizeof *b}); },
       CKR_ATTRIBUTE_VALUE_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyTemplates t(c.bits);
    if (c.edit != nullptr) c.edit(t, &extraClass, &shortBits);
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    EXPECT_EQ(generate(t, &pub, &priv), c.rv);
    // The count runs on over the whole table, so one case that reaches the token also fails the
    // cases after it.
    EXPECT_EQ(generateCalls, 0);
  }
  // A usage other than signing counts as well; the token is then asked.
  KeyTemplates t(2048);
  t.drop(t.priv, CKA_SIGN);
  // With CKA_SIGN gone, this flag in the public template is the only usage left in either list.
  t.pub.push_back({CKA_ENCRYPT, &kTrue, 1});
  CK_OBJECT_HANDLE pub = 0, priv = 0;
  // The stub's 0xF08 comes out as CKR_DEVICE_MEMORY, a code no refusal in the table uses.
  EXPECT_EQ(generate(t, &pub, &priv), CKR_DEVICE_MEMORY);
  EXPECT_EQ(generateCalls, 1);
}

// The token's public key record is checked before it becomes objects: a
// record of another kind or size, a modulus shorter than the key, or an
// index past the seven, is a device fault and leaves the objects as they
// were.
TEST_F(TokenKeys, ABadPublicKeyRecordFromTheTokenChangesNothing) {
  swapControl(qeln::module::kGenerateKeyPair, reinterpret_cast<void*>(&cannedGenerate));
  struct Case {
    const char* name;
    CK_ULONG bits;
    uint8_t marker, words;
    int32_t index;
    CK_RV rv;
    uint8_t top = 0xA5;  // the modulus's first byte
  } cases[] = {
      {"a sound 1024-bit record", 1024, 0x01, 0x20, 3, CKR_OK},
      {"a sound 2048-bit record", 2048, 0x01, 0x40, 4, CKR_OK},
      {"marker 0", 1024, 0x00, 0x20, 1, CKR_DEVICE_ERROR},
      {"marker 2", 2048, 0x02, 0x40, 1, CKR_DEVICE_ERROR},
      {"48 words", 2048, 0x01, 0x30, 1, CKR_DEVICE_ERROR},
      {"a 1024-bit key for 2048", 2048, 0x01, 0x20, 1, CKR_DEVICE_ERROR},
      {"a 2048-bit key for 1024", 1024, 0x01, 0x40, 1, CKR_DEVICE_ERROR},
      {"index 7", 1024, 0x01, 0x20, 7, CKR_DEVICE_ERROR},
      {"index -1", 1024, 0x01, 0x20, -1, CKR_DEVICE_ERROR},
      {"a modulus shorter than the key", 1024, 0x01, 0x20, 1, CKR_DEVICE_ERROR, 0x7F},
      {"an all-zero modulus", 2048, 0x01, 0x40, 1, CKR_DEVICE_ERROR, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(cannedBlob, 0xA5, sizeof cannedBlob);
    cannedBlob[0] = c.marker;
    cannedBlob[1] = c.words;
    cannedBlob[2] = c.top;
    cannedIndex = c.index;
    KeyTemplates t(c.bits);
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    ASSERT_EQ(generate(t, &pub, &priv), c.rv);
    const auto& lists = token().attrLists();
    if (c.rv == CKR_OK) {
      EXPECT_EQ(pub, static_cast<CK_OBJECT_HANDLE>(4 * c.index + 2));
      EXPECT_EQ(Object::find(*lists[pub - 1], CKA_MODULUS)->length, c.bits / 8);
      continue;
    }
    EXPECT_EQ(pub, 0u);
    EXPECT_EQ(lists[1 * 4 + 1], nullptr);
    EXPECT_EQ(lists[1 * 4 + 2], nullptr);
  }
}

// The generated pair's CKA_ID names its key index: a certificate stored with
// that ID joins the pair (as pkcs11-tool --write-object does after
// --keypairgen), and the key signs on under the certificate's usage.
TEST_F(TokenKeys, ACertificateStoredWithThePairsIdJoinsItsKeyIndex) {
  KeyTemplates t(2048, "pair-id");
  CK_OBJECT_HANDLE pub = 0, priv = 0;
  ASSERT_EQ(generate(t, &pub, &priv), CKR_OK);
  EVP_PKEY* key = tokenctl2_test::publicKeyFromBlob(blobOf(pub));
  ASSERT_NE(key, nullptr);
  const std::string dir = emu->directory();
  ASSERT_TRUE(pkcs11_test::writePublicPem(key, dir + "/pair.pem"));
  std::ofstream(dir + "/pair.ext") << "keyUsage=critical,digitalSignature,nonRepudiation\n";
  // The test has only the public half of the token's key, so a throwaway issuer key signs the
  // certificate and -force_pubkey puts the token's key into it.
  const std::string command = "openssl genrsa -out '" + dir + "/issuer.key' 2048 2>/dev/null && openssl x509 -new -key '" +
                              dir + "/issuer.key' -force_pubkey '" + dir + "/pair.pem' -subj /CN=generated -days 30 " +
                              "-extfile '" + dir + "/pair.ext' -outform DER -out '" + dir + "/pair.der' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir + "/pair.der", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(der.empty());

  CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
  CK_ATTRIBUTE templ[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                          {CKA_VALUE, der.data(), der.size()},
                          {CKA_ID, t.id.data(), t.id.size()}};
  CK_OBJECT_HANDLE certificate = 0;
  ASSERT_EQ(rvOf([&] { certificate = token().createObject(templ, 3); }), CKR_OK);
  // The handle just below the public key is the certificate place of the same group, so this shows
  // the ID led to the pair's index and not to a free one.
  EXPECT_EQ(certificate, pub - 1);

  const Bytes message = tokenctl2_test::patternBytes(64, 0x21);
  const Bytes block = tokenctl2_test::pkcs1Sha256Block(message, 256);
  Bytes signature(256);
  ASSERT_EQ(rvOf([&] { token().sign(priv, qeln::base::ByteArray(block.data(), block.size()), signature.data()); }),
            CKR_OK);
  // The key was read before the certificate was stored, so a valid signature also shows that
  // storing it left the token's key in place.
  EXPECT_TRUE(tokenctl2_test::verifySha256(key, message, signature));
  EVP_PKEY_free(key);
}

TEST_F(TokenKeys, SignRefusesEncryptionKeysAndHandlesThatNameNoKey) {
  KeyTemplates t(1024);
  CK_OBJECT_HANDLE pub = 0, priv = 0;
  ASSERT_EQ(generate(t, &pub, &priv), CKR_OK);
  Bytes block(128, 0), signature(128);
  // The block starts 00 01, which keeps its value below the modulus as a raw RSA operation
  // requires.
  block[1] = 0x01;
  const qeln::base::ByteArray data(block.data(), block.size());
  // Handle 0, the waiting R values and the session objects name no token key;
  // an index without objects neither.
  const CK_OBJECT_HANDLE emptyIndex = pub == 2 ? 6 : 2;
  // 29 and 35 are the ends of the waiting range and 36 is the first handle after it. Zero and the
  // largest value catch arithmetic that wraps when one is subtracted.
  for (CK_OBJECT_HANDLE h : {CK_OBJECT_HANDLE{0}, CK_OBJECT_HANDLE{29}, CK_OBJECT_HANDLE{35}, CK_OBJECT_HANDLE{36},
                             CK_OBJECT_HANDLE{70}, ~CK_OBJECT_HANDLE{0}, emptyIndex}) {
    EXPECT_EQ(rvOf([&] { token().sign(h, data, signature.data()); }), CKR_KEY_HANDLE_INVALID) << h;
    qeln::base::ByteArray plain;
    // The empty index lies within the valid handles 1 to 28, so only sign is expected to refuse it
    // as a bad handle; its key length is checked separately below.
    if (h != emptyIndex) {
      EXPECT_EQ(rvOf([&] { token().decrypt(h, data, plain); }), CKR_KEY_HANDLE_INVALID) << h;
      EXPECT_EQ(token().getKeyLength(h), 0) << h;
    }
  }
  // Seven indexes of four handles end at 28, and (28 - 1) / 4 = 6 is the last index.
  EXPECT_EQ(rvOf([] { qeln::token::keyIndexOf(28); }), CKR_OK);
  EXPECT_EQ(rvOf([] { qeln::token::keyIndexOf(29); }), CKR_KEY_HANDLE_INVALID);
  // The key length of an index the token refuses is 0, and nothing throws.
  EXPECT_EQ(token().getKeyLength(emptyIndex), 0);

  // A key without certificate follows its private key's CKA_UNWRAP.
  ASSERT_EQ(rvOf([&] { token().sign(priv, data, signature.data()); }), CKR_OK);
  // This edits the list entry directly, so copyOut has to carry the change into the shared image
  // before the next sign.
  Object::setAttr(*token().attrLists()[priv - 1], CKA_UNWRAP, 1, &kTrue);
  token().copyOut();
  EXPECT_EQ(rvOf([&] { token().sign(priv, data, signature.data()); }), CKR_KEY_FUNCTION_NOT_PERMITTED);
  // A certificate at the index decides by its CKA_WRAP.
  auto certificate = std::make_unique<qeln::object::AttrList>();
  Object::setULong(*certificate, CKA_CLASS, CKO_CERTIFICATE);
  Object::setAttr(*certificate, CKA_WRAP, 1, &kFalse);
  // Position pub - 2 is handle pub - 1, the certificate's place. The list takes ownership here, so
  // later edits must go through the list and not the moved-from pointer.
  token().attrLists()[pub - 2] = std::move(certificate);
  token().copyOut();
  // The private key's CKA_UNWRAP is still true from the step above, so success here shows that the
  // certificate's flag overrides it.
  EXPECT_EQ(rvOf([&] { token().sign(priv, data, signature.data()); }), CKR_OK);
  Object::setAttr(*token().attrLists()[pub - 2], CKA_WRAP, 1, &kTrue);
  token().copyOut();
  // Signing through the public handle is refused as well, because the certificate decides for the
  // whole key index.
  EXPECT_EQ(rvOf([&] { token().sign(pub, data, signature.data()); }), CKR_KEY_FUNCTION_NOT_PERMITTED);
}

}  // namespace
