/*
 * Builds the authority's CMP answers as DER bytes, takes the client's requests apart, and does the
 * cryptography for both through OpenSSL. The encoders come down to tlv, except oid, which OpenSSL
 * encodes whole. For an answer, a body builder's result goes into Reply::body, protectedPart gives
 * the octets to MAC or sign, the outcome goes into Reply::protection, and message joins it all.
 * Set protectionAlg and freeText before calling protectedPart, because the header it covers
 * contains them. For requests, parseRequest cuts with elements and contents, and
 * Request::protectedPart gives back the octets to verify.
 */
#include "authority.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cmp.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "tests/toolkit_rsa/openssl_ciphers.h"

namespace cmptest {

Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  // Below 128 the length is one octet. Above, DER wants the fewest length octets after a count:
  // 200 becomes 81 C8 and 300 becomes 82 01 2C.
  if (n < 0x80) {
    out.push_back(uint8_t(n));
  } else {
    Bytes len;
    // Each lower octet is taken first and put in front of those after it, so the order ends up
    // big-endian with no leading zero.
    for (size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), uint8_t(v));
    out.push_back(uint8_t(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes seq(const std::vector<Bytes>& items) { return tlv(0x30, cat(items)); }

Bytes integer(long value) {
  Bytes b;
  long v = value;
  // The body runs at least once, so that zero still gets its one content octet.
  do {
    b.insert(b.begin(), uint8_t(v & 0xFF));
    v >>= 8;
  } while (v != 0 && v != -1);
  // A set top bit would make the number negative, so a zero octet goes in front: 128 is encoded as
  // 02 02 00 80, while 127 stays 02 01 7F.
  if (value >= 0 && (b[0] & 0x80)) b.insert(b.begin(), 0);
  return tlv(0x02, b);
}

Bytes oid(const char* dotted) {
  ASN1_OBJECT* o = OBJ_txt2obj(dotted, 1);
  unsigned char* p = nullptr;
  // With a null pointer OpenSSL allocates the buffer, which is freed below. The result already has
  // its tag and length, so it needs no tlv. The dotted text must be a valid OID.
  const int n = i2d_ASN1_OBJECT(o, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  ASN1_OBJECT_free(o);
  return out;
}

Bytes octets(const Bytes& b) { return tlv(0x04, b); }
Bytes bits(const Bytes& b) {
  // The first content octet of a BIT STRING counts the unused bits at its end, 0 for whole octets.
  Bytes c{0};
  c.insert(c.end(), b.begin(), b.end());
  return tlv(0x03, c);
}
Bytes utf8(const std::string& s) { return tlv(0x0C, Bytes(s.begin(), s.end())); }
// 0xA0 marks a context-specific, constructed tag, so [22] becomes 0xB6. One octet has room for
// numbers up to 30 only.
Bytes explicitTag(int n, const Bytes& content) { return tlv(uint8_t(0xA0 + n), content); }

namespace {

// One TLV at p (of at most n bytes): its whole length and where the content starts.
bool readTlv(const uint8_t* p, size_t n, size_t* whole, size_t* header) {
  long length = 0;
  int tag = 0, cls = 0;
  const unsigned char* q = p;
  // The call moves q past the tag and length, so q - p is the header's size. Bit 0x80 of the
  // result reports an error.
  const int r = ASN1_get_object(&q, &length, &tag, &cls, long(n));
  if (r & 0x80) return false;
  *header = size_t(q - p);
  *whole = *header + size_t(length);
  // Callers slice their buffers by this length, so it has to fit in n.
  return *whole <= n;
}

}  // namespace

std::vector<Bytes> elements(const Bytes& der) {
  std::vector<Bytes> out;
  size_t whole = 0, head = 0;
  if (!readTlv(der.data(), der.size(), &whole, &head)) return out;
  size_t at = head;
  // For 30 06 02 01 05 02 01 07, head is 2 and whole is 8, so the elements start at 2 and 5. Each
  // keeps its tag and length and can be parsed again. An unreadable element ends the walk, and
  // those before it are still returned.
  while (at < whole) {
    size_t w = 0, h = 0;
    if (!readTlv(der.data() + at, whole - at, &w, &h)) break;
    out.emplace_back(der.begin() + long(at), der.begin() + long(at + w));
    at += w;
  }
  return out;
}

Bytes contents(const Bytes& der) {
  size_t whole = 0, head = 0;
  if (der.empty() || !readTlv(der.data(), der.size(), &whole, &head)) return {};
  return Bytes(der.begin() + long(head), der.begin() + long(whole));
}

Key newRsaKey(int bits) { return Key(EVP_RSA_gen(unsigned(bits))); }

Cert newCertificate(EVP_PKEY* key, EVP_PKEY* issuerKey, X509* issuer, const std::string& commonName, long serial) {
  Cert x(X509_new());
  // The field counts from zero: 2 stands for X.509 version 3.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600L * 24 * 365);
  X509_set_pubkey(x.get(), key);
  // This name belongs to the certificate, so the entries added below go straight into it.
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("KR"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // The subject must be complete by now, since a self-signed certificate takes a copy of it as
  // issuer.
  X509_set_issuer_name(x.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  // Signing comes last because the signature covers the fields set above. A different issuer needs
  // both issuer and issuerKey.
  X509_sign(x.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return x;
}

Bytes der(X509* cert) {
  unsigned char* p = nullptr;
  const int n = i2d_X509(cert, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  return out;
}

namespace {

Bytes encodeKey(EVP_PKEY* key, int selection) {
  // "type-specific" selects the bare RSA structure, without the algorithm wrapper of
  // SubjectPublicKeyInfo or PKCS#8. The selection decides whether the private part is included.
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, selection, "DER", "type-specific", nullptr);
  unsigned char* p = nullptr;
  size_t n = 0;
  Bytes out;
  if (ctx != nullptr && OSSL_ENCODER_to_data(ctx, &p, &n) == 1) out.assign(p, p + n);
  OPENSSL_free(p);
  OSSL_ENCODER_CTX_free(ctx);
  return out;
}

}  // namespace

Bytes rsaPublicKeyDer(EVP_PKEY* key) { return encodeKey(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY); }
Bytes rsaPrivateKeyDer(EVP_PKEY* key) { return encodeKey(key, OSSL_KEYMGMT_SELECT_KEYPAIR); }

Bytes signSha256(EVP_PKEY* key, const Bytes& data, const char* digest) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t n = 0;
  Bytes out;
  if (EVP_DigestSignInit_ex(ctx, nullptr, digest, nullptr, nullptr, key, nullptr) == 1 &&
      EVP_DigestSign(ctx, nullptr, &n, data.data(), data.size()) == 1) {
    // The first call only asked for the largest size. The second sets n to the real one, and the
    // vector is cut to it.
    out.resize(n);
    EVP_DigestSign(ctx, out.data(), &n, data.data(), data.size());
    out.resize(n);
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

bool verifySignature(EVP_PKEY* key, const Bytes& data, const Bytes& signature, const char* digest) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit_ex(ctx, nullptr, digest, nullptr, nullptr, key, nullptr) == 1 &&
                  EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

Bytes rsaDecrypt(EVP_PKEY* key, const Bytes& cipher) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  size_t n = 0;
  Bytes out;
  if (EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_decrypt(ctx, nullptr, &n, cipher.data(), cipher.size()) == 1) {
    out.resize(n);
    // The size asked for first is an upper bound, such as 256 for a 2048-bit key; the plaintext is
    // shorter. A failed decryption gives an empty result.
    if (EVP_PKEY_decrypt(ctx, out.data(), &n, cipher.data(), cipher.size()) == 1) out.resize(n);
    else out.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

Bytes sha256(const Bytes& data) {
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

Bytes cmpMac(const std::string& prefix, const std::string& secret, const Bytes& data) {
  const std::string material = prefix + secret;
  Bytes k(20);
  unsigned int n = 0;
  EVP_Digest(material.data(), material.size(), k.data(), &n, EVP_sha1(), nullptr);
  EVP_Digest(k.data(), 20, k.data(), &n, EVP_sha1(), nullptr);
  Bytes padded = data;
  // There is always some padding: 13 bytes grow to 16, and 16 grow to 24.
  padded.resize((data.size() / 8 + 1) * 8, 0);
  const Bytes cipher = toolkit_test::opensslCrypt("DES-CBC", true, false, Bytes(k.begin(), k.begin() + 8), Bytes(8, 0), padded);
  return Bytes(cipher.end() - 8, cipher.end());
}

Bytes desOfbEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  // OFB is a stream mode in OpenSSL: the padding is added by hand.
  Bytes padded = plain;
  // The count is 1 to 8 and is also the value of each padding byte: 5 bytes get three of 03, and 8
  // bytes get eight of 08.
  const size_t count = 8 - plain.size() % 8;
  padded.insert(padded.end(), count, uint8_t(count));
  return toolkit_test::opensslCrypt("DES-OFB", true, false, key, iv, padded);
}

Bytes header(const Reply& r) {
  const time_t now = time(nullptr);
  char when[32];
  strftime(when, sizeof when, "%Y%m%d%H%M%SZ", gmtime(&now));
  // The fields of a SEQUENCE have a fixed order, so the optional ones below are appended by rising
  // tag: [0], [1], [7].
  std::vector<Bytes> fields = {integer(1), tlv(0x81, Bytes{'c', 'a'}), tlv(0x81, Bytes{' '}),
                               explicitTag(0, tlv(0x18, Bytes(when, when + std::strlen(when))))};
  if (!r.protectionAlg.empty()) fields.push_back(explicitTag(1, r.protectionAlg));
  if (!r.freeText.empty()) {
    std::vector<Bytes> texts;
    for (const std::string& t : r.freeText) texts.push_back(utf8(t));
    fields.push_back(explicitTag(7, seq(texts)));
  }
  return seq(fields);
}

// The MAC or signature covers a SEQUENCE of its own around header and body, not the leading bytes
// of the message, whose outer length also counts the protection.
Bytes protectedPart(const Reply& r) { return seq({header(r), r.body}); }

Bytes message(const Reply& r) {
  std::vector<Bytes> parts = {header(r), r.body};
  if (!r.protection.empty()) parts.push_back(explicitTag(0, bits(r.protection)));
  return seq(parts);
}

Bytes statusInfo(long status, const std::vector<std::string>& texts) {
  std::vector<Bytes> parts = {integer(status)};
  if (!texts.empty()) {
    std::vector<Bytes> t;
    for (const std::string& s : texts) t.push_back(utf8(s));
    parts.push_back(seq(t));
  }
  return seq(parts);
}

Bytes genp(const std::vector<std::pair<const char*, Bytes>>& items) {
  std::vector<Bytes> list;
  // An empty value leaves the field out altogether; it doesn't become a NULL.
  for (const auto& [type, value] : items) list.push_back(value.empty() ? seq({oid(type)}) : seq({oid(type), value}));
  return explicitTag(22, seq(list));
}

Bytes certificateChoice(const Bytes& certDer) { return explicitTag(0, certDer); }

Bytes encryptedCertChoice(const Bytes& encSymmKey, const Bytes& encValue) {
  // The [2] tag replaces the BIT STRING tag, so bits can't be used and the octet of unused bits is
  // put in by hand.
  Bytes key{0};
  key.insert(key.end(), encSymmKey.begin(), encSymmKey.end());
  return explicitTag(1, seq({tlv(0x82, key), bits(encValue)}));
}

Bytes certRep(int tag, const std::vector<Bytes>& caPubs, const std::vector<Bytes>& certOrEncCerts, long status) {
  std::vector<Bytes> parts;
  if (!caPubs.empty()) parts.push_back(explicitTag(1, seq(caPubs)));
  std::vector<Bytes> responses;
  long id = 0;
  // Request ids count up from 0 in the order of the entries, and all get the same status.
  for (const Bytes& c : certOrEncCerts) responses.push_back(seq({integer(id++), statusInfo(status), seq({c})}));
  // With no certificate there is still one response, for id 0, with its status alone, as for a
  // refusal.
  if (certOrEncCerts.empty()) responses.push_back(seq({integer(0), statusInfo(status)}));
  parts.push_back(seq(responses));
  return explicitTag(tag, seq(parts));
}

Bytes rp(const std::vector<long>& statuses) {
  std::vector<Bytes> list;
  for (long s : statuses) list.push_back(statusInfo(s));
  // The inner SEQUENCE is the list of statuses, the outer one the body that holds it.
  return explicitTag(12, seq({seq(list)}));
}

Bytes errorBody(long status, const std::vector<std::string>& texts, long errorCode) {
  return explicitTag(23, seq({statusInfo(status, texts), integer(errorCode)}));
}

Request parseRequest(const Bytes& message) {
  Request r;
  const std::vector<Bytes> parts = elements(message);
  // Too few parts leave the default request, with bodyTag -1 and empty fields.
  if (parts.size() < 2) return r;
  r.header = parts[0];
  r.body = parts[1];
  // The low five bits are the tag number: 0xB7 gives 23.
  r.bodyTag = (r.body[0] & 0x1F);
  // Protection is optional and has tag [0], so a third element with another tag is not taken for
  // it.
  if (parts.size() > 2 && parts[2][0] == 0xA0) {
    const Bytes bitString = contents(parts[2]);
    const Bytes value = contents(bitString);
    // Two wrappers are off by now, the [0] and the BIT STRING. The octet of unused bits is skipped
    // as well.
    if (!value.empty()) r.protection.assign(value.begin() + 1, value.end());
  }
  return r;
}

// Header and body go in just as they were cut from the request, so the client's own encoding is
// what gets verified.
Bytes Request::protectedPart() const { return seq({header, body}); }

Bytes Request::headerField(int n) const {
  for (const Bytes& f : elements(header))
    if (f[0] == uint8_t(0xA0 + n)) return contents(f);
  return {};
}

std::vector<std::string> Request::freeText() const {
  std::vector<std::string> out;
  const Bytes field = headerField(7);
  if (field.empty()) return out;
  // headerField has removed the [7], which leaves the SEQUENCE whose elements are the strings.
  for (const Bytes& s : elements(field)) {
    const Bytes c = contents(s);
    out.emplace_back(c.begin(), c.end());
  }
  return out;
}

std::string asn1parse(const Bytes& der) {
  char path[] = "/tmp/lumora-cmp-requestXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = write(fd, der.data(), der.size()) == ssize_t(der.size());
  close(fd);
  std::string out;
  if (written) {
    const std::string command = std::string("openssl asn1parse -inform DER -in ") + path + " 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, p) != nullptr) out += line;
      // A failing command may have printed part of its listing, so that part is dropped.
      if (pclose(p) != 0) out.clear();
    }
  }
  // Reached whether or not the write or the command succeeded, so the temporary file doesn't stay
  // behind.
  unlink(path);
  return out;
}

int opensslBodyType(const Bytes& der) {
  // The BIO reads der in place without a copy; the parsed message doesn't depend on it, so it can
  // be freed at once.
  BIO* bio = BIO_new_mem_buf(der.data(), int(der.size()));
  OSSL_CMP_MSG* msg = d2i_OSSL_CMP_MSG_bio(bio, nullptr);
  BIO_free(bio);
  if (msg == nullptr) return -1;
  const int type = OSSL_CMP_MSG_get_bodytype(msg);
  OSSL_CMP_MSG_free(msg);
  return type;
}

}  // namespace cmptest
