// SEED, ARIA and RSA of the toolkit against OpenSSL in the same run, plus
// the start-up self-test time. Prints one ratio line per algorithm (ours
// over OpenSSL's rate; above 1 is faster). Argument: seconds per measurement.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "crypto/cipher/cipher_engine.h"
#include "crypto/rsa/rsa_schemes.h"
#include "crypto/toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;
// Roughly the total time per side of a comparison: rate spends a third of it and bestRates calls
// rate three times. The default 0.3 gives rounds of about 0.1 s.
double g_seconds = 0.3;

// Operations per second of `op`, run for about g_seconds.
double rate(const std::function<void()>& op) {
  op();  // warm up
  long count = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  const double budget = g_seconds / 3;
  do {
    // Reading the clock once per eight calls keeps its cost out of fast operations. At least eight
    // calls are timed even with a budget of 0, so the division below has a count.
    for (int i = 0; i < 8; ++i) op();
    count += 8;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < budget);
  return double(count) / elapsed;
}

// Times each call by itself, for operations too slow and uneven for rate. It needs at least one
// run, and an odd number makes the element picked the true middle: index 2 of 5.
double medianSeconds(const std::function<void()>& op, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    op();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The machine is shared: alternate the two sides a few times and keep each
// side's best rate, so that a burst of load elsewhere hits both alike.
std::pair<double, double> bestRates(const std::function<void()>& ours, const std::function<void()>& theirs) {
  double a = 0, b = 0;
  for (int round = 0; round < 3; ++round) {
    a = std::max(a, rate(ours));
    b = std::max(b, rate(theirs));
  }
  return {a, b};
}

void ratioLine(const std::string& name, double ours, double theirs, const char* unit) {
  std::printf("%-34s ours %10.1f %s  OpenSSL %10.1f %s  ratio %.2fx\n", name.c_str(), ours, unit, theirs, unit,
              ours / theirs);
}

OSSL_LIB_CTX* referenceContext() {
  // Built on the first call and kept until the process ends, so the ciphers fetched from it always
  // have a live context.
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    // SEED is in OpenSSL's legacy provider. Loading a provider explicitly turns off the automatic
    // loading of the default one, so that has to be loaded too, for ARIA.
    OSSL_PROVIDER_load(c, "legacy");
    OSSL_PROVIDER_load(c, "default");
    return c;
  }();
  return ctx;
}

void benchCipher(const char* label, const char* opensslName, int32_t id, size_t keyLength) {
  constexpr size_t kSize = 8192;
  std::vector<uint8_t> key(keyLength, 0x2b), iv(16, 0x11), in(kSize, 0x5a), out(kSize + 32);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(referenceContext(), opensslName, nullptr);
  if (!cipher) {
    std::printf("%s: OpenSSL has no %s\n", label, opensslName);
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  QVCipherParams params{};
  params.mode = QVMODE_CBC;
  // No padding is needed because 8192 bytes are exactly 512 blocks of 16. Both sides then process
  // the same number of blocks; the second side switches its padding off as well.
  params.padding = QVPAD_NONE;
  std::copy(iv.begin(), iv.end(), params.iv);
  params.ivLength = 16;
  // The decrypt pass runs on the same constant bytes, not on real ciphertext. Without padding CBC
  // has nothing to check, so any whole blocks will do.
  for (bool encrypt : {true, false}) {
    auto ours = [&] {
      int32_t n = 0;
      if (encrypt)
        QVCipher_Encrypt(out.data(), &n, in.data(), int32_t(kSize), key.data(), int32_t(keyLength), id, &params);
      else
        QVCipher_Decrypt(out.data(), &n, in.data(), int32_t(kSize), key.data(), int32_t(keyLength), id, &params);
    };
    auto theirs = [&] {
      int n = 0, m = 0;
      // The key is set up again in each call, because the toolkit's call is also handed the raw
      // key every time. Moving this out of the lambda would favour OpenSSL.
      EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr);
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(kSize));
      EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    };
    // Decimal megabytes per call, 0.008192, so 100000 calls a second print as 819.2 MB/s.
    const double mb = double(kSize) / 1e6;
    const auto [a, b] = bestRates(ours, theirs);
    ratioLine(std::string(label) + (encrypt ? " 8KiB encrypt" : " 8KiB decrypt"), a * mb, b * mb, "MB/s");
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}

BIGNUM* param(EVP_PKEY* pkey, const char* name) {
  // Starting from null makes OpenSSL allocate a new number, which the caller then owns. It stays
  // null if the key lacks the parameter.
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(pkey, name, &b);
  return b;
}

