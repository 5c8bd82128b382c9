/*
 * Gives tests hex and patterned data, plus OpenSSL's own results to hold against a token's
 * answers. Block ciphers go through runCipher, RSA encryption and decryption through
 * pkeyOperation, and key numbers through bnBytes; the functions around them mostly choose names,
 * widths and padding. The one state shared between calls is the provider pair, loaded by the first
 * runCipher. An RsaKey frees its own key, while a key from publicKeyFromBlob belongs to the
 * caller, who must call EVP_PKEY_free.
 */
#include "openssl_helpers.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace tokenctl2_test {

// Pairs digits of either case, skipping spaces even inside a pair: "6A 82" gives 6A, 82. Other
// characters are not checked, so the text must hold hex digits and spaces only.
Bytes hexBytes(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
    // -1 means no first digit is waiting; a plain 0 could not mark that, being a valid digit.
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string toHex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

Bytes patternBytes(size_t length, uint8_t seed) {
  Bytes b(length);
  // Since 37 is odd, the product alone would repeat every 256 bytes. The i >> 3 term shifts each
  // later run: byte 256 is seed + 32, not seed again, so data moved by 256 bytes shows up in a
  // comparison.
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return b;
}

namespace {

// SEED lives in the legacy provider; both are unloaded at exit.
struct Providers {
  // The default provider is loaded by name because OpenSSL stops loading it by itself once another
  // provider is loaded explicitly.
  Providers() : standard(OSSL_PROVIDER_load(nullptr, "default")), legacy(OSSL_PROVIDER_load(nullptr, "legacy")) {}
  ~Providers() {
    if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
    if (standard != nullptr) OSSL_PROVIDER_unload(standard);
  }
  OSSL_PROVIDER* standard;
  OSSL_PROVIDER* legacy;
};

// The function-local static makes repeated calls load nothing more.
void loadProviders() { static Providers providers; }

Bytes runCipher(const char* name, const Bytes& key, const Bytes& in, bool encrypt) {
  loadProviders();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) throw std::runtime_error(std::string("no cipher ") + name);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // 16 zero bytes cover ciphers with 8-byte and with 16-byte blocks; a cipher reads only the IV
  // length it needs.
  const Bytes iv(16, 0);
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr);
  // With padding off the output is as long as the input, so the input must be whole blocks.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

// Width 0 asks for the minimal form. The exponent 65537 becomes 01 00 01 at width 0 and 00 01 00
// 01 at width 4.
Bytes bnBytes(const EVP_PKEY* key, const char* name, size_t width) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  Bytes out(width == 0 ? static_cast<size_t>(BN_num_bytes(bn)) : width);
  BN_bn2binpad(bn, out.data(), static_cast<int>(out.size()));
  BN_free(bn);
  return out;
}

