// The start-up puts the 27 PKI service entries into QVServiceApi slots 1-27,
// in table order, each slot one pointer after word 0.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "crypto/toolkit.h"
#include "service/cmp/cmp.h"
#include "service/pbe/pbe.h"
#include "service/pkcs12/pkcs12.h"
#include "service/pkcs7/pkcs7.h"
#include "service/pkcs8/pkcs8.h"
#include "service/vid/vid.h"

namespace {

using Slot = void (*)();

template <typename F>
Slot slot(F f) {
  return reinterpret_cast<Slot>(f);
}

TEST(ServiceApi, Slots1To27InTableOrder) {
  ASSERT_EQ(QVToolkit_Startup(), 0);
  const Slot expected[] = {
      slot(QVCMP_FreeResult),
      slot(QVCMP_NewCertificate),
      slot(QVCMP_UpdateCertificate),
      slot(QVCMP_RevokeCertificate),
      slot(QVPBE_Encrypt),
      slot(QVPBE_Decrypt),
      slot(QVPKCS12_PbeSetup),
      slot(QVPKCS5_EncodePbeParameter),
      slot(QVPKCS8_EncodePrivateKeyInfo),
      slot(QVPKCS8_DecodePrivateKeyInfo),
      slot(QVPKCS8_FreePrivateKeyInfo),
      slot(QVPKCS8_EncodeEncryptedPrivateKeyInfo),
      slot(QVPKCS8_DecodeEncryptedPrivateKeyInfo),
      slot(QVPKCS8_FreeEncryptedPrivateKeyInfo),
      slot(QVPKCS7_Sign),
      slot(QVPKCS7_Verify),
      slot(QVPKCS7_EncryptData),
      slot(QVPKCS7_DecryptData),
      slot(QVPKCS12_AddCertBag),
      slot(QVPKCS12_AddKeyBag),
      slot(QVPKCS12_AddShroudedKeyBag),
      slot(QVPKCS12_Export),
      slot(QVPKCS12_Import),
      slot(QVPKCS12_FreeBags),
      slot(QVPKCS12_GetKeyAndCert),
      slot(QVPKCS12_AddKeyAndCert),
      slot(QVVID_EncodeHashContent),
  };
  static_assert(sizeof expected / sizeof expected[0] == 27);
  // Slot n lies n pointers from the start (word 0 padded to one pointer),
  // so the X.509 slots follow from 28 on.
  EXPECT_EQ(offsetof(QVServiceApi, x509DecodeCertificate), 28 * sizeof(void*));
  const auto* base = reinterpret_cast<const unsigned char*>(&g_QVServiceApi);
  for (size_t n = 1; n <= 27; ++n) {
    Slot value;
    std::memcpy(&value, base + n * sizeof(void*), sizeof value);
    EXPECT_EQ(value, expected[n - 1]) << "slot " << n;
  }
}

}  // namespace
