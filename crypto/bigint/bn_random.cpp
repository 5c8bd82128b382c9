/*
 * Builds a private OpenSSL library context whose random draws end in QVRandom_Generate. A built-in
 * provider offers one RAND algorithm, and makeContext names it as both DRBG and seed source before
 * anything can draw. libraryContext creates the context once, cipherContext adds the cipher
 * providers to it, and releaseLibraryContext ends both for good. The globals change under
 * g_contextLock; only the context pointer is also read without it.
 */
#include "crypto/bigint/bn_random.h"

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "crypto/random.h"

namespace qvbn {
namespace {

constexpr const char* kProviderName = "lumora-drbg";
constexpr const char* kRandName = "QV-HASH-DRBG";
constexpr size_t kMaxRequest = 8192;  // the generator's limit per call
constexpr unsigned int kStrength = 256;

// OpenSSL's view of one generator instance. It holds no random state: sourceGenerate ignores it
// and draws from the toolkit's generator, so separate instances do not give independent streams.
struct Source {
  CRYPTO_RWLOCK* lock = nullptr;
  int state = EVP_RAND_STATE_UNINITIALISED;
};

void* sourceNew(void*, void*, const OSSL_DISPATCH*) { return new (std::nothrow) Source; }

void sourceFree(void* p) {
  auto* s = static_cast<Source*>(p);
  if (!s) return;
  CRYPTO_THREAD_lock_free(s->lock);
  delete s;
}

// Only records the state that sourceGetParams reports; the strength, entropy and personalisation
// arguments are ignored.
int sourceInstantiate(void* p, unsigned int, int, const unsigned char*, size_t, const OSSL_PARAM[]) {
  static_cast<Source*>(p)->state = EVP_RAND_STATE_READY;
  return 1;
}

int sourceUninstantiate(void* p) {
  static_cast<Source*>(p)->state = EVP_RAND_STATE_UNINITIALISED;
  return 1;
}

// Each draw first reseeds the generator with the current time as additional
// input, then takes its bytes from it.
int sourceGenerate(void*, unsigned char* out, size_t length, unsigned int, int, const unsigned char*, size_t) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint8_t stamp[8];
  const uint64_t t = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
  // Big-endian nanoseconds: i = 0 takes the top byte (shift 56), i = 7 the lowest (shift 0).
  for (int i = 0; i < 8; ++i) stamp[i] = uint8_t(t >> (56 - 8 * i));
  QVRandom_Seed(stamp, sizeof stamp);  // -1 before the first draw: the draw instantiates
  // Splits the request to stay within the generator's limit: 20000 bytes become 8192, 8192 and
  // 3616. A failure midway returns 0 with the buffer partly filled, so its contents must not be
  // used then.
  while (length > 0) {
    const size_t n = length < kMaxRequest ? length : kMaxRequest;
    if (QVRandom_Generate(out, n) != 0) return 0;
    out += n;
    length -= n;
  }
  return 1;
}

// Succeeds without work, because sourceGenerate already reseeds before each draw.
int sourceReseed(void*, int, const unsigned char*, size_t, const unsigned char*, size_t) { return 1; }

// Keeps an existing lock, so a repeated call neither leaks it nor replaces one in use. Until this
// has run, sourceLock and sourceUnlock do nothing and report success.
int sourceEnableLocking(void* p) {
  auto* s = static_cast<Source*>(p);
  if (!s->lock) s->lock = CRYPTO_THREAD_lock_new();
  return s->lock != nullptr;
}

int sourceLock(void* p) {
  auto* s = static_cast<Source*>(p);
  return s->lock ? CRYPTO_THREAD_write_lock(s->lock) : 1;
}

void sourceUnlock(void* p) {
  auto* s = static_cast<Source*>(p);
  if (s->lock) CRYPTO_THREAD_unlock(s->lock);
}

const OSSL_PARAM* sourceGettable(void*, void*) {
  static const OSSL_PARAM params[] = {OSSL_PARAM_int(OSSL_RAND_PARAM_STATE, nullptr),
                                      OSSL_PARAM_uint(OSSL_RAND_PARAM_STRENGTH, nullptr),
                                      OSSL_PARAM_size_t(OSSL_RAND_PARAM_MAX_REQUEST, nullptr), OSSL_PARAM_END};
  return params;
}

// Answers just the parameters the caller asked for: locate gives null for an absent one, which is
// skipped. Entries listed in sourceGettable need a matching branch here.
int sourceGetParams(void* p, OSSL_PARAM params[]) {
  auto* s = static_cast<Source*>(p);
  OSSL_PARAM* q;
  if ((q = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_STATE)) && !OSSL_PARAM_set_int(q, s->state)) return 0;
  if ((q = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_STRENGTH)) && !OSSL_PARAM_set_uint(q, kStrength)) return 0;
  if ((q = OSSL_PARAM_locate(params, OSSL_RAND_PARAM_MAX_REQUEST)) && !OSSL_PARAM_set_size_t(q, kMaxRequest))
    return 0;
  return 1;
}

