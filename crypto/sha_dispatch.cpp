#include "crypto/internal/sha_dispatch.h"

#include <cstdlib>
#include <cstring>

#if defined(LUMORA_HAVE_X86_KERNELS)
#include <cpuid.h>
#endif

namespace qv {
namespace {

#if defined(LUMORA_HAVE_X86_KERNELS)
struct CpuFeatures {
  bool shaNi = false;
  bool bmi2 = false;
};

CpuFeatures cpuFeatures() {
  CpuFeatures f;
  unsigned a, b, c, d;
  bool sse41 = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  f.shaNi = sse41 && (b & bit_SHA) != 0;
  f.bmi2 = (b & bit_BMI2) != 0;
  return f;
}
#endif

bool portableForced() {
  const char* forced = std::getenv("LUMORA_SHA_PORTABLE");
  return forced != nullptr && std::strcmp(forced, "1") == 0;
}

ShaCompressors choose() {
  if (portableForced()) return shaPortable();
#if defined(LUMORA_HAVE_X86_KERNELS)
  CpuFeatures cpu = cpuFeatures();
  ShaCompressors chosen = shaPortable();
  if (cpu.bmi2) {
    chosen = {sha1CompressBmi2, sha256CompressBmi2, sha512CompressBmi2, has160CompressBmi2, "bmi2"};
  }
  if (cpu.shaNi) {
    chosen.sha1 = sha1CompressShaNi;
    chosen.sha256 = sha256CompressShaNi;
    chosen.name = cpu.bmi2 ? "sha-ni+bmi2" : "sha-ni";
  }
  return chosen;
#else
  return shaPortable();
#endif
}

}  // namespace

const ShaCompressors& shaPortable() {
  static const ShaCompressors portable{sha1CompressPortable, sha256CompressPortable, sha512CompressPortable,
                                       has160CompressPortable, "portable"};
  return portable;
}

const ShaCompressors& shaDispatch() {
  static const ShaCompressors chosen = choose();
  return chosen;
}

}  // namespace qv
