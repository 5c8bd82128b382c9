// Cipher ids 7 (DES), 8 (triple DES, two- or three-key) and 10 (RC2 with its
// effective key bits) under the engine's conventions, backed by OpenSSL's
// implementations through the toolkit's private library context (default
// and legacy providers). The engine's modes and paddings run on top; the
// block functions hand OpenSSL whole runs where the engine allows it (ECB,
// CBC encryption, groups of CBC decryption).
//
// Id 9 stays unregistered: RC4 is a stream cipher, and the engine's block
// functions keep no state between blocks (the schedule is read-only there),
// while its callers pad every message to whole blocks, which RC4 writers do
// not. Its uses answer 406.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "crypto/bigint/bn_random.h"
#include "crypto/cipher/cipher_engine.h"
#include "crypto/cipher/openssl_ciphers.h"
#include "crypto/toolkit.h"
#include "platform/secure.h"

namespace {

constexpr int32_t kTripleDes = QVCIPHER_TRIPLE_DES;
constexpr int32_t kRc2 = QVCIPHER_RC2;
constexpr int32_t kBlock = 8;

// What the key setup leaves in the context's schedule; the context wipes it.
struct Schedule {
  int32_t id;
  int32_t keyLength;      // the bytes of key in use
  int32_t effectiveBits;  // RC2 only
  uint8_t key[128];
};
static_assert(sizeof(Schedule) <= sizeof(QVCipherContext::schedule));

struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct ContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }  // cleanses the key schedule
};
using Cipher = std::unique_ptr<EVP_CIPHER, CipherFree>;
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const char* cipherName(const Schedule& s, bool cbc) {
  switch (s.id) {
    case QVCIPHER_DES:
      return cbc ? "DES-CBC" : "DES-ECB";
    case kTripleDes:
      if (s.keyLength == 16) return cbc ? "DES-EDE-CBC" : "DES-EDE-ECB";
      return cbc ? "DES-EDE3-CBC" : "DES-EDE3-ECB";
    default:
      return cbc ? "RC2-CBC" : "RC2-ECB";
  }
}

// Runs left before the injected failures start; negative: none injected.
std::atomic<int32_t> g_runsBeforeFailure{-1};

bool failureInjected() {
  int32_t left = g_runsBeforeFailure.load(std::memory_order_relaxed);
  while (left > 0 && !g_runsBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  return left == 0;
}

Cipher fetch(const char* name) {
  OSSL_LIB_CTX* context = qvbn::cipherContext();
  return Cipher(context ? EVP_CIPHER_fetch(context, name, nullptr) : nullptr);
}

// count blocks from in to out with OpenSSL, no padding; iv null in ECB.
// Returns 0, or -1 when OpenSSL refuses (the output is then zeroed).
int32_t run(const Schedule& s, bool cbc, bool encrypt, uint8_t* out, const uint8_t* in, int32_t count,
            const uint8_t* iv) {
  Cipher cipher = fetch(cipherName(s, cbc));
  Context context(EVP_CIPHER_CTX_new());
  const int enc = encrypt ? 1 : 0;
  bool ok = cipher && context && EVP_CipherInit_ex2(context.get(), cipher.get(), nullptr, nullptr, enc, nullptr);
  if (ok && s.id == kRc2) {
    size_t keyLength = size_t(s.keyLength);
    unsigned int bits = unsigned(s.effectiveBits);
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &keyLength),
                                 OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits),
                                 OSSL_PARAM_construct_end()};
    ok = EVP_CIPHER_CTX_set_params(context.get(), params);
  }
  ok = ok && EVP_CipherInit_ex2(context.get(), nullptr, s.key, iv, enc, nullptr) &&
       EVP_CIPHER_CTX_set_padding(context.get(), 0);
  // A run of blocks fits in an int: the engine's lengths are int32_t.
  int written = 0;
  ok = ok && !failureInjected() && EVP_CipherUpdate(context.get(), out, &written, in, count * kBlock) &&
       written == count * kBlock;
  if (!ok) {
    std::memset(out, 0, size_t(count) * kBlock);
    return -1;
  }
  return 0;
}

template <int32_t Id>
int32_t keySetup(void* schedule, const uint8_t* key, int32_t keyLength, int32_t argument) {
  // The engine checked the minimum; longer keys use their leading bytes.
  Schedule s{};
  s.id = Id;
  if (Id == QVCIPHER_DES) s.keyLength = 8;
  if (Id == kTripleDes) s.keyLength = keyLength < 24 ? 16 : 24;
  if (Id == kRc2) {
    s.keyLength = keyLength < 128 ? keyLength : 128;
    // The argument is the effective key bits (params word 0); none given
    // means all of the key's bits.
    s.effectiveBits = argument > 0 && argument <= 1024 ? argument : (s.keyLength * 8 < 1024 ? s.keyLength * 8 : 1024);
  }
  std::memcpy(s.key, key, size_t(s.keyLength));
  std::memcpy(schedule, &s, sizeof s);
  plat::secureZero(&s, sizeof s);
  return 0;
}

const Schedule& scheduleOf(const void* schedule) { return *static_cast<const Schedule*>(schedule); }

// Ids 7-10 take direction 1 for the forward cipher.
int32_t block(uint8_t* out, const uint8_t* in, const void* schedule, int32_t direction) {
  return run(scheduleOf(schedule), false, direction != 0, out, in, 1, nullptr);
}

int32_t blocks(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule, int32_t direction) {
  return count > 0 ? run(scheduleOf(schedule), false, direction != 0, out, in, count, nullptr) : 0;
}

int32_t cbcEncrypt(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule, uint8_t* iv) {
  if (count <= 0) return 0;
  if (int32_t status = run(scheduleOf(schedule), true, true, out, in, count, iv)) return status;
  std::memcpy(iv, out + size_t(count - 1) * kBlock, kBlock);
  return 0;
}

template <int32_t Id>
void registerCipher(const char* probe) {
  // Registered only when OpenSSL has it: a missing provider shows as an
  // unregistered id, as a failing run later shows as 406 from the engine.
  if (!fetch(probe)) return;
  QVCipher_Register(Id, keySetup<Id>, block);
  QVCipher_RegisterBlocks(Id, blocks);
  QVCipher_RegisterCbcEncrypt(Id, cbcEncrypt);
}

}  // namespace

void qvcipher::failOpenSslRunsForTest(int32_t successes) { g_runsBeforeFailure.store(successes); }

extern "C" void QVCipher_RegisterOpenSslCiphers(QVToolkitTables*) {
  registerCipher<QVCIPHER_DES>("DES-ECB");
  registerCipher<kTripleDes>("DES-EDE3-ECB");
  registerCipher<kRc2>("RC2-ECB");
}
