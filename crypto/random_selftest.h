// The start-up statistical test of the process-wide generator.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv_internal {

// Where the test's 2,500-byte samples come from (the generator, or a test's
// stand-in); returns a toolkit status.
using SampleSource = int (*)(uint8_t* out, size_t length);

// Passes when one sample passes the monobit and poker tests; a failing
// sample is followed by one fresh sample, since good output fails these
// bounds about once in a few thousand samples.
int randomStatisticsTest(SampleSource source);

// The monobit and poker tests over 20,000 bits.
bool samplePassesStatistics(const uint8_t* sample, size_t length);

}  // namespace qv_internal
