/*
 * Creates, converts and uses RSA keys through OpenSSL's EVP interface. A toolkit key becomes an
 * EVP_PKEY by way of a parameter list, and the way back copies each number into a BIGNUM that the
 * toolkit key then owns. Signing, verifying, encrypting and decrypting follow one order: make a
 * context, initialise it for the operation, let configure set the padding, then run. A setup step
 * that fails throws from require, while a rejected signature or key is returned as false.
 */
#include "tests/toolkit_rsa/openssl_rsa.h"

#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "crypto/bigint/bn_handles.h"

#include <stdexcept>

namespace toolkit_test {
namespace {

struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

void require(bool ok, const char* what) {
  if (!ok) {
    // Prints OpenSSL's queued errors first, because the exception carries only the name of the
    // step.
    ERR_print_errors_fp(stderr);
    throw std::runtime_error(std::string("OpenSSL: ") + what);
  }
}

// Applies the padding options to a context that is already initialised for its operation, since
// OpenSSL accepts these settings only then. The setters report failure as zero or a negative
// number, hence the tests for > 0.
void configure(EVP_PKEY_CTX* ctx, const RsaOptions& o) {
  require(EVP_PKEY_CTX_set_rsa_padding(ctx, o.padding) > 0, "padding");
  if (o.padding == RSA_PKCS1_OAEP_PADDING) {
    require(EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx, o.digest, nullptr) > 0, "oaep md");
    // Without a digest of its own, MGF1 uses the main one, so {RSA_PKCS1_OAEP_PADDING, "SHA1"}
    // means SHA-1 for both.
    require(EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx, o.mgfDigest ? o.mgfDigest : o.digest, nullptr) > 0, "mgf1 md");
    if (!o.label.empty()) {
      // The set0 call takes ownership and OpenSSL later frees the label, so it needs a copy from
      // OpenSSL's allocator, not the vector's memory.
      void* copy = OPENSSL_memdup(o.label.data(), o.label.size());
      require(EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, copy, int(o.label.size())) > 0, "label");
    }
    return;
  }
  // With PKCS#1 v1.5 padding, naming the digest makes OpenSSL put the DigestInfo prefix before it.
  // Raw operations leave it null.
  if (o.digest) require(EVP_PKEY_CTX_set_signature_md(ctx, EVP_get_digestbyname(o.digest)) > 0, "md");
  if (o.padding == RSA_PKCS1_PSS_PADDING) {
    require(EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, o.saltLength) > 0, "salt");
    require(EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx, o.mgfDigest ? o.mgfDigest : o.digest, nullptr) > 0, "mgf");
  }
}

qvbn::Bn getBn(EVP_PKEY* pkey, const char* name) {
  // Starting from null makes OpenSSL allocate a new BIGNUM, which the returned handle then owns.
  BIGNUM* b = nullptr;
  require(EVP_PKEY_get_bn_param(pkey, name, &b) == 1, name);
  return qvbn::Bn(b);
}

}  // namespace

Pkey opensslGenerate(int bits) { return Pkey(EVP_RSA_gen(unsigned(bits))); }

// Builds an OpenSSL key pair with its own copies of the numbers, so the result does not depend on
// the toolkit key's lifetime.
Pkey toOpenSsl(const QVRsaPrivateKey& key) {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, key.n);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, key.e);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, key.d);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, key.p);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, key.q);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, key.dP);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, key.dQ);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key.qInv);
  // Until this call the builder only refers to the key's BIGNUMs; here their values are copied
  // into params.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld.get());
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* pkey = nullptr;
  require(ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
              EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_KEYPAIR, params) == 1,
          "fromdata");
  OSSL_PARAM_free(params);
  return Pkey(pkey);
}

// Fills both halves of out with separate copies. n and e are fetched twice because ToolkitKeys
// frees the private and public key independently, and a shared BIGNUM would be freed twice. The
// fields are overwritten without being freed, so out must be empty on entry.
void fromOpenSsl(EVP_PKEY* pkey, ToolkitKeys& out) {
  out.pub.n = getBn(pkey, OSSL_PKEY_PARAM_RSA_N).release();
  out.pub.e = getBn(pkey, OSSL_PKEY_PARAM_RSA_E).release();
  out.priv.n = getBn(pkey, OSSL_PKEY_PARAM_RSA_N).release();
  out.priv.e = getBn(pkey, OSSL_PKEY_PARAM_RSA_E).release();
  out.priv.d = getBn(pkey, OSSL_PKEY_PARAM_RSA_D).release();
  out.priv.p = getBn(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1).release();
  out.priv.q = getBn(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2).release();
  out.priv.dP = getBn(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1).release();
  out.priv.dQ = getBn(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2).release();
  out.priv.qInv = getBn(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1).release();
}

