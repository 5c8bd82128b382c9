// The PKCS#5, #7, #8 and #12 types on files made by the openssl command:
// each layer decodes through its generated type, encodes again to the same
// bytes, and the layer inside it (carried as OCTET STRING or ANY) decodes in
// turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "AuthenticatedSafe.h"
#include "CertBag.h"
#include "ContentInfo.h"
#include "EncryptedData.h"
#include "EncryptedPrivateKeyInfo.h"
#include "EnvelopedData.h"
#include "PBES2-params.h"
#include "PBKDF2-params.h"
#include "PFX.h"
#include "Pkcs12PbeParams.h"
#include "PrivateKeyInfo.h"
#include "SafeContents.h"
#include "SignedData.h"
#include "tests/toolkit_asn1/asn1_test_support.h"

namespace {

using asn1test::Binary;
using asn1test::Bytes;
using asn1test::bytesOf;
using asn1test::Owned;

// The openssl command writes the files once for the suite, into one directory that the tests then
// only read. Helpers that hold ASSERT_ macros return void, as those macros need, and an assertion
// leaves only the helper itself. That is why each decodeExactly call is wrapped in
// ASSERT_NO_FATAL_FAILURE: without it the test would go on to dereference a value that was not
// decoded.
class OpenSslContainers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/toolkit-asn1-pkcs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string d = dir_ + "/";
    // The redirection of stdout comes first so that 2>&1 sends stderr into the same log. The
    // leading space parts it from the command's last argument.
    const std::string quiet = " >>" + d + "openssl.log 2>&1";
    // The key must come first, since the commands after it read key.pem, and cert.pem made from
    // it. Its 1024 bits are also what the tests count on: RSA signatures and encrypted keys of
    // 1024 / 8 = 128 bytes.
    run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + d + "key.pem" + quiet);
    run("openssl req -x509 -key " + d + "key.pem -subj /C=KR/CN=Holder -days 30 -out " + d + "cert.pem" + quiet);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the cms commands read it. The text is 28 bytes with no newline; the encrypted
    // size checked in the last test follows from that.
    std::ofstream(d + "content.txt") << "signed and enveloped content";
    run("openssl pkcs8 -topk8 -nocrypt -in " + d + "key.pem -outform DER -out " + d + "plain.p8" + quiet);
    // The PRF is named because HMAC with SHA-1 is the default in PBKDF2-params, and DER leaves a
    // default out. With SHA-256 the prf field is present, as checkPbes2 requires.
    run("openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA256 -passout pass:pw -in " + d +
        "key.pem -outform DER -out " + d + "pbes2.p8" + quiet);
    run("openssl pkcs12 -export -in " + d + "cert.pem -inkey " + d + "key.pem -passout pass:pw -out " + d +
        "modern.p12" + quiet);
    // With -legacy the command also needs OpenSSL's legacy provider, so this step fails on a host
    // where that module is not installed.
    run("openssl pkcs12 -export -legacy -in " + d + "cert.pem -inkey " + d + "key.pem -passout pass:pw -out " + d +
        "legacy.p12" + quiet);
    // -nodetach puts the content inside the message, where the test reads it back, and -binary
    // keeps it from being converted as text.
    run("openssl cms -sign -binary -nodetach -in " + d + "content.txt -signer " + d + "cert.pem -inkey " + d +
        "key.pem -outform DER -out " + d + "signed.p7" + quiet);
    run("openssl cms -encrypt -binary -aes128 -in " + d + "content.txt -outform DER -out " + d + "enveloped.p7 " +
        d + "cert.pem" + quiet);
    run("openssl cms -EncryptedData_encrypt -binary -aes128 -secretkey 000102030405060708090A0B0C0D0E0F -in " + d +
        "content.txt -outform DER -out " + d + "encrypted.p7" + quiet);
  }

  static void TearDownTestSuite() { run("rm -rf '" + dir_ + "'"); }

  // system gives 0 only when the shell ran and the command succeeded. A failure ends this call
  // alone, so the set-up goes on with its next command.
  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  // A file that can't be opened gives an empty result, which decodeExactly rejects before
  // decoding.
  static Bytes readFile(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Decodes der as type into out and checks that it encodes to der again.
  template <typename T>
  static void decodeExactly(const Bytes& der, Owned<T>& out) {
    ASSERT_FALSE(der.empty());
    Binary input(der);
    ASSERT_EQ(QVAsn_DecodeBer(&input.b, out.type, out.cell()), QV_ASN_OK) << out.type->name;
    Binary again;
    ASSERT_EQ(QVAsn_EncodeDer(out.value, out.type, &again.b), QV_ASN_OK) << out.type->name;
    // Equal bytes show that the decoder lost no field and the encoder changed no tag, length or
    // order. This asks for input that is DER already: BER with an indefinite length could decode
    // well and still come back different.
    EXPECT_EQ(again.bytes(), der) << out.type->name;
  }

  // The contents of an OCTET STRING whose DER is der.
  static Bytes octets(const Bytes& der) {
    Owned<OCTET_STRING_t> string(&asn_DEF_OCTET_STRING);
    Binary input(der);
    // EXPECT and not ASSERT, because the function returns a value. After a failed decode the
    // result may be empty, which makes the caller's next decodeExactly fail in turn.
    EXPECT_EQ(QVAsn_DecodeBer(&input.b, &asn_DEF_OCTET_STRING, string.cell()), QV_ASN_OK);
    return string.value != nullptr ? bytesOf(*string.value) : Bytes{};
  }

  static void expectOid(const OBJECT_IDENTIFIER_t& oid, const char* text) {
    char printed[64];
    ASSERT_EQ(QVAsn_OidToText(&oid, printed, sizeof printed), QV_ASN_OK);
    EXPECT_STREQ(printed, text);
  }

  static long integer(const INTEGER_t& value) {
    // The callers expect 0 or more, so -1 can't pass for a good value when the conversion fails.
    long out = -1;
    EXPECT_EQ(asn_INTEGER2long(&value, &out), 0);
    return out;
  }

  // Two layers are opened: PBES2-params names the key derivation and the cipher, and the
  // derivation's own parameters, carried as ANY, are decoded again as PBKDF2-params. The cipher
  // differs between callers, the derivation and its PRF do not.
  static void checkPbes2(const Bytes& parameters, const char* cipherOid) {
    Owned<PBES2_params_t> pbes2(&asn_DEF_PBES2_params);
    ASSERT_NO_FATAL_FAILURE(decodeExactly(parameters, pbes2));
    expectOid(pbes2.value->keyDerivationFunc.algorithm, "1.2.840.113549.1.5.12");
    expectOid(pbes2.value->encryptionScheme.algorithm, cipherOid);
    ASSERT_NE(pbes2.value->keyDerivationFunc.parameters, nullptr);
    Owned<PBKDF2_params_t> kdf(&asn_DEF_PBKDF2_params);
    ASSERT_NO_FATAL_FAILURE(decodeExactly(bytesOf(*pbes2.value->keyDerivationFunc.parameters), kdf));
    // The salt is a CHOICE, so present must be checked before the specified member of the union is
    // read.
    ASSERT_EQ(kdf.value->salt.present, PBKDF2_params__salt_PR_specified);
    EXPECT_GE(kdf.value->salt.choice.specified.size, 8);
    EXPECT_GE(integer(kdf.value->iterationCount), 1);
    ASSERT_NE(kdf.value->prf, nullptr);
    expectOid(kdf.value->prf->algorithm, "1.2.840.113549.2.9");
  }

  static std::string dir_;
};

