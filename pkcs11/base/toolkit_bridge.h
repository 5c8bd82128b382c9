// The few toolkit services the object model uses directly.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qeln::base {

// The toolkit's one-time start-up: function tables and power-up self-tests.
void toolkitStartup();
// Its clean-up at unload: frees what the toolkit keeps for the process.
void toolkitCleanup();
// Random bytes from the toolkit's generator; its status is passed back.
int toolkitRandom(uint8_t* out, size_t length);
// Adds the bytes to the generator's state; its status is passed back.
int toolkitSeed(const uint8_t* data, size_t length);

}  // namespace qeln::base