std::vector<uint8_t> opensslPkcs1Der(EVP_PKEY* pkey, bool privateKey) {
  // "type-specific" selects the bare PKCS#1 structure instead of the PKCS#8 or
  // SubjectPublicKeyInfo wrapping.
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(
      pkey, privateKey ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, "DER", "type-specific", nullptr);
  // Null on entry tells the encoder to allocate the buffer, which is why OPENSSL_free releases it
  // below.
  unsigned char* data = nullptr;
  size_t length = 0;
  require(ctx && OSSL_ENCODER_to_data(ctx, &data, &length) == 1, "encode");
  std::vector<uint8_t> out(data, data + length);
  OPENSSL_free(data);
  OSSL_ENCODER_CTX_free(ctx);
  return out;
}

bool opensslKeyCheck(EVP_PKEY* pkey) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(pkey, nullptr));
  return ctx && EVP_PKEY_check(ctx.get()) == 1 && EVP_PKEY_pairwise_check(ctx.get()) == 1;
}

// Signs a digest that is already computed, not a message. With RSA_NO_PADDING the input is instead
// a whole block as long as the modulus.
std::vector<uint8_t> opensslSign(EVP_PKEY* key, const RsaOptions& o, const std::vector<uint8_t>& digest) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  require(ctx && EVP_PKEY_sign_init(ctx.get()) == 1, "sign init");
  configure(ctx.get(), o);
  size_t length = 0;
  // A null output only asks for the size needed.
  require(EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) == 1, "sign size");
  std::vector<uint8_t> out(length);
  require(EVP_PKEY_sign(ctx.get(), out.data(), &length, digest.data(), digest.size()) == 1, "sign");
  out.resize(length);
  return out;
}

bool opensslVerify(EVP_PKEY* key, const RsaOptions& o, const std::vector<uint8_t>& signature,
                   const std::vector<uint8_t>& digest) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  require(ctx && EVP_PKEY_verify_init(ctx.get()) == 1, "verify init");
  configure(ctx.get(), o);
  // Negative results, which signal errors, count as "not verified" just as 0 does.
  return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

std::vector<uint8_t> opensslEncrypt(EVP_PKEY* key, const RsaOptions& o, const std::vector<uint8_t>& message) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  require(ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1, "encrypt init");
  configure(ctx.get(), o);
  size_t length = 0;
  require(EVP_PKEY_encrypt(ctx.get(), nullptr, &length, message.data(), message.size()) == 1, "encrypt size");
  std::vector<uint8_t> out(length);
  require(EVP_PKEY_encrypt(ctx.get(), out.data(), &length, message.data(), message.size()) == 1, "encrypt");
  out.resize(length);
  return out;
}

std::vector<uint8_t> opensslDecrypt(EVP_PKEY* key, const RsaOptions& o, const std::vector<uint8_t>& ciphertext) {
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  require(ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1, "decrypt init");
  configure(ctx.get(), o);
  size_t length = 0;
  // This size is an upper bound, the modulus length. A 3-byte message under a 1024-bit key first
  // gets 128 bytes, and the final resize cuts them to 3.
  require(EVP_PKEY_decrypt(ctx.get(), nullptr, &length, ciphertext.data(), ciphertext.size()) == 1, "size");
  std::vector<uint8_t> out(length);
  require(EVP_PKEY_decrypt(ctx.get(), out.data(), &length, ciphertext.data(), ciphertext.size()) == 1, "decrypt");
  out.resize(length);
  return out;
}

std::vector<uint8_t> opensslDigest(const char* name, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  require(EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_get_digestbyname(name), nullptr) == 1, "digest");
  // Cuts the largest digest size down to the real one, 32 bytes for SHA-256.
  out.resize(n);
  return out;
}

}  // namespace toolkit_test
