// Random bytes from the kernel (getrandom), with a seam for tests.
#pragma once
#include <cstddef>
#include <functional>

namespace plat {

// Fills `out` completely; false when the source failed.
bool randomBytes(void* out, size_t length);

// Tests replace the source (inject bytes or failures); pass {} to restore.
using RandomSource = std::function<bool(void* out, size_t length)>;
void setRandomSourceForTest(RandomSource source);

}  // namespace plat