const OSSL_PARAM* sourceSettable(void*, void*) {
  static const OSSL_PARAM params[] = {OSSL_PARAM_END};
  return params;
}

int sourceSetParams(void*, const OSSL_PARAM[]) { return 1; }

// The cast drops the function's type and OpenSSL calls it by the signature that belongs to the id,
// so the compiler cannot catch a mismatch between the two.
#define QV_FN(id, fn) {id, reinterpret_cast<void (*)(void)>(fn)}
const OSSL_DISPATCH kSourceFunctions[] = {
    QV_FN(OSSL_FUNC_RAND_NEWCTX, sourceNew),
    QV_FN(OSSL_FUNC_RAND_FREECTX, sourceFree),
    QV_FN(OSSL_FUNC_RAND_INSTANTIATE, sourceInstantiate),
    QV_FN(OSSL_FUNC_RAND_UNINSTANTIATE, sourceUninstantiate),
    QV_FN(OSSL_FUNC_RAND_GENERATE, sourceGenerate),
    QV_FN(OSSL_FUNC_RAND_RESEED, sourceReseed),
    QV_FN(OSSL_FUNC_RAND_ENABLE_LOCKING, sourceEnableLocking),
    QV_FN(OSSL_FUNC_RAND_LOCK, sourceLock),
    QV_FN(OSSL_FUNC_RAND_UNLOCK, sourceUnlock),
    QV_FN(OSSL_FUNC_RAND_GETTABLE_CTX_PARAMS, sourceGettable),
    QV_FN(OSSL_FUNC_RAND_GET_CTX_PARAMS, sourceGetParams),
    QV_FN(OSSL_FUNC_RAND_SETTABLE_CTX_PARAMS, sourceSettable),
    QV_FN(OSSL_FUNC_RAND_SET_CTX_PARAMS, sourceSetParams),
    {0, nullptr}};

const OSSL_ALGORITHM kRandAlgorithms[] = {
    {kRandName, "provider=lumora-drbg", kSourceFunctions, "the toolkit's Hash_DRBG"},
    {nullptr, nullptr, nullptr, nullptr}};

// Null for other operations means this provider alone supplies no ciphers or digests;
// cipherContext loads those separately.
const OSSL_ALGORITHM* providerQuery(void*, int operation, int* noCache) {
  *noCache = 0;
  return operation == OSSL_OP_RAND ? kRandAlgorithms : nullptr;
}

void providerTeardown(void*) {}

const OSSL_DISPATCH kProviderFunctions[] = {
    QV_FN(OSSL_FUNC_PROVIDER_QUERY_OPERATION, providerQuery),
    QV_FN(OSSL_FUNC_PROVIDER_TEARDOWN, providerTeardown),
    {0, nullptr}};
#undef QV_FN

int providerInit(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** providerContext) {
  *out = kProviderFunctions;
  *providerContext = nullptr;
  return 1;
}

struct LoadedContext {
  OSSL_LIB_CTX* context = nullptr;
  OSSL_PROVIDER* provider = nullptr;  // the reference OSSL_PROVIDER_load took
};

// Accepts a partly built or empty pair, and resets it so that the caller cannot keep a stale
// pointer. The provider is unloaded while its context still exists.
void freeContext(LoadedContext& loaded) {
  if (loaded.provider != nullptr) OSSL_PROVIDER_unload(loaded.provider);
  OSSL_LIB_CTX_free(loaded.context);
  loaded = LoadedContext{};
}

