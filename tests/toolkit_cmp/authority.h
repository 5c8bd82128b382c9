// The certification authority's side of the CMP tests, built with OpenSSL
// and a DER writer of the test's own, never with the code under test: its
// keys and certificates, the messages it answers with, their protection
// (the password-based MAC and RSA signatures), and the pieces of the
// client's requests it checks.
#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cmptest {

using Bytes = std::vector<uint8_t>;

// DER writing.
Bytes tlv(uint8_t tag, const Bytes& content);
Bytes seq(const std::vector<Bytes>& items);
Bytes integer(long value);
Bytes oid(const char* dotted);
Bytes octets(const Bytes& b);
Bytes bits(const Bytes& b);
Bytes utf8(const std::string& s);
Bytes explicitTag(int n, const Bytes& content);  // [n] constructed
Bytes cat(const std::vector<Bytes>& parts);

// DER reading: the elements of a constructed value (its content octets).
std::vector<Bytes> elements(const Bytes& der);
// The content octets of one TLV.
Bytes contents(const Bytes& der);

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key newRsaKey(int bits = 2048);
// A certificate for key, signed by issuerKey (self-signed when issuer is
// null), with the serial number given.
Cert newCertificate(EVP_PKEY* key, EVP_PKEY* issuerKey, X509* issuer, const std::string& commonName, long serial);
Bytes der(X509* cert);
Bytes rsaPublicKeyDer(EVP_PKEY* key);   // RSAPublicKey
Bytes rsaPrivateKeyDer(EVP_PKEY* key);  // RSAPrivateKey
Bytes signSha256(EVP_PKEY* key, const Bytes& data, const char* digest = "SHA256");
bool verifySignature(EVP_PKEY* key, const Bytes& data, const Bytes& signature, const char* digest = "SHA256");
// RSAES-PKCS1-v1_5 decryption.
Bytes rsaDecrypt(EVP_PKEY* key, const Bytes& cipher);
Bytes sha256(const Bytes& data);
// The CMP MAC: last block of DES-CBC (zero IV, zero padding, a whole block
// of it for a multiple of 8) under the first 8 bytes of
// SHA-1(SHA-1(prefix || secret)).
Bytes cmpMac(const std::string& prefix, const std::string& secret, const Bytes& data);
// DES in OFB with PKCS#7 padding.
Bytes desOfbEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);

// A message of the authority: header fields and the protection.
struct Reply {
  Bytes body;                   // the tagged PKIBody alternative
  std::vector<std::string> freeText;
  Bytes protectionAlg;          // AlgorithmIdentifier DER, or empty
  Bytes protection;             // bits, or empty
};
Bytes header(const Reply& r);
Bytes protectedPart(const Reply& r);
Bytes message(const Reply& r);

// Bodies.
Bytes statusInfo(long status, const std::vector<std::string>& texts = {});
Bytes genp(const std::vector<std::pair<const char*, Bytes>>& items);
// ip (1) or kup (8): caPubs, then one CertResponse per certificate entry
// (a [0] Certificate, or a [1] EncryptedValue when given as such).
Bytes certRep(int tag, const std::vector<Bytes>& caPubs, const std::vector<Bytes>& certOrEncCerts, long status = 0);
Bytes certificateChoice(const Bytes& certDer);
Bytes encryptedCertChoice(const Bytes& encSymmKey, const Bytes& encValue);
Bytes rp(const std::vector<long>& statuses);
Bytes errorBody(long status, const std::vector<std::string>& texts, long errorCode);

// The client's request: its header, body and protection, cut apart.
struct Request {
  Bytes header, body, protection;
  int bodyTag = -1;  // the alternative's number
  Bytes protectedPart() const;
  // The header's field [n] (its content octets), empty when absent.
  Bytes headerField(int n) const;
  std::vector<std::string> freeText() const;
};
Request parseRequest(const Bytes& der);
// OpenSSL's own CMP reader takes the message and names this body type.
int opensslBodyType(const Bytes& der);
// What `openssl asn1parse -inform DER` prints for der; empty when it fails.
std::string asn1parse(const Bytes& der);

}  // namespace cmptest