std::string OpenSslContainers::dir_;

TEST_F(OpenSslContainers, PrivateKeyInfoPlainAndPasswordProtected) {
  Owned<PrivateKeyInfo_t> plain(&asn_DEF_PrivateKeyInfo);
  ASSERT_NO_FATAL_FAILURE(decodeExactly(readFile("plain.p8"), plain));
  EXPECT_EQ(integer(plain.value->version), 0);
  expectOid(plain.value->privateKeyAlgorithm.algorithm, "1.2.840.113549.1.1.1");
  // The OCTET STRING holds a whole RSA private key. For 1024 bits that is a modulus and a private
  // exponent of about 128 bytes each and five values of about 64, some 576 bytes before any tags.
  EXPECT_GT(plain.value->privateKey.size, 500);
  EXPECT_EQ(plain.value->attributes, nullptr);

  Owned<EncryptedPrivateKeyInfo_t> encrypted(&asn_DEF_EncryptedPrivateKeyInfo);
  ASSERT_NO_FATAL_FAILURE(decodeExactly(readFile("pbes2.p8"), encrypted));
  expectOid(encrypted.value->encryptionAlgorithm.algorithm, "1.2.840.113549.1.5.13");
  ASSERT_NE(encrypted.value->encryptionAlgorithm.parameters, nullptr);
  checkPbes2(bytesOf(*encrypted.value->encryptionAlgorithm.parameters), "2.16.840.1.101.3.4.1.2");
  // AES-CBC with padding gives whole blocks of 16 bytes.
  EXPECT_EQ(encrypted.value->encryptedData.size % 16, 0);
}