// Returns both pointers set, or both null on any failure. The order matters: the provider must be
// registered before it can be loaded by name, and the RAND types must be chosen before the context
// creates its first generator.
LoadedContext makeContext() {
  LoadedContext loaded;
  loaded.context = OSSL_LIB_CTX_new();
  if (!loaded.context) return loaded;
  // Every DRBG of this context, seed source included, is the shim: nothing
  // here reaches OpenSSL's own entropy (the ciphers' providers, loaded
  // later by cipherContext, bring generators that nothing selects).
  if (OSSL_PROVIDER_add_builtin(loaded.context, kProviderName, providerInit) != 1 ||
      !(loaded.provider = OSSL_PROVIDER_load(loaded.context, kProviderName)) ||
      RAND_set_seed_source_type(loaded.context, kRandName, nullptr) != 1 ||
      RAND_set_DRBG_type(loaded.context, kRandName, nullptr, nullptr, nullptr) != 1) {
    freeContext(loaded);
  }
  return loaded;
}

// Made once, on first use, and kept until the toolkit's clean-up frees it;
// neither a failed set-up nor the clean-up is followed by another attempt.
std::mutex g_contextLock;
std::atomic<OSSL_LIB_CTX*> g_context{nullptr};
OSSL_PROVIDER* g_provider = nullptr;  // under g_contextLock, as the flag
bool g_contextTried = false;
// The cipher providers, under g_contextLock; unloaded before the context goes.
OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_legacyProvider = nullptr;
bool g_cipherProvidersTried = false;

}  // namespace

// The first load is the lock-free path once the context exists. The flag is tested again under the
// lock, so threads racing on first use build one context; after a failed attempt it stays true and
// later calls return null.
OSSL_LIB_CTX* libraryContext() {
  if (OSSL_LIB_CTX* context = g_context.load(std::memory_order_acquire)) return context;
  std::lock_guard<std::mutex> hold(g_contextLock);
  if (!g_contextTried) {
    g_contextTried = true;
    LoadedContext loaded = makeContext();
    g_provider = loaded.provider;
    g_context.store(loaded.context, std::memory_order_release);
  }
  return g_context.load(std::memory_order_acquire);
}

// Calls libraryContext before locking, since it takes the same non-recursive mutex. The pointer is
// compared again under the lock because a clean-up may have freed the context in between. If only
// the legacy provider fails, the default one stays loaded until clean-up, yet the result is still
// null.
OSSL_LIB_CTX* cipherContext() {
  OSSL_LIB_CTX* context = libraryContext();
  if (!context) return nullptr;
  std::lock_guard<std::mutex> hold(g_contextLock);
  if (!g_cipherProvidersTried && g_context.load(std::memory_order_acquire) == context) {
    g_cipherProvidersTried = true;
    // The random generator stays the shim: the DRBG and seed types were
    // chosen by name when the context was made.
    g_defaultProvider = OSSL_PROVIDER_load(context, "default");
    g_legacyProvider = g_defaultProvider ? OSSL_PROVIDER_load(context, "legacy") : nullptr;
  }
  return g_defaultProvider && g_legacyProvider ? context : nullptr;
}

// Callers must be done with the context and whatever was made from it, as pointers handed out
// earlier dangle afterwards. Setting both flags stops later calls from building it again. A second
// call finds only nulls and does nothing.
void releaseLibraryContext() {
  std::lock_guard<std::mutex> hold(g_contextLock);
  g_contextTried = true;
  g_cipherProvidersTried = true;
  for (OSSL_PROVIDER** provider : {&g_legacyProvider, &g_defaultProvider}) {
    if (*provider) OSSL_PROVIDER_unload(*provider);
    *provider = nullptr;
  }
  LoadedContext loaded{g_context.exchange(nullptr), g_provider};
  g_provider = nullptr;
  freeContext(loaded);
}

BnCtx newContext() {
  OSSL_LIB_CTX* lib = libraryContext();
  // The null check matters: given a null library context, OpenSSL would bind the BN_CTX to its
  // default one, and draws would bypass the toolkit's generator.
  return BnCtx(lib ? BN_CTX_secure_new_ex(lib) : nullptr);
}

}  // namespace qvbn
