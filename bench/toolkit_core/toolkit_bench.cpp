// Throughput of the toolkit's hashes and random generator against OpenSSL
// (EVP digests, HASH-DRBG) and librhash (HAS-160), measured in the same
// run. Prints one ratio line per algorithm and size: ours / reference.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <rhash.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/internal/sha_dispatch.h"
#include "crypto/random.h"
#include "crypto/toolkit.h"

namespace {

double secondsPerRound() {
  const char* env = std::getenv("LUMORA_BENCH_SECONDS");
  return env != nullptr ? std::atof(env) : 0.15;
}

// The calling thread's CPU time: on a busy build machine it is far steadier
// than the wall clock, and both sides of a ratio are measured the same way.
double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Bytes per CPU second of `call`, the best of three rounds.
double throughput(const std::function<void()>& call, size_t bytesPerCall) {
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    size_t calls = 0;
    const double start = threadSeconds();
    double elapsed = 0;
    do {
      for (int i = 0; i < 16; ++i) call();
      calls += 16;
      elapsed = threadSeconds() - start;
    } while (elapsed < secondsPerRound());
    best = std::max(best, double(calls * bytesPerCall) / elapsed);
  }
  return best;
}

void report(const char* name, size_t size, double ours, double reference, const char* against) {
  std::printf("ratio %-8s %7zu B: %5.2f  (ours %9.1f MB/s, %s %9.1f MB/s)\n", name, size, ours / reference,
              ours / 1e6, against, reference / 1e6);
}

struct Digest {
  const char* name;
  int alg;
  const EVP_MD* md;
};

class OpenSslDrbg {
 public:
  OpenSslDrbg() {
    EVP_RAND* rand = EVP_RAND_fetch(nullptr, "HASH-DRBG", nullptr);
    ctx_ = EVP_RAND_CTX_new(rand, nullptr);
    EVP_RAND_free(rand);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
                           OSSL_PARAM_construct_end()};
    EVP_RAND_CTX_set_params(ctx_, params);
    EVP_RAND_instantiate(ctx_, 256, 0, nullptr, 0, nullptr);
  }
  ~OpenSslDrbg() { EVP_RAND_CTX_free(ctx_); }
  void generate(uint8_t* out, size_t n) { EVP_RAND_generate(ctx_, out, n, 256, 0, nullptr, 0); }

 private:
  EVP_RAND_CTX* ctx_ = nullptr;
};

}  // namespace

int main() {
  if (QVToolkit_Startup() != 0) return 1;
  std::printf("toolkit SHA back-end: %s\n", qv::shaDispatch().name);
  std::vector<uint8_t> input(1 << 20);
  for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 31);
  uint8_t out[64];

  const Digest digests[] = {{"SHA-1", QV_HASH_SHA1, EVP_sha1()},
                            {"SHA-256", QV_HASH_SHA256, EVP_sha256()},
                            {"SHA-512", QV_HASH_SHA512, EVP_sha512()}};
  for (size_t size : {size_t(64), input.size()}) {
    for (const Digest& d : digests) {
      double ours = throughput([&] { QVHash_Digest(out, d.alg, input.data(), size); }, size);
      double theirs = throughput([&] { EVP_Digest(input.data(), size, out, nullptr, d.md, nullptr); }, size);
      report(d.name, size, ours, theirs, "OpenSSL");
    }
    rhash_library_init();
    double ours = throughput([&] { QVHash_Digest(out, QV_HASH_HAS160, input.data(), size); }, size);
    double theirs = throughput([&] { rhash_msg(RHASH_HAS160, input.data(), size, out); }, size);
    report("HAS-160", size, ours, theirs, "librhash");
  }

  OpenSslDrbg reference;
  std::vector<uint8_t> random(8192);
  for (size_t size : {size_t(32), size_t(8192)}) {
    double ours = throughput([&] { QVRandom_Generate(random.data(), size); }, size);
    double theirs = throughput([&] { reference.generate(random.data(), size); }, size);
    report("DRBG", size, ours, theirs, "OpenSSL");
  }
  return 0;
}
