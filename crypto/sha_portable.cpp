// The compression functions for any CPU.
#include "crypto/internal/scalar_kernels.h"
#include "crypto/internal/sha_dispatch.h"

QV_DEFINE_SCALAR_BACKEND(Portable)
