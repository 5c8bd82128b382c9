// Stand-in for the module core until its headers are on main: always
// operational, kernel random bytes, OpenSSL digests.
#include <openssl/evp.h>

#include "crypto/bigint/toolkit_link.h"
#include "platform/random.h"

namespace qvlink {

int32_t entryGuard() { return 0; }
int32_t stateGuard() { return 0; }
bool nonApprovedAllowed() { return true; }

int32_t randomGenerate(uint8_t* out, size_t length) { return plat::randomBytes(out, length) ? 0 : 13; }
int32_t randomSeed(const uint8_t*, size_t) { return 0; }

namespace {
const EVP_MD* mdFor(int32_t alg) {
  switch (alg) {
    case 3: return EVP_sha1();
    case 4: return EVP_sha224();
    case 5: return EVP_sha256();
    case 6: return EVP_sha384();
    case 7: return EVP_sha512();
    default: return nullptr;
  }
}
}  // namespace

int32_t hashDigest(uint8_t* out, int32_t alg, const uint8_t* data, size_t length) {
  const EVP_MD* md = mdFor(alg);
  if (!md) return 202;
  unsigned int n = 0;
  return EVP_Digest(data, length, out, &n, md, nullptr) == 1 ? 0 : 202;
}

int32_t hashDigestLength(int32_t alg) {
  const EVP_MD* md = mdFor(alg);
  return md ? EVP_MD_get_size(md) : 202;
}

}  // namespace qvlink
