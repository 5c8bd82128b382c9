// The compression functions chosen once per process for this CPU: SHA-NI
// where the processor has it, the portable code otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct ShaCompressors {
  void (*sha1)(uint32_t state[5], const uint8_t* data, size_t blocks);
  void (*sha256)(uint32_t state[8], const uint8_t* data, size_t blocks);
  void (*sha512)(uint64_t state[8], const uint8_t* data, size_t blocks);
  const char* name;
};

const ShaCompressors& shaDispatch();
const ShaCompressors& shaPortable();

// Each back-end, in its own file so that only it is built with the CPU
// extension flags.
void sha1CompressPortable(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256CompressPortable(uint32_t state[8], const uint8_t* data, size_t blocks);
void sha512CompressPortable(uint64_t state[8], const uint8_t* data, size_t blocks);
void sha1CompressShaNi(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256CompressShaNi(uint32_t state[8], const uint8_t* data, size_t blocks);

}  // namespace qv
