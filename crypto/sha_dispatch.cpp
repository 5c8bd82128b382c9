/*
 * Picks the SHA-1, SHA-256, SHA-512 and HAS-160 compression functions that suit the running CPU.
 * The first call of shaDispatch() reads the environment override, then the CPU features, and keeps
 * the resulting table in a function-local static, so later calls cost only a lookup and changes to
 * the environment go unnoticed. sha512Backends() instead lists the usable SHA-512 kernels side by
 * side, probing the CPU afresh and ignoring the override.
 */
#include "crypto/internal/sha_dispatch.h"

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(LUMORA_HAVE_X86_KERNELS)
#include <cpuid.h>
#endif

namespace qv {
namespace {

#if defined(LUMORA_HAVE_X86_KERNELS)
struct CpuFeatures {
  bool shaNi = false;
  bool bmi2 = false;
  bool avx2 = false;    // with BMI1 and BMI2, and the OS saving the YMM registers
  bool avx512 = false;  // F and VL on top of avx2, and the OS saving the AVX-512 state
};

// The register state the OS saves across context switches (XCR0).
unsigned osSavedState(unsigned ecx1) {
  // Without OSXSAVE the xgetbv instruction raises an invalid-opcode fault, so this test has to
  // come first; 0 then rules out AVX2 and AVX-512.
  if ((ecx1 & bit_OSXSAVE) == 0) return 0;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return lo;
}

CpuFeatures cpuFeatures() {
  constexpr unsigned kYmmState = 0x06;     // XMM, upper YMM halves
  constexpr unsigned kAvx512State = 0xe6;  // and the opmask and ZMM registers
  CpuFeatures f;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  bool sse41 = (c & bit_SSE4_1) != 0;
  bool avx = (c & bit_AVX) != 0;
  unsigned saved = osSavedState(c);
  // This overwrites a to d with leaf 7, so the leaf 1 bits had to be taken out before it.
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  f.shaNi = sse41 && (b & bit_SHA) != 0;
  f.bmi2 = (b & bit_BMI2) != 0;
  f.avx2 = avx && (saved & kYmmState) == kYmmState && f.bmi2 && (b & bit_BMI) != 0 && (b & bit_AVX2) != 0;
  f.avx512 = f.avx2 && (saved & kAvx512State) == kAvx512State && (b & bit_AVX512F) != 0 &&
             (b & bit_AVX512VL) != 0;
  return f;
}
#endif

bool portableForced() {
  const char* forced = std::getenv("LUMORA_SHA_PORTABLE");
  return forced != nullptr && std::strcmp(forced, "1") == 0;
}

#if defined(LUMORA_HAVE_X86_KERNELS)
ShaCompressors chooseFor(const CpuFeatures& cpu) {
  ShaCompressors chosen = shaPortable();
  std::string parts;
  if (cpu.bmi2) {
    chosen = {sha1CompressBmi2, sha256CompressBmi2, sha512CompressBmi2, has160CompressBmi2, nullptr};
    parts = "bmi2";
  }
  if (cpu.shaNi) {
    chosen.sha1 = sha1CompressShaNi;
    chosen.sha256 = sha256CompressShaNi;
    parts = parts.empty() ? "sha-ni" : "sha-ni+" + parts;
  }
  if (cpu.avx2) {
    chosen.sha512 = cpu.avx512 ? sha512CompressAvx512 : sha512CompressAvx2;
    // avx2 implies bmi2, so there is text before the comma: a CPU with SHA, BMI2 and AVX2 gives
    // "sha-ni+bmi2, sha512 avx2".
    parts += cpu.avx512 ? ", sha512 avx512" : ", sha512 avx2";
  }
  // The table keeps a bare char pointer, so the text must outlive this call.
  static const std::string name = parts;  // chosen once per process
  if (!name.empty()) chosen.name = name.c_str();
  return chosen;
}
#endif

ShaCompressors choose() {
  if (portableForced()) return shaPortable();
#if defined(LUMORA_HAVE_X86_KERNELS)
  return chooseFor(cpuFeatures());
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

std::vector<Sha512Backend> sha512Backends() {
  std::vector<Sha512Backend> backends{{"portable", sha512CompressPortable}};
#if defined(LUMORA_HAVE_X86_KERNELS)
  CpuFeatures cpu = cpuFeatures();
  if (cpu.bmi2) backends.push_back({"bmi2", sha512CompressBmi2});
  if (cpu.avx2) backends.push_back({"avx2", sha512CompressAvx2});
  if (cpu.avx512) backends.push_back({"avx512", sha512CompressAvx512});
#endif
  return backends;
}

}  // namespace qv
