// OpenSSL's big-number code draws its random numbers (prime candidates,
// primality witnesses, blinding values) from the toolkit's Hash_DRBG. The
// process-wide OpenSSL RAND is left alone: the draws go through a private
// library context whose only random source is a small built-in provider
// backed by QVRandom_Generate.
#pragma once
#include <openssl/types.h>

#include "crypto/bigint/bn_handles.h"

namespace qvbn {

// The private library context; null if it could not be set up.
OSSL_LIB_CTX* libraryContext();
// The same context with OpenSSL's default and legacy providers loaded into
// it (once, on first use), for the ciphers the toolkit takes from OpenSSL
// (DES, triple DES, RC2); null when either provider cannot be loaded.
OSSL_LIB_CTX* cipherContext();
// The toolkit's clean-up: frees the context; libraryContext() is null from
// then on.
void releaseLibraryContext();

// A fresh BN_CTX bound to that context (null on failure). Secure-heap
// flavour for private-key work.
BnCtx newContext();

}  // namespace qvbn