// Both PFX forms: the current one (PBES2 safes, SHA-256 MAC) and the legacy
// one (PKCS#12 PBE safes, SHA-1 MAC).
TEST_F(OpenSslContainers, PfxDownToItsBags) {
  struct Case {
    const char* file;
    const char* macDigest;
    const char* safeCipher;  // the encrypted safe's algorithm
  };
  // Both files have the same layers, so one walk serves them. Only the MAC's digest and the
  // certificate safe's algorithm change.
  for (const Case& c : {Case{"modern.p12", "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.5.13"},
                        Case{"legacy.p12", "1.3.14.3.2.26", "1.2.840.113549.1.12.1.6"}}) {
    SCOPED_TRACE(c.file);
    Owned<PFX_t> pfx(&asn_DEF_PFX);
    ASSERT_NO_FATAL_FAILURE(decodeExactly(readFile(c.file), pfx));
    EXPECT_EQ(integer(pfx.value->version), 3);
    ASSERT_NE(pfx.value->macData, nullptr);
    expectOid(pfx.value->macData->mac.digestAlgorithm.algorithm, c.macDigest);
    // The iteration count has the default 1, which DER leaves out, so a null pointer would stand
    // for 1. A count of 2048 has to be written.
    ASSERT_NE(pfx.value->macData->iterations, nullptr);
    EXPECT_EQ(integer(*pfx.value->macData->iterations), 2048);
    expectOid(pfx.value->authSafe.contentType, "1.2.840.113549.1.7.1");
    ASSERT_NE(pfx.value->authSafe.content, nullptr);

    Owned<AuthenticatedSafe_t> safes(&asn_DEF_AuthenticatedSafe);
    // Content of the data type is an OCTET STRING around the next layer, so octets strips that
    // wrapping before the safes are decoded.
    ASSERT_NO_FATAL_FAILURE(decodeExactly(octets(bytesOf(*pfx.value->authSafe.content)), safes));
    ASSERT_EQ(safes.value->list.count, 2);
    // The certificate's safe is encrypted, the key's is plain data holding
    // one shrouded key bag.
    const ContentInfo_t& certificateSafe = *safes.value->list.array[0];
    expectOid(certificateSafe.contentType, "1.2.840.113549.1.7.6");
    ASSERT_NE(certificateSafe.content, nullptr);
    Owned<EncryptedData_t> encrypted(&asn_DEF_EncryptedData);
    // Here the content is the EncryptedData structure itself, with no OCTET STRING around it, so
    // octets is not used.
    ASSERT_NO_FATAL_FAILURE(decodeExactly(bytesOf(*certificateSafe.content), encrypted));
    EXPECT_EQ(integer(encrypted.value->version), 0);
    const EncryptedContentInfo_t& info = encrypted.value->encryptedContentInfo;
    expectOid(info.contentType, "1.2.840.113549.1.7.1");
    expectOid(info.contentEncryptionAlgorithm.algorithm, c.safeCipher);
    ASSERT_NE(info.contentEncryptionAlgorithm.parameters, nullptr);
    ASSERT_NE(info.encryptedContent, nullptr);
    // 8 fits both files: it is the block size of the legacy cipher and divides the 16 of AES.
    EXPECT_EQ(info.encryptedContent->size % 8, 0);
    const Bytes parameters = bytesOf(*info.contentEncryptionAlgorithm.parameters);
    // The algorithm decides the type of its parameters: PBES2 nests a derivation and a cipher,
    // while the PKCS#12 algorithm has just a salt and an iteration count.
    if (std::string(c.safeCipher) == "1.2.840.113549.1.5.13") {
      // The export command names no cipher, so this expects AES-256-CBC as the default of the
      // openssl command in use.
      checkPbes2(parameters, "2.16.840.1.101.3.4.1.42");
    } else {
      Owned<Pkcs12PbeParams_t> pbe(&asn_DEF_Pkcs12PbeParams);
      ASSERT_NO_FATAL_FAILURE(decodeExactly(parameters, pbe));
      EXPECT_EQ(pbe.value->salt.size, 8);
      EXPECT_EQ(integer(pbe.value->iterations), 2048);
    }

    const ContentInfo_t& keySafe = *safes.value->list.array[1];
    expectOid(keySafe.contentType, "1.2.840.113549.1.7.1");
    ASSERT_NE(keySafe.content, nullptr);
    Owned<SafeContents_t> bags(&asn_DEF_SafeContents);
    ASSERT_NO_FATAL_FAILURE(decodeExactly(octets(bytesOf(*keySafe.content)), bags));
    ASSERT_EQ(bags.value->list.count, 1);
    const SafeBag_t& bag = *bags.value->list.array[0];
    expectOid(bag.bagId, "1.2.840.113549.1.12.10.1.2");
    ASSERT_NE(bag.bagAttributes, nullptr);
    // The export was given no friendly name, so the local key id is the only attribute.
    ASSERT_EQ(bag.bagAttributes->list.count, 1);
    QVBinaryList ids{};
    QVOidId id = QV_OID_NONE;
    EXPECT_EQ(QVAsn_GetBagAttributeValues(bag.bagAttributes->list.array[0], &ids, &id), QV_ASN_OK);
    EXPECT_EQ(id, QV_OID_LOCAL_KEY_ID);
    // openssl uses the certificate's SHA-1 digest as the local key id, hence 20 bytes.
    EXPECT_EQ(ids.value.length, 20);
    QVBinaryList_Clear(&ids);
    Owned<EncryptedPrivateKeyInfo_t> key(&asn_DEF_EncryptedPrivateKeyInfo);
    // A shrouded key bag holds the same type as a password-protected PKCS#8 file, so it decodes
    // the same way.
    ASSERT_NO_FATAL_FAILURE(decodeExactly(bytesOf(bag.bagValue), key));
  }
}

