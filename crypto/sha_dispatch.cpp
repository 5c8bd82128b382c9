#include "crypto/internal/sha_dispatch.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace qv {
namespace {

#if defined(__x86_64__) && defined(LUMORA_HAVE_SHA_NI)
bool cpuHasShaNi() {
  // LUMORA_SHA_PORTABLE=1 forces the portable code (benchmarks and tests).
  const char* forced = std::getenv("LUMORA_SHA_PORTABLE");
  if (forced != nullptr && std::strcmp(forced, "1") == 0) return false;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_SSE4_1) == 0) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}
#endif

ShaCompressors choose() {
#if defined(__x86_64__) && defined(LUMORA_HAVE_SHA_NI)
  if (cpuHasShaNi()) return {sha1CompressShaNi, sha256CompressShaNi, sha512CompressPortable, "sha-ni"};
#endif
  return shaPortable();
}

}  // namespace

const ShaCompressors& shaPortable() {
  static const ShaCompressors portable{sha1CompressPortable, sha256CompressPortable, sha512CompressPortable,
                                       "portable"};
  return portable;
}

const ShaCompressors& shaDispatch() {
  static const ShaCompressors chosen = choose();
  return chosen;
}

}  // namespace qv
