// PKCS#8 decoding and the password-based parameters behind it: the input as
// a PrivateKeyInfo and as an EncryptedPrivateKeyInfo (encoded again, and
// decrypted with a fixed password, its plaintext decoded in turn), and as
// the parameters DER of every PBE type. Failed decodes must leave their
// records zero; the free entries must leave them zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crypto/toolkit.h"
#include "service/pbe/pbe.h"
#include "service/pkcs8/pkcs8.h"
#include "service/pki/pki_support.h"

namespace {

const uint8_t kPassword[] = {'p', 'w'};

template <typename T>
void requireZero(const T& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  for (size_t i = 0; i < sizeof record; ++i)
    if (bytes[i] != 0) abort();
}

void privateKeyInfo(const QVBinary& der) {
  QVPkcs8Key key{};
  if (QVPKCS8_DecodePrivateKeyInfo(&key, &der) != 0) {
    requireZero(key);
    return;
  }
  QVBinary again{};
  QVPKCS8_EncodePrivateKeyInfo(&again, &key);
  QVBinary_Clear(&again);
  if (QVPKCS8_FreePrivateKeyInfo(&key) != 0) abort();
  requireZero(key);
}

void encryptedPrivateKeyInfo(const QVBinary& der) {
  QVPbeResult info{};
  if (QVPKCS8_DecodeEncryptedPrivateKeyInfo(&info, &der) != 0) {
    requireZero(info);
    return;
  }
  QVBinary again{};
  QVPKCS8_EncodeEncryptedPrivateKeyInfo(&again, &info);
  QVBinary_Clear(&again);
  // Exactly the room asked for: a write past it is an overflow.
  std::vector<uint8_t> plain(size_t(info.data.length));
  int32_t length = info.data.length;
  if (QVPBE_Decrypt(plain.data(), &length, &info, kPassword, sizeof kPassword) == 0) {
    if (length < 0 || length > info.data.length) abort();
    privateKeyInfo(QVBinary{plain.data(), length});
  }
  QVPKCS8_FreeEncryptedPrivateKeyInfo(&info);
  requireZero(info);
}

// The input as the parameters of each type, over a fixed ciphertext.
void parameters(QVBinary& der) {
  std::vector<uint8_t> ciphertext(32, 0x5A);
  for (int32_t type = 0; type <= 10; ++type) {
    QVPbeResult input{type, &der, QVBinary{ciphertext.data(), int32_t(ciphertext.size())}};
    std::vector<uint8_t> out(ciphertext.size());
    int32_t length = int32_t(out.size());
    QVPBE_Decrypt(out.data(), &length, &input, kPassword, sizeof kPassword);
    QVPbeParams setup{};
    if (QVPKCS12_PbeSetup(&setup, kPassword, sizeof kPassword, &der, type) == 0) {
      QVBinary_SecureClear(&setup.key);
      QVBinary_SecureClear(&setup.iv);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QVToolkit_Startup();
  // Derivations of millions of iterations would make single inputs run for
  // seconds; counts above this are refused like those above the real limit.
  qvpki::receivedIterationLimit() = 64;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  QVBinary der{bytes.data(), int32_t(bytes.size())};
  privateKeyInfo(der);
  encryptedPrivateKeyInfo(der);
  parameters(der);
  return 0;
}
