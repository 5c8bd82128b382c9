/*
 * Serves random bytes from one generator shared by the whole process. The first draw instantiates
 * it, and each draw then passes through the continuous test before the caller gets it. A mutex
 * covers the generator, its parameters and the test state. The entry guard has to run outside that
 * mutex, because the self-tests draw from here too.
 */
#include "crypto/random.h"

#include <cstring>
#include <mutex>

#include "crypto/drbg.h"
#include "crypto/hash.h"
#include "crypto/internal/continuous_test.h"
#include "crypto/internal/random_generator.h"
#include "crypto/module_state.h"
#include "crypto/status.h"
#include "platform/lasting.h"
#include "platform/secure.h"

namespace {

struct ProcessGenerator {
  std::mutex lock;
  QVDrbgContext* context = nullptr;
  bool instantiated = false;
  // Kept between calls because drawing and reseeding pass the same block that the generator was
  // instantiated with.
  QVDrbgParams params{};
  qv::ContinuousTest continuous;
};

ProcessGenerator& generator() {
  // Never destroyed: other static destructors may still draw at exit.
  static plat::Lasting<ProcessGenerator> g;
  return *g;
}

void setDefaultParams(QVDrbgParams& p) {
  p = QVDrbgParams{};
  p.hash = QV_HASH_SHA256;
  p.instantiateStrength = QV_DRBG_STRENGTH_MAX;
  p.generateStrength = QV_DRBG_STRENGTH_MAX;
  p.predictionSetting = QV_DRBG_PREDICTION_UNSUPPORTED;
  p.predictionRequest = QV_DRBG_PREDICTION_UNSUPPORTED;
}

int instantiateLocked(ProcessGenerator& g) {
  setDefaultParams(g.params);
  QVDrbgContext* ctx = nullptr;
  int status = QVDrbg_NewContext(&ctx);
  if (status != QV_OK) return status;
  status = QVDrbg_InstantiateParams(ctx, &g.params);
  if (status != QV_OK) {
    QVDrbg_FreeContext(ctx);
    return status;
  }
  // Published after instantiation has succeeded, so a failure leaves no half-built context behind
  // and the next draw tries again.
  g.context = ctx;
  g.instantiated = true;
  return QV_OK;
}

// The continuous test is left alone, so its state carries over to the next instance;
// closeProcessGenerator resets it as well.
void releaseLocked(ProcessGenerator& g) {
  QVDrbg_FreeContext(g.context);
  g.context = nullptr;
  g.instantiated = false;
}

}  // namespace

namespace qv {

void releaseProcessGenerator() {
  ProcessGenerator& g = generator();
  std::lock_guard<std::mutex> hold(g.lock);
  releaseLocked(g);
}

void closeProcessGenerator() {
  ProcessGenerator& g = generator();
  std::lock_guard<std::mutex> hold(g.lock);
  releaseLocked(g);
  g.continuous.reset();
}

void resetProcessGeneratorForTest() { closeProcessGenerator(); }

}  // namespace qv

extern "C" {

int QVRandom_Generate(uint8_t* out, size_t length) {
  // The guard comes before the lock: at start-up it runs the self-tests,
  // whose statistical test draws from this same generator.
  int status = QVCrypto_EntryGuard();
  if (status != QV_OK) return status;
  if (out == nullptr && length != 0) return QV_ERR_NULL_OUTPUT;
  ProcessGenerator& g = generator();
  std::lock_guard<std::mutex> hold(g.lock);
  if (!g.instantiated) {
    status = instantiateLocked(g);
    if (status != QV_OK) return status;
  }
  status = QVDrbg_GenerateParams(&g.params, out, g.context, length);
  if (status != QV_OK) return status;
  // An empty draw has no bytes to test, but it still reports a failure recorded earlier.
  if (length == 0) {
    return g.continuous.failed() ? QV_ERR_CONTINUOUS_TEST : QV_OK;
  }
  return g.continuous.check(out, length);
}

int QVRandom_Seed(const uint8_t* data, size_t length) {
  // The parameter block holds a 32-bit length, so a longer input is refused instead of being cut
  // short.
  if (length > UINT32_MAX || (data == nullptr && length != 0)) return QV_ERR_ARGUMENT;
  ProcessGenerator& g = generator();
  {
    // Checked before the guard, so seeding without a generator does not set off the self-tests.
    // The inner scope drops the lock before the guard runs, since a self-test draw would deadlock
    // on this non-recursive mutex.
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.instantiated) return QV_ERR_GENERIC;
  }
  int status = QVCrypto_EntryGuard();
  if (status != QV_OK) return status;
  std::lock_guard<std::mutex> hold(g.lock);
  // Checked again because another thread may have released the generator while the lock was not
  // held.
  if (!g.instantiated) return QV_ERR_GENERIC;
  // The caller's bytes serve this reseed only; the block keeps no pointer
  // to memory the caller may free.
  g.params.reseedAdditional = data;
  g.params.reseedAdditionalLength = uint32_t(length);
  status = QVDrbg_ReseedParams(&g.params, g.context);
  g.params.reseedAdditional = nullptr;
  g.params.reseedAdditionalLength = 0;
  return status;
}

}  // extern "C"