void benchRsa() {
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  QVRsaPrivateKey priv{};
  priv.n = param(pkey, OSSL_PKEY_PARAM_RSA_N);
  priv.e = param(pkey, OSSL_PKEY_PARAM_RSA_E);
  priv.d = param(pkey, OSSL_PKEY_PARAM_RSA_D);
  priv.p = param(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
  priv.q = param(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
  priv.dP = param(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1);
  priv.dQ = param(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2);
  priv.qInv = param(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  // Fetches n and e a second time instead of sharing the pointers in priv, since both structs are
  // released separately at the end.
  QVRsaPublicKey pub{param(pkey, OSSL_PKEY_PARAM_RSA_N), param(pkey, OSSL_PKEY_PARAM_RSA_E)};
  QVRsaParams p{};
  p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  p.hash = 5;
  // The 32 bytes are taken as a finished digest, as EVP_PKEY_sign takes them, so neither side's
  // time includes hashing.
  p.inputForm = QVRSA_INPUT_IS_DIGEST;
  p.privateKey = &priv;
  p.publicKey = &pub;
  std::vector<uint8_t> digest(32, 0x42), sig(256);
  int32_t sigLength = 256;
  QVRsa_Sign(sig.data(), &sigLength, digest.data(), 32, &p);

  EVP_PKEY_CTX* signCtx = EVP_PKEY_CTX_new(pkey, nullptr);
  EVP_PKEY_CTX* verifyCtx = EVP_PKEY_CTX_new(pkey, nullptr);
  EVP_PKEY_sign_init(signCtx);
  EVP_PKEY_CTX_set_rsa_padding(signCtx, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(signCtx, EVP_sha256());
  EVP_PKEY_verify_init(verifyCtx);
  EVP_PKEY_CTX_set_rsa_padding(verifyCtx, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(verifyCtx, EVP_sha256());

  // Both sides write to the same sig and OpenSSL's runs last in each round, so the verify
  // comparison below checks the signature OpenSSL left there.
  const auto sign = bestRates(
      [&] {
        int32_t n = 256;
        QVRsa_Sign(sig.data(), &n, digest.data(), 32, &p);
      },
      [&] {
        // EVP_PKEY_sign reads n as the room available and overwrites it with the length written,
        // so it is set afresh for each call.
        size_t n = 256;
        EVP_PKEY_sign(signCtx, sig.data(), &n, digest.data(), 32);
      });
  ratioLine("RSA-2048 v1.5 sign", sign.first, sign.second, "op/s");
  const auto verify = bestRates([&] { QVRsa_Verify(sig.data(), 256, digest.data(), 32, &p); },
                                [&] { EVP_PKEY_verify(verifyCtx, sig.data(), 256, digest.data(), 32); });
  ratioLine("RSA-2048 v1.5 verify", verify.first, verify.second, "op/s");

  // The default 0.3 gives 5 runs, and 0.5 or more gives 11; both are odd, as medianSeconds
  // prefers.
  const int runs = g_seconds < 0.5 ? 5 : 11;
  // The search for random primes makes single key generations vary widely, so the median is
  // compared and not the best run.
  const double oursKeygen = medianSeconds(
      [] {
        // Releasing the pair is part of the timed work, just as EVP_PKEY_free is on the other
        // side.
        QVRsaPrivateKey k{};
        QVRsaPublicKey kp{};
        QVRsa_GenerateKeyPair(&k, &kp, 2048, 65537);
        QVRsa_FreePrivateKey(&k);
        QVRsa_FreePublicKey(&kp);
      },
      runs);
  const double theirsKeygen = medianSeconds([] { EVP_PKEY_free(EVP_RSA_gen(2048)); }, runs);
  // A rate, so that above 1 means faster here too.
  ratioLine("RSA-2048 key generation (median)", 1.0 / oursKeygen, 1.0 / theirsKeygen, "key/s");

  EVP_PKEY_CTX_free(signCtx);
  EVP_PKEY_CTX_free(verifyCtx);
  EVP_PKEY_free(pkey);
  // The numbers in priv and pub are copies, so they are still valid after pkey has been freed.
  QVRsa_FreePrivateKey(&priv);
  QVRsa_FreePublicKey(&pub);
}

}  // namespace

int main(int argc, char** argv) {
  // atof gives 0 for text that is not a number; each rate call then stops after its first eight
  // timed operations.
  if (argc > 1) g_seconds = std::atof(argv[1]);
  // Taken right before the start-up call, so the printed time covers all of QVToolkit_Startup.
  const auto start = Clock::now();
  QVToolkit_Startup();
  std::printf("%-34s %.1f ms\n", "start-up self-tests",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  // The last argument is the key length in bytes: 16 for a 128-bit key, 32 for the 256-bit one.
  benchCipher("SEED-CBC", "SEED-CBC", QVCIPHER_SEED, 16);
  benchCipher("ARIA-128-CBC", "ARIA-128-CBC", QVCIPHER_ARIA128, 16);
  benchCipher("ARIA-256-CBC", "ARIA-256-CBC", QVCIPHER_ARIA256, 32);
  benchRsa();
  return 0;
}
