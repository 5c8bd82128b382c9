// The identity hash content and the virtual identity over it, against DER
// and SHA-256 computed by OpenSSL and the test's own writer.
#include <gtest/gtest.h>

#include <string>

#include "service/vid/vid.h"
#include "tests/toolkit_cmp/authority.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using namespace cmptest;

struct Holder {
  QVBinary b{};
  ~Holder() { QVBinary_Clear(&b); }
  Bytes bytes() const { return b.data != nullptr ? Bytes(b.data, b.data + b.length) : Bytes{}; }
};

QVBinary view(const Bytes& b) { return QVBinary{const_cast<uint8_t*>(b.data()), int32_t(b.size())}; }

TEST(CmpVid, HashContentAndVirtualIdentity) {
  toolkit_test::startToolkit();
  struct Case {
    std::string idn;
    Bytes random;
  };
  const Case cases[] = {
      {"1234561234567", Bytes(20, 0xA5)},
      {"8001011234567", {0x00, 0x01, 0x02}},
      {"", Bytes(20, 0x01)},  // an empty identity number is an empty PrintableString
      {"1234567890", {}},
  };
  for (const Case& k : cases) {
    const Bytes idn(k.idn.begin(), k.idn.end());
    const Bytes expected = seq({tlv(0x13, idn), bits(k.random)});
    QVHashContentInput input{view(idn), view(k.random)};
    Holder out;
    ASSERT_EQ(QVVID_EncodeHashContent(&out.b, &input), 0) << k.idn;
    EXPECT_EQ(out.bytes(), expected) << k.idn;
    const QVBinary i = view(idn), r = view(k.random);
    Holder vid;
    ASSERT_EQ(QVVID_ComputeVid(&vid.b, &i, &r), 0);
    EXPECT_EQ(vid.bytes(), sha256(sha256(expected))) << k.idn;
  }
  QVHashContentInput input{};
  EXPECT_EQ(QVVID_EncodeHashContent(nullptr, &input), 1);
  Holder out;
  const QVBinary none{};
  EXPECT_EQ(QVVID_EncodeEncryptedVid(&out.b, &none, &none, &none), 6) << "no identity certificate";
}

}  // namespace
