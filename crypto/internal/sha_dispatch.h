// The compression functions chosen once per process for this CPU: the SHA
// extensions for SHA-1 and SHA-256 where the processor has them, a vector
// message schedule for SHA-512 where it has AVX-512 or AVX2, the BMI2 build
// of the scalar code where it has that, the portable build otherwise.
// LUMORA_SHA_PORTABLE=1 forces the portable build (tests, benchmarks).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

struct ShaCompressors {
  void (*sha1)(uint32_t state[5], const uint8_t* data, size_t blocks);
  void (*sha256)(uint32_t state[8], const uint8_t* data, size_t blocks);
  void (*sha512)(uint64_t state[8], const uint8_t* data, size_t blocks);
  void (*has160)(uint32_t state[5], const uint8_t* data, size_t blocks);
  const char* name;
};

const ShaCompressors& shaDispatch();
const ShaCompressors& shaPortable();

// Every SHA-512 compression function this CPU can run, the portable one
// first, whatever the dispatcher chose: tests hold them against each other.
struct Sha512Backend {
  const char* name;
  void (*compress)(uint64_t state[8], const uint8_t* data, size_t blocks);
};
std::vector<Sha512Backend> sha512Backends();

// Each back-end lives in its own file so that only it is built with the
// CPU extension flags.
void sha1CompressPortable(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256CompressPortable(uint32_t state[8], const uint8_t* data, size_t blocks);
void sha512CompressPortable(uint64_t state[8], const uint8_t* data, size_t blocks);
void has160CompressPortable(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha1CompressBmi2(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256CompressBmi2(uint32_t state[8], const uint8_t* data, size_t blocks);
void sha512CompressBmi2(uint64_t state[8], const uint8_t* data, size_t blocks);
void has160CompressBmi2(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha1CompressShaNi(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256CompressShaNi(uint32_t state[8], const uint8_t* data, size_t blocks);
void sha512CompressAvx2(uint64_t state[8], const uint8_t* data, size_t blocks);
void sha512CompressAvx512(uint64_t state[8], const uint8_t* data, size_t blocks);

}  // namespace qv
