// Cipher ids 7, 8 and 10 come from OpenSSL (openssl_ciphers.cpp); this is
// the seam that lets tests make their OpenSSL step fail.
#pragma once
#include <cstdint>

namespace qvcipher {

// After `successes` more OpenSSL runs every run fails, as a refused
// EVP_CipherUpdate would; a negative value restores normal work.
void failOpenSslRunsForTest(int32_t successes);

}  // namespace qvcipher
