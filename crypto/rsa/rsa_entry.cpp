// The four RSA entry functions: module guard, scheme and key checks, then
// the scheme.
#include "crypto/hash.h"
#include "crypto/module_state.h"
#include "crypto/rsa/rsa_primitives.h"
#include "crypto/rsa/rsa_scheme_parts.h"

namespace qvrsa {

int32_t digestLength(int32_t hash) {
  // Only hashes 3 to 7 have a length here; 0 tells the schemes that the hash is unsupported. The
  // cap of 64 must hold because OAEP decryption keeps the label hash in a 64-byte array.
  if (hash < 3 || hash > 7) return 0;
  const int32_t n = QVHash_GetDigestLength(hash);
  return n > 0 && n <= 64 ? n : 0;
}

}  // namespace qvrsa

using namespace qvrsa;

namespace {

// A null pointer is accepted with length 0, so empty messages can be passed without a buffer.
bool badBuffer(const uint8_t* data, int32_t length) { return length < 0 || (length > 0 && !data); }

}  // namespace

extern "C" int32_t QVRsa_Encrypt(uint8_t* out, int32_t* outLength, const uint8_t* message, int32_t messageLength,
                                 QVRsaParams* params) {
  // The module guard comes first in each of the four functions, so its status wins over argument
  // errors and no parameter is read when it refuses.
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  // out is not checked here, because the schemes treat a null out as a request for the needed
  // length. The key must be checked, since the schemes dereference params->publicKey straight
  // away.
  if (!params || !outLength || badBuffer(message, messageLength) || !hasPublicKey(params->publicKey))
    return QVRSA_NULL_ARGUMENT;
  switch (params->encryptionScheme) {
    case QVRSA_ENCRYPT_PKCS1_V15: return v15Encrypt(out, outLength, message, messageLength, *params);
    case QVRSA_ENCRYPT_OAEP: return oaepEncrypt(out, outLength, message, messageLength, *params);
    default: return QVRSA_UNSUPPORTED;
  }
}

extern "C" int32_t QVRsa_Decrypt(uint8_t* out, int32_t* outLength, const uint8_t* ciphertext,
                                 int32_t ciphertextLength, QVRsaParams* params) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  // Decryption needs the private key structure itself; the signer callback in params is used for
  // signing only.
  if (!params || !outLength || badBuffer(ciphertext, ciphertextLength) || !hasPrivateKey(params->privateKey))
    return QVRSA_NULL_ARGUMENT;
  switch (params->encryptionScheme) {
    case QVRSA_ENCRYPT_PKCS1_V15: return v15Decrypt(out, outLength, ciphertext, ciphertextLength, *params);
    case QVRSA_ENCRYPT_OAEP: return oaepDecrypt(out, outLength, ciphertext, ciphertextLength, *params);
    default: return QVRSA_UNSUPPORTED;
  }
}

extern "C" int32_t QVRsa_Sign(uint8_t* out, int32_t* outLength, const uint8_t* message, int32_t messageLength,
                              QVRsaParams* params) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  if (!params || !outLength || badBuffer(message, messageLength)) return QVRSA_NULL_ARGUMENT;
  // Signing works with a private key or with a signer callback. Having neither gets its own
  // status, while a key that is present but incomplete is an argument error, even if a signer is
  // set as well.
  if (!params->privateKey && !params->signer) return QVRSA_NO_SIGNING_KEY;
  if (params->privateKey && !hasPrivateKey(params->privateKey)) return QVRSA_NULL_ARGUMENT;
  switch (params->signatureScheme) {
    case QVRSA_SIGN_PKCS1_V15: return v15Sign(out, outLength, message, messageLength, *params);
    case QVRSA_SIGN_PSS:
      // The callback is served by the PKCS#1 v1.5 path alone, so PSS needs the key itself.
      if (!params->privateKey) return QVRSA_NO_SIGNING_KEY;
      return pssSign(out, outLength, message, messageLength, *params);
    default: return QVRSA_UNSUPPORTED;
  }
}

extern "C" int32_t QVRsa_Verify(const uint8_t* signature, int32_t signatureLength, const uint8_t* message,
                                int32_t messageLength, QVRsaParams* params) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  // Verification writes no output, so there is no length pointer to check. Both buffers may be
  // empty; the scheme then compares the signature length with the modulus.
  if (!params || badBuffer(signature, signatureLength) || badBuffer(message, messageLength) ||
      !hasPublicKey(params->publicKey))
    return QVRSA_NULL_ARGUMENT;
  switch (params->signatureScheme) {
    case QVRSA_SIGN_PKCS1_V15: return v15Verify(signature, signatureLength, message, messageLength, *params);
    case QVRSA_SIGN_PSS: return pssVerify(signature, signatureLength, message, messageLength, *params);
    default: return QVRSA_UNSUPPORTED;
  }
}