// Each message is a ContentInfo whose type OID tells which structure its content must be decoded
// as. The three parts are independent of each other.
TEST_F(OpenSslContainers, SignedEnvelopedAndEncryptedData) {
  Owned<ContentInfo_t> signedInfo(&asn_DEF_ContentInfo);
  ASSERT_NO_FATAL_FAILURE(decodeExactly(readFile("signed.p7"), signedInfo));
  expectOid(signedInfo.value->contentType, "1.2.840.113549.1.7.2");
  ASSERT_NE(signedInfo.value->content, nullptr);
  Owned<SignedData_t> signedData(&asn_DEF_SignedData);
  ASSERT_NO_FATAL_FAILURE(decodeExactly(bytesOf(*signedInfo.value->content), signedData));
  EXPECT_EQ(integer(signedData.value->version), 1);
  EXPECT_EQ(signedData.value->digestAlgorithms.list.count, 1);
  ASSERT_NE(signedData.value->contentInfo.content, nullptr);
  const Bytes content = octets(bytesOf(*signedData.value->contentInfo.content));
  EXPECT_EQ(std::string(content.begin(), content.end()), "signed and enveloped content");
  ASSERT_NE(signedData.value->certificates, nullptr);
  ASSERT_EQ(signedData.value->certificates->list.count, 1);
  // The certificate is read from the union further down, which is valid only for this alternative.
  EXPECT_EQ(signedData.value->certificates->list.array[0]->present,
            ExtendedCertificateOrCertificate_PR_certificate);
  ASSERT_EQ(signedData.value->signerInfos.list.count, 1);
  const SignerInfo_t& signer = *signedData.value->signerInfos.list.array[0];
  // Signed attributes (content type, time, digest, capabilities) by default.
  ASSERT_NE(signer.authenticatedAttributes, nullptr);
  EXPECT_GE(signer.authenticatedAttributes->list.count, 3);
  EXPECT_EQ(signer.encryptedDigest.size, 128);
  const Certificate_t& certificate = signedData.value->certificates->list.array[0]->choice.certificate;
  // A signer is tied to its certificate by issuer and serial number, so the serial must be that of
  // the one certificate carried.
  EXPECT_EQ(bytesOf(signer.issuerAndSerialNumber.serialNumber), bytesOf(certificate.tbsCertificate.serialNumber));

  Owned<ContentInfo_t> envelopedInfo(&asn_DEF_ContentInfo);
  ASSERT_NO_FATAL_FAILURE(decodeExactly(readFile("enveloped.p7"), envelopedInfo));
  expectOid(envelopedInfo.value->contentType, "1.2.840.113549.1.7.3");
  ASSERT_NE(envelopedInfo.value->content, nullptr);
  Owned<EnvelopedData_t> enveloped(&asn_DEF_EnvelopedData);
  ASSERT_NO_FATAL_FAILURE(decodeExactly(bytesOf(*envelopedInfo.value->content), enveloped));
  ASSERT_EQ(enveloped.value->recipientInfos.list.count, 1);
  EXPECT_EQ(enveloped.value->recipientInfos.list.array[0]->encryptedKey.size, 128);
  expectOid(enveloped.value->encryptedContentInfo.contentEncryptionAlgorithm.algorithm, "2.16.840.1.101.3.4.1.2");

  Owned<ContentInfo_t> encryptedInfo(&asn_DEF_ContentInfo);
  ASSERT_NO_FATAL_FAILURE(decodeExactly(readFile("encrypted.p7"), encryptedInfo));
  expectOid(encryptedInfo.value->contentType, "1.2.840.113549.1.7.6");
  ASSERT_NE(encryptedInfo.value->content, nullptr);
  Owned<EncryptedData_t> encrypted(&asn_DEF_EncryptedData);
  ASSERT_NO_FATAL_FAILURE(decodeExactly(bytesOf(*encryptedInfo.value->content), encrypted));
  ASSERT_NE(encrypted.value->encryptedContentInfo.encryptedContent, nullptr);
  // The 28 bytes of content get 4 bytes of padding, which makes two AES blocks: 32.
  EXPECT_EQ(encrypted.value->encryptedContentInfo.encryptedContent->size, 32);
}

}  // namespace
