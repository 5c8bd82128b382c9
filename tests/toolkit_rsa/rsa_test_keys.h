// One OpenSSL key pair per size for the RSA tests, mirrored as toolkit keys.
#pragma once
#include "tests/toolkit_rsa/openssl_rsa.h"

namespace toolkit_test {

struct TestKey {
  Pkey pkey;
  ToolkitKeys keys;
  int32_t k;  // modulus bytes
};

// Generated once per size and kept for the test program.
TestKey& testKey(int bits);

}  // namespace toolkit_test
