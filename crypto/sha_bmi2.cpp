// The same compression functions built for CPUs with BMI2, whose
// non-destructive rotations (rorx) save a copy in most steps.
#include "crypto/internal/scalar_kernels.h"
#include "crypto/internal/sha_dispatch.h"

QV_DEFINE_SCALAR_BACKEND(Bmi2)