// Returns an empty vector when OpenSSL refuses the operation, so callers see failure as missing
// data, not as an exception.
Bytes pkeyOperation(EVP_PKEY* key, const Bytes& in, int padding, bool decrypt) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  (decrypt ? EVP_PKEY_decrypt_init : EVP_PKEY_encrypt_init)(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
  size_t length = 0;
  auto op = decrypt ? EVP_PKEY_decrypt : EVP_PKEY_encrypt;
  Bytes out;
  // The first call only asks for the largest output size; the second sets the real one. Decrypting
  // a 128-byte block that holds a 40-byte message may reserve 128 bytes and then shrink to 40.
  if (op(ctx, nullptr, &length, in.data(), in.size()) == 1) {
    out.resize(length);
    if (op(ctx, out.data(), &length, in.data(), in.size()) == 1) {
      out.resize(length);
    } else {
      out.clear();
    }
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

}  // namespace

Bytes opensslEncrypt(const char* cipher, const Bytes& key, const Bytes& in) { return runCipher(cipher, key, in, true); }
Bytes opensslDecrypt(const char* cipher, const Bytes& key, const Bytes& in) { return runCipher(cipher, key, in, false); }

RsaKey::RsaKey(int bitsIn) : bits(bitsIn) {
  key = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (key == nullptr) throw std::runtime_error("RSA key generation failed");
}

RsaKey::~RsaKey() { EVP_PKEY_free(key); }

Bytes RsaKey::modulus() const { return bnBytes(key, OSSL_PKEY_PARAM_RSA_N, static_cast<size_t>(bits / 8)); }
Bytes RsaKey::exponent4() const { return bnBytes(key, OSSL_PKEY_PARAM_RSA_E, 4); }
Bytes RsaKey::privateExponent() const { return bnBytes(key, OSSL_PKEY_PARAM_RSA_D, static_cast<size_t>(bits / 8)); }

Bytes RsaKey::crtPart(const char* name, bool padded) const {
  return bnBytes(key, name, padded ? static_cast<size_t>(bits / 16) : 0);
}

Bytes RsaKey::blob() const {
  // The second byte counts 4-byte words: 1024 bits give 32, and the whole blob is 2 + 128 + 4 =
  // 134 bytes.
  Bytes b{0x01, static_cast<uint8_t>(bits / 32)};
  const Bytes n = modulus(), e = exponent4();
  b.insert(b.end(), n.begin(), n.end());
  b.insert(b.end(), e.begin(), e.end());
  return b;
}

Bytes RsaKey::decryptPkcs1(const Bytes& block) const { return pkeyOperation(key, block, RSA_PKCS1_PADDING, true); }
Bytes RsaKey::encryptPkcs1(const Bytes& message) const {
  return pkeyOperation(key, message, RSA_PKCS1_PADDING, false);
}
// Without padding, the block must be exactly as long as the modulus.
Bytes RsaKey::rawPublic(const Bytes& block) const { return pkeyOperation(key, block, RSA_NO_PADDING, false); }

std::string RsaKey::publicPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // The data pointer belongs to the BIO, so the text is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

// Bytes after the exponent are ignored, so a 262-byte buffer holding a 134-byte 1024-bit blob
// works. The blob must reach the end of the exponent its word count implies.
EVP_PKEY* publicKeyFromBlob(const Bytes& blob) {
  const size_t modulus = size_t{blob.at(1)} * 4;
  BIGNUM* n = BN_bin2bn(blob.data() + 2, static_cast<int>(modulus), nullptr);
  BIGNUM* e = BN_bin2bn(blob.data() + 2 + modulus, 4, nullptr);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
  // The builder keeps only pointers to n and e until this call copies them, so they are freed
  // after it.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(n);
  BN_free(e);
  return key;
}

Bytes rawPublicWith(EVP_PKEY* key, const Bytes& block) { return pkeyOperation(key, block, RSA_NO_PADDING, false); }
Bytes encryptPkcs1With(EVP_PKEY* key, const Bytes& message) {
  return pkeyOperation(key, message, RSA_PKCS1_PADDING, false);
}

Bytes pkcs1Sha256Block(const Bytes& message, size_t k) {
  static const Bytes prefix = hexBytes("3031300D060960864801650304020105000420");
  Bytes digest(32);
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha256(), nullptr);
  Bytes t = prefix;
  t.insert(t.end(), digest.begin(), digest.end());
  Bytes block(k, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  // The prefix and digest take 19 + 32 = 51 bytes. For k = 128 this zero lands at index 76,
  // leaving 74 bytes of FF at 2 to 75.
  block[k - t.size() - 1] = 0x00;
  std::copy(t.begin(), t.end(), block.end() - static_cast<long>(t.size()));
  return block;
}

bool verifySha256(EVP_PKEY* key, const Bytes& message, const Bytes& signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Comparing with 1 turns both a mismatch and an OpenSSL error into false.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

Bytes certificateFor(EVP_PKEY* subject, EVP_PKEY* issuer, const std::string& name) {
  std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
  if (!x509) throw std::runtime_error("X509_new");
  // X.509 versions count from zero, so 2 means version 3.
  X509_set_version(x509.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(x509.get()), 86400);
  X509_NAME* subjectName = X509_get_subject_name(x509.get());
  X509_NAME_add_entry_by_txt(subjectName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()),
                             -1, -1, 0);
  X509_NAME* issuerName = X509_get_issuer_name(x509.get());
  X509_NAME_add_entry_by_txt(issuerName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("issuer"), -1, -1,
                             0);
  // Signing comes last because the signature covers the names, dates and key set above. X509_sign
  // returns the signature size, hence 0 for failure.
  if (X509_set_pubkey(x509.get(), subject) != 1 || X509_sign(x509.get(), issuer, EVP_sha256()) == 0)
    throw std::runtime_error("certificate for " + name);
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, which is why it is copied and released
  // with OPENSSL_free.
  const int length = i2d_X509(x509.get(), &der);
  if (length <= 0) throw std::runtime_error("i2d_X509");
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

}  // namespace tokenctl2_test
