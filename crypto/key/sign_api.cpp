// QVSign_Sign and QVSign_Verify: the parameters are checked against the key
// and turned into the family's operation, then RSA or KCDSA does the work.
#include "crypto/hash.h"
#include "crypto/key/sign.h"
#include "crypto/module_state.h"

namespace {

// One prepared operation of either family; owns the KCDSA parameters.
struct Prepared {
  int32_t scheme = 0;
  QVRsaParams rsa{};
  QVKcdsaOperation kcdsa{};
  Prepared() = default;
  // Copying is barred because two copies would free the same KCDSA parameters.
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  // Runs on every return path, including a failed prepare; for an RSA operation it receives the
  // zero-initialised struct.
  ~Prepared() { QVKcdsa_FreeParams(&kcdsa); }
};

// Hash 8 is HAS-160 to KCDSA but "no hash" inside the RSA parameters, and
// RSA has no encoding for HAS-160: RSA takes 3..7 only.
bool rsaHash(int32_t hash) { return hash >= QV_HASH_SHA1 && hash <= QV_HASH_SHA512; }
bool kcdsaHash(int32_t hash) { return hash >= QV_HASH_SHA1 && hash <= QV_HASH_HAS160; }

// Fills the RSA block with pointers into the caller's key and salt; nothing is copied, so both
// must stay valid until the signature call returns.
int32_t prepareRsa(const QVSignParams& params, bool signing, Prepared* out) {
  QVKey& key = *params.key;
  // Signing needs the private kind and verifying the public one. The check also makes sure that
  // the record member read below is the one that was loaded.
  if (key.kind != (signing ? QV_KEY_RSA_PRIVATE : QV_KEY_RSA_PUBLIC)) return QVKEY_WRONG_KIND;
  QVRsaParams& rsa = out->rsa;
  if (params.scheme == QV_SIGN_RSA_PKCS1_V15) {
    if (!rsaHash(params.pkcs1Hash)) return QVKEY_BAD_SCHEME;
    rsa.signatureScheme = QVRSA_SIGN_PKCS1_V15;
    rsa.hash = params.pkcs1Hash;
  } else {
    // PSS uses two hashes, one for the message and one for MGF1, and each must be in range by
    // itself.
    if (!rsaHash(params.pssHash) || !rsaHash(params.pssMgfHash)) return QVKEY_BAD_SCHEME;
    rsa.signatureScheme = QVRSA_SIGN_PSS;
    rsa.hash = params.pssHash;
    rsa.pssMgf = QVRSA_MGF1;
    rsa.pssMgfHash = params.pssMgfHash;
    rsa.pssSaltLength = params.pssSaltLength;
    rsa.pssSalt = params.pssSalt;
  }
  if (!signing) {
    rsa.publicKey = &key.record.rsaPublic;
  } else if (key.signer) {
    // An external signer takes precedence over the private-key record, which QVKey_Init leaves
    // zeroed.
    rsa.signer = key.signer;
    rsa.signerData = key.signerData;
  } else {
    rsa.privateKey = &key.record.rsaPrivate;
  }
  return 0;
}

int32_t prepareKcdsa(const QVSignParams& params, bool signing, Prepared* out) {
  QVKey& key = *params.key;
  if (key.kind != (signing ? QV_KEY_KCDSA_PRIVATE : QV_KEY_KCDSA_PUBLIC)) return QVKEY_WRONG_KIND;
  if (!kcdsaHash(params.kcdsaHash)) return QVKEY_BAD_SCHEME;
  if (!params.kcdsaParams || params.kcdsaParamsLength <= 0) return QVKCDSA_BAD_PARAMETERS;
  // The numbers read here belong to the Prepared object, whose destructor frees them even if a
  // later step fails.
  const int32_t st = QVKcdsa_ReadDomainParams(&out->kcdsa, params.kcdsaParams, params.kcdsaParamsLength);
  // Signing folds every read failure into one code, while verifying hands the reader's own code to
  // the caller.
  if (st) return signing ? QVKCDSA_BAD_PARAMETERS : st;
  // The key's number is lent to the operation as x for signing or y for verifying. It is the same
  // BIGNUM, not a copy, so the key must outlive the operation.
  out->kcdsa.hash = params.kcdsaHash;
  (signing ? out->kcdsa.x : out->kcdsa.y) = key.record.kcdsa.value;
  return 0;
}

int32_t prepare(const QVSignParams* params, bool signing, Prepared* out) {
  if (!params) return QVKEY_NULL_ARGUMENT;
  if (!params->key) return QVKEY_NO_KEY;
  out->scheme = params->scheme;
  switch (params->scheme) {
    case QV_SIGN_RSA_PKCS1_V15:
      // The mode flag restricts PKCS#1 v1.5 signing alone: verifying with that scheme, and PSS in
      // both directions, go ahead without this check.
      if (signing && QVCrypto_GetNonApprovedMode() != 1) return QVKEY_NON_APPROVED;
      return prepareRsa(*params, signing, out);
    case QV_SIGN_RSA_PSS: return prepareRsa(*params, signing, out);
    case QV_SIGN_KCDSA: return prepareKcdsa(*params, signing, out);
    default: return QVKEY_BAD_SCHEME;
  }
}

}  // namespace

extern "C" int32_t QVSign_Sign(uint8_t* signature, int32_t* signatureLength, const uint8_t* data, int32_t dataLength,
                               const QVSignParams* params) {
  Prepared op;
  if (int32_t st = prepare(params, true, &op)) return st;
  // prepare has already rejected unknown schemes, so whatever is not KCDSA here is one of the two
  // RSA schemes.
  if (op.scheme == QV_SIGN_KCDSA) return QVKcdsa_Sign(signature, signatureLength, data, dataLength, &op.kcdsa);
  return QVRsa_Sign(signature, signatureLength, data, dataLength, &op.rsa);
}

extern "C" int32_t QVSign_Verify(const uint8_t* signature, int32_t signatureLength, const uint8_t* data,
                                 int32_t dataLength, const QVSignParams* params) {
  Prepared op;
  if (int32_t st = prepare(params, false, &op)) return st;
  if (op.scheme == QV_SIGN_KCDSA) return QVKcdsa_Verify(signature, signatureLength, data, dataLength, &op.kcdsa);
  return QVRsa_Verify(signature, signatureLength, data, dataLength, &op.rsa);
}
