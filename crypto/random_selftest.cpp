// Statistical test of the process-wide generator's output: the monobit and
// poker tests over 20,000 bits, with the bounds first published for them.
#include "crypto/random_selftest.h"

#include "crypto/random.h"
#include "crypto/status.h"
#include "platform/secure.h"

namespace qv_internal {

namespace {
// 2,500 bytes are 20,000 bits or 5,000 four-bit groups, and the bounds below hold for that size
// only.
constexpr size_t kSampleBytes = 2500;
constexpr int kSamples = 2;

int generatorSample(uint8_t* out, size_t length) { return QVRandom_Generate(out, length); }
}  // namespace

bool samplePassesStatistics(const uint8_t* sample, size_t length) {
  if (length != kSampleBytes) return false;
  int ones = 0;
  long counts[16] = {};
  for (size_t i = 0; i < length; ++i) {
    ones += __builtin_popcount(sample[i]);
    counts[sample[i] >> 4] += 1;
    counts[sample[i] & 0x0f] += 1;
  }
  // Accepts 9,726 to 10,274 ones, which is 274 either side of the expected 10,000.
  if (ones < 9726 || ones > 10274) return false;
  double squares = 0;
  for (long c : counts) squares += double(c) * double(c);
  // The factor is 16 / 5000. Output that is too even fails as well: eight counts of 312 and eight
  // of 313 give squares of 1,562,504 and x of about 0.013, below 2.16.
  double x = 0.0032 * squares - 5000.0;
  return x >= 2.16 && x <= 46.17;
}

int randomStatisticsTest(SampleSource source) {
  uint8_t sample[kSampleBytes];
  int result = QV_ERR_GENERIC;
  for (int attempt = 0; attempt < kSamples && result != QV_OK; ++attempt) {
    int status = source(sample, sizeof sample);
    // An error from the source ends the test at once; the second attempt is for failed statistics.
    if (status != QV_OK) {
      result = status;
      break;
    }
    result = samplePassesStatistics(sample, sizeof sample) ? QV_OK : QV_ERR_GENERIC;
  }
  plat::secureZero(sample, sizeof sample);
  return result;
}

}  // namespace qv_internal

extern "C" int QVSelfTest_RandomStatistics(void) { return qv_internal::randomStatisticsTest(qv_internal::generatorSample); }
