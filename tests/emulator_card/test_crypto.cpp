/*
 * Gives the tests an independent reference for block ciphers, CMAC and RSA. The algorithms are
 * fetched from one private OpenSSL library context, which holds the legacy provider too because
 * SEED lives there. The public cipher and RSA functions are thin wrappers that choose direction
 * and padding for two shared workers. A failed step that is checked throws an exception naming it,
 * so a broken reference cannot pass for a card error. Created keys are returned as owning Pkey
 * handles, while functions that take a raw EVP_PKEY pointer only borrow it.
 */
#include "tests/emulator_card/test_crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace cardtest {
namespace {

OSSL_LIB_CTX* context() {
  // Built on first use and kept for the whole process. The default provider is loaded by name,
  // since OpenSSL no longer adds it automatically once another provider is loaded explicitly.
  static OSSL_LIB_CTX* const ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (!OSSL_PROVIDER_load(c, "default") || !OSSL_PROVIDER_load(c, "legacy"))
      throw std::runtime_error("test: providers missing");
    return c;
  }();
  return ctx;
}

void check(bool good, const char* what) {
  if (!good) throw std::runtime_error(std::string("test crypto: ") + what);
}

// The key must have exactly the length the named cipher expects, because only its pointer is
// passed on.
Bytes cipher(const char* name, const Bytes& key, const Bytes& in, int encrypt) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(context(), name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  check(c && ctx, name);
  // Sixteen bytes cover the longest IV needed here. DES uses the first eight, and ECB uses none.
  Bytes iv(16, 0);
  check(EVP_CipherInit_ex2(ctx, c, key.data(), iv.data(), encrypt, nullptr) == 1, "init");
  // Must follow the init call, which sets the cipher up. Without padding the output is as long as
  // the input, and a partial last block makes the final step fail.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 16);
  int n = 0, tail = 0;
  check(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1, "update");
  check(EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1, "final");
  out.resize(static_cast<size_t>(n + tail));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return out;
}

Bytes pkeyOp(EVP_PKEY* key, const Bytes& in, int padding, bool encryptOp) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(context(), key, nullptr);
  check(ctx != nullptr, "pkey ctx");
  check((encryptOp ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1, "op init");
  check(EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1, "padding");
  size_t n = 0;
  auto run = encryptOp ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
  // The call without an output buffer only reports the largest possible size. The second call sets
  // the real length, which is shorter when padding is removed.
  check(run(ctx, nullptr, &n, in.data(), in.size()) == 1, "size");
  Bytes out(n);
  check(run(ctx, out.data(), &n, in.data(), in.size()) == 1, "op");
  out.resize(n);
  EVP_PKEY_CTX_free(ctx);
  return out;
}

}  // namespace

void PkeyFree::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

Bytes encrypt(const char* name, const Bytes& key, const Bytes& in) { return cipher(name, key, in, 1); }
Bytes decrypt(const char* name, const Bytes& key, const Bytes& in) { return cipher(name, key, in, 0); }

Bytes cmacAes(const Bytes& key, const Bytes& in) {
  EVP_MAC* mac = EVP_MAC_fetch(context(), "CMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // A writable array, because the parameter constructor takes a non-const char pointer. The length
  // 0 passed with it means that the string's own length is used.
  char name[] = "AES-128-CBC";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", name, 0), OSSL_PARAM_construct_end()};
  check(EVP_MAC_init(ctx, key.data(), key.size(), params) == 1, "cmac init");
  check(EVP_MAC_update(ctx, in.data(), in.size()) == 1, "cmac update");
  Bytes out(16);
  size_t n = 0;
  check(EVP_MAC_final(ctx, out.data(), &n, out.size()) == 1, "cmac final");
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

Bytes randomBytes(size_t n) {
  Bytes out(n);
  check(RAND_bytes(out.data(), static_cast<int>(n)) == 1, "random");
  return out;
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes complementOf(const Bytes& b) {
  Bytes out;
  // The operator ~ widens to int, so the cast brings the result back to one byte: 0F becomes F0.
  for (uint8_t x : b) out.push_back(static_cast<uint8_t>(~x));
  return out;
}

Pkey generateRsa(int bits) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(context(), "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  check(ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
            EVP_PKEY_generate(ctx, &key) == 1,
        "keygen");
  EVP_PKEY_CTX_free(ctx);
  return Pkey(key);
}

Pkey publicKeyFromRecord(const Bytes& record) {
  // Six bytes are the two header bytes and the exponent, the least a record can have before the
  // modulus is counted.
  check(record.size() >= 6 && record[0] == 0x01, "record header");
  // The length is counted in 4-byte words: 0x20 gives 128 bytes, so the record needs at least 134.
  // Bytes after the exponent are ignored.
  const size_t width = record[1] * 4u;
  check(record.size() >= width + 6, "record length");
  BIGNUM* n = BN_bin2bn(record.data() + 2, static_cast<int>(width), nullptr);
  BIGNUM* e = BN_bin2bn(record.data() + 2 + width, 4, nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  // The builder keeps only a pointer to each number until the parameters are produced, so n and e
  // must not be freed before that.
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(context(), "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  check(EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1,
        "public key");
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  return Pkey(key);
}

Bytes component(EVP_PKEY* key, const char* name, size_t width) {
  BIGNUM* b = nullptr;
  // With a null pointer passed in, OpenSSL allocates the number, and it has to be freed here.
  check(EVP_PKEY_get_bn_param(key, name, &b) == 1, name);
  Bytes out(width);
  // Fails if the value needs more than width bytes, so a component is never cut short.
  check(BN_bn2binpad(b, out.data(), static_cast<int>(width)) >= 0, "component width");
  BN_free(b);
  return out;
}

// Without padding, the block must be as long as the modulus and numerically below it.
Bytes rawPublic(EVP_PKEY* key, const Bytes& block) { return pkeyOp(key, block, RSA_NO_PADDING, true); }
// The raw private operation is the same for signing and decrypting, so the decrypt path also
// yields the expected signatures.
Bytes rawPrivate(EVP_PKEY* key, const Bytes& block) { return pkeyOp(key, block, RSA_NO_PADDING, false); }
Bytes encryptPkcs1(EVP_PKEY* key, const Bytes& message) { return pkeyOp(key, message, RSA_PKCS1_PADDING, true); }

Bytes privateKeyDer(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  // Given a null pointer, the encoder allocates the buffer itself, which is why it is released
  // with OPENSSL_free after the copy.
  const int n = i2d_PrivateKey(key, &der);
  check(n > 0, "der");
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

}  // namespace cardtest
