// Statistical test of the process-wide generator's output: the monobit and
// poker tests over 20,000 bits, with the bounds first published for them.
#include <cstdint>

#include "crypto/random.h"
#include "crypto/status.h"
#include "platform/secure.h"

extern "C" int QVSelfTest_RandomStatistics(void) {
  uint8_t sample[2500];
  int status = QVRandom_Generate(sample, sizeof sample);
  if (status != QV_OK) return status;
  int ones = 0;
  long counts[16] = {};
  for (uint8_t byte : sample) {
    ones += __builtin_popcount(byte);
    counts[byte >> 4] += 1;
    counts[byte & 0x0f] += 1;
  }
  plat::secureZero(sample, sizeof sample);
  if (ones < 9726 || ones > 10274) return QV_ERR_GENERIC;
  double squares = 0;
  for (long c : counts) squares += double(c) * double(c);
  double x = 0.0032 * squares - 5000.0;
  if (x < 2.16 || x > 46.17) return QV_ERR_GENERIC;
  return QV_OK;
}
