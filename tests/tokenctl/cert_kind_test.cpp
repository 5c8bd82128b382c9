// TOOL_GetCertKind over DER snippets and over certificates made with
// OpenSSL.
#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "fake_applet.h"
#include "tokenctl/storage_layout.h"

using namespace tokenctl;
using namespace tokenctl_test;

namespace {

// Wraps a snippet between filler bytes, as it would sit inside a certificate.
Bytes inCertificate(const std::string& snippet) {
  // The lengths in this header stay fixed whatever the snippet's size, so the result is not
  // well-formed DER. The cases rely on the kind being found from byte patterns, not from a full
  // parse.
  Bytes der = hex("30 82 01 00 30 81 F0 A0 03 02 01 02");
  Bytes body = hex(snippet);
  der.insert(der.end(), body.begin(), body.end());
  // Keeps the snippet away from the end of the buffer, where a match can be refused (see
  // EdgesOfTheBuffer). Its first byte, 0x30, is also what follows a snippet that brings no byte of
  // its own.
  Bytes tail = hex("30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00");
  der.insert(der.end(), tail.begin(), tail.end());
  return der;
}

// Row names give the arcs after 1.2.410. In the bytes, 2A is 1.2, 83 1A is 3 * 128 + 26 = 410, and
// 8C 9A 4C is 12 * 16384 + 26 * 128 + 76 = 200012; a last byte of 44 or 45 makes it 200004 or
// 200005. In the rows with "e=" or "c=", the value is the byte just after the identifier, outside
// its stated length. 255 is the answer when nothing matches.
TEST(CertKind, Snippets) {
  const std::string keyEnc = "30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 05 20";
  struct Case {
    const char* name;
    std::string snippet;
    uint8_t kind;
  } cases[] = {
      {"key encipherment only", keyEnc, 5},
      {"key encipherment wins over a policy", "06 0A 2A 83 1A 8C 9A 44 05 01 01 05 " + keyEnc, 5},
      {"200012 1.1.1", "06 09 2A 83 1A 8C 9A 4C 01 01 01", 1},
      {"200012 1.1.3", "06 09 2A 83 1A 8C 9A 4C 01 01 03", 1},
      {"200012 1.1.101", "06 09 2A 83 1A 8C 9A 4C 01 01 65", 2},
      {"200012 1.1.105", "06 09 2A 83 1A 8C 9A 4C 01 01 69", 2},
      {"200012 1.1.2", "06 09 2A 83 1A 8C 9A 4C 01 01 02", 255},
      {"200012 decides before 200004", "06 09 2A 83 1A 8C 9A 4C 01 01 02 06 0A 2A 83 1A 8C 9A 44 05 01 01 05", 255},
      {"200004 5.1.1.5", "06 0A 2A 83 1A 8C 9A 44 05 01 01 05 30", 1},
      {"200004 5.5.1.2", "06 0A 2A 83 1A 8C 9A 44 05 05 01 02 30", 1},
      {"200004 5.3.1.9", "06 0A 2A 83 1A 8C 9A 44 05 03 01 09 30", 2},
      {"200004 5.4.2.80", "06 0A 2A 83 1A 8C 9A 44 05 04 02 50 30", 2},
      {"200004 5.2.1.7 e=3", "06 0A 2A 83 1A 8C 9A 44 05 02 01 07 03", 2},
      {"200004 5.2.1.7 e=2", "06 0A 2A 83 1A 8C 9A 44 05 02 01 07 02", 255},
      {"200004 5.5.1.3 e=1", "06 0A 2A 83 1A 8C 9A 44 05 05 01 03 01", 2},
      {"200004 5.5.1.4 e=2", "06 0A 2A 83 1A 8C 9A 44 05 05 01 04 02", 2},
      {"200004 5.5.1.4 e=4", "06 0A 2A 83 1A 8C 9A 44 05 05 01 04 04", 255},
      {"200004 10.1.1.1", "06 0A 2A 83 1A 8C 9A 44 0A 01 01 01", 2},
      {"200004 10.1.1.2", "06 0A 2A 83 1A 8C 9A 44 0A 01 01 02", 255},
      {"200004 other first arc is skipped", "06 0A 2A 83 1A 8C 9A 44 07 01 01 01", 255},
      {"200005 1.1.1", "06 09 2A 83 1A 8C 9A 45 01 01 01", 1},
      {"200005 1.1.5", "06 09 2A 83 1A 8C 9A 45 01 01 05", 1},
      {"200005 1.1.4", "06 09 2A 83 1A 8C 9A 45 01 01 04", 2},
      {"200005 1.1.6 c=8", "06 09 2A 83 1A 8C 9A 45 01 01 06 08", 2},
      {"200005 1.1.6 c=3", "06 09 2A 83 1A 8C 9A 45 01 01 06 03", 255},
      {"200005 1.2.1", "06 09 2A 83 1A 8C 9A 45 01 02 01", 255},
      {"nothing known", "06 03 55 1D 20", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes der = inCertificate(c.snippet);
    EXPECT_EQ(TOOL_GetCertKind(der.data(), der.size()), c.kind);
  }
}

// The pattern takes 16 bytes at offsets 1 to 16. With 17 bytes in the buffer it touches the end
// and gives 255; one more byte of any role behind it gives 5.
TEST(CertKind, EdgesOfTheBuffer) {
  // The key-usage pattern as the very last bytes is not looked at.
  Bytes tail = hex("00 30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 05 20");
  EXPECT_EQ(TOOL_GetCertKind(tail.data(), tail.size()), 255);
  tail.push_back(0x00);
  EXPECT_EQ(TOOL_GetCertKind(tail.data(), tail.size()), 5);
  // An identifier cut off by the end of the buffer reads nothing past it.
  Bytes cut = hex("06 0A 2A 83 1A 8C 9A 44 05 02");
  // The length byte promises 10 bytes but 8 follow, so the last two arcs, which would decide the
  // kind, are not there.
  EXPECT_EQ(TOOL_GetCertKind(cut.data(), cut.size()), 255);
  EXPECT_EQ(TOOL_GetCertKind(nullptr, 0), 255);
}

// These deleters let unique_ptr free the OpenSSL objects on each way out, including the early
// return of a failed ASSERT.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// A self-signed certificate with the given key usage and policy (empty =
// extension left out).
Bytes makeCertificate(EVP_PKEY* key, const char* keyUsage, const char* policy) {
  std::unique_ptr<X509, X509Free> cert(X509_new());
  // The field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  // The name belongs to the certificate and must not be freed here. The entry is added before the
  // issuer is set, because X509_set_issuer_name takes a copy: set earlier, the issuer would stay
  // empty.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kind test"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX ctx;
  // The certificate is both issuer and subject, as it signs itself.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // certificatePolicies wants a configuration database, even an empty one.
  std::unique_ptr<CONF, decltype(&NCONF_free)> conf(NCONF_new(nullptr), &NCONF_free);
  X509V3_set_nconf(&ctx, conf.get());
  for (auto [nid, value] : {std::pair{NID_key_usage, keyUsage}, std::pair{NID_certificate_policies, policy}}) {
    if (*value == '\0') continue;
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(conf.get(), &ctx, nid, value);
    EXPECT_NE(ext, nullptr) << value;
    // X509_add_ext stores a copy, so the extension is still ours to free. The -1 appends it, which
    // puts key usage before the policy.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes after the last change, since the signature covers the extensions as well.
  X509_sign(cert.get(), key, EVP_sha256());
  // The first call only measures. The second writes and moves its pointer past the end, so it gets
  // p rather than the start of the vector.
  int length = i2d_X509(cert.get(), nullptr);
  Bytes der(static_cast<size_t>(length));
  unsigned char* p = der.data();
  i2d_X509(cert.get(), &p);
  return der;
}

// Checks that the patterns of the snippet cases also turn up in what a real encoder writes. The
// same policy gives 5 beside a critical keyEncipherment and 1 beside critical signature usages.
// Without "critical", DER leaves the default false out, so the 01 01 FF of the key usage pattern
// is missing and the policy is used.
TEST(CertKind, OpensslCertificates) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(1024));
  ASSERT_TRUE(key);
  struct Case {
    const char* keyUsage;
    const char* policy;
    uint8_t kind;
  } cases[] = {
      {"critical,keyEncipherment", "1.2.410.200004.5.1.1.5", 5},
      {"critical,keyEncipherment", "", 5},
      {"critical,digitalSignature,nonRepudiation", "1.2.410.200004.5.1.1.5", 1},
      {"critical,digitalSignature", "1.2.410.200004.5.3.1.9", 2},
      {"keyEncipherment", "1.2.410.200012.1.1.101", 2},  // not critical: the policy decides
      {"digitalSignature", "1.2.3.4", 255},
      {"", "", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyUsage) + " / " + c.policy);
    Bytes der = makeCertificate(key.get(), c.keyUsage, c.policy);
    EXPECT_EQ(TOOL_GetCertKind(der.data(), der.size()), c.kind);
  }
}

}  // namespace
