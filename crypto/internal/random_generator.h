// Control of the process-wide generator for the module state and tests.
#pragma once

namespace qv {

// Frees the process-wide generator; the next draw instantiates a new one.
void releaseProcessGenerator();

// The toolkit's clean-up: frees the generator and wipes the continuous-test
// window.
void closeProcessGenerator();

// Tests only: forget the generator and the continuous-test window.
void resetProcessGeneratorForTest();

}  // namespace qv
