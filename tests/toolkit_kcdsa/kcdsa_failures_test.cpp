// KCDSA's refusals: unreadable or out-of-range signature values, domain
// parameters of the wrong shape, an output buffer that is too small, and a
// random draw that fails.
#include <gtest/gtest.h>

#include "crypto/kcdsa/kcdsa_internal.h"
#include "crypto/module_state.h"
#include "platform/random.h"
#include "tests/support/output_watch.h"
#include "tests/toolkit_kcdsa/kcdsa_support.h"

namespace {

using namespace kcdsa_test;

// The length takes its shortest DER form, since a longer one could be refused for its own sake and
// hide the fault a case is about. 127 bytes give the single length byte 7f, 200 give 81 c8, and
// 300 give 82 01 2c. Two length bytes hold at most 65535, so longer content would get a wrong
// length.
Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  if (n < 128) {
    out.push_back(uint8_t(n));
  } else if (n < 256) {
    out.insert(out.end(), {0x81, uint8_t(n)});
  } else {
    out.insert(out.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The argument must not be empty, as pop_back on an empty vector is undefined. Taken from a
// finished element, the last byte goes while the length still counts it.
Bytes withoutLast(Bytes b) {
  b.pop_back();
  return b;
}

// The INTEGER content of a non-negative hex value.
Bytes integer(const std::string& hexValue) {
  Bytes v = hex(hexValue);
  // DER integers are signed, so a set top bit would read as negative: "80" becomes 02 02 00 80.
  // Leading zeros in the text are kept, which makes "00" the element 02 01 00.
  if (v.empty() || v[0] & 0x80) v.insert(v.begin(), 0x00);
  return tlv(0x02, v);
}

// The result refers into the list behind vectorCases(), so nothing is copied. With no match there
// is no case to refer to, and the exception fails the test that asked.
const Case& firstValid(const std::string& hash) {
  for (const Case& c : vectorCases())
    if (c.valid() && c.text("hash") == hash) return c;
  throw std::runtime_error("no case for " + hash);
}

class KcdsaFailures : public testing::Test {
 protected:
  void SetUp() override {
    toolkit_test::startToolkit();
    ASSERT_GE(vectorCases().size(), 11u);
  }
  // A hash of 0 keeps the one load() set; any other value replaces it. The operation is read anew
  // on each call, so no change carries over into the next check.
  int32_t verify(const Case& c, const Bytes& sig, int32_t hash = 0) {
    Operation o;
    load(c, o);
    if (hash) o.op.hash = hash;
    return kcdsa_test::verify(sig, c.bytes("msg"), o.op);
  }
};

TEST_F(KcdsaFailures, SignatureValuesThatCannotBeReadOrDoNotFit) {
  const Case& c = firstValid("SHA-256");
  const Bytes r = c.bytes("R"), s = integer(c.text("S"));
  // A BIT STRING's content starts with its count of unused bits. R is whole bytes, so the count
  // must be 0, and the 01 here is the only fault.
  Bytes unusedBits = cat({Bytes{0x01}, r});
  // Each value is tried twice, decoded alone and then verified. Whatever fails to decode comes
  // back from the verification as QVKCDSA_NO_KEY, and so does an R of the wrong length, though
  // that one decodes. S = 0 and S = q decode too and fail as signatures, being just outside 1 to q
  // - 1. In "S past the end" the INTEGER claims 0x20 = 32 bytes and has one.
  const struct {
    const char* name;
    Bytes der;
    int32_t decode;  // QVKcdsa_DecodeSignature
    int32_t verify;
  } cases[] = {
      {"unused bits 01", tlv(0x30, cat({tlv(0x03, unusedBits), s})), QVKCDSA_BAD_UNUSED_BITS, QVKCDSA_NO_KEY},
      {"first tag 31", tlv(0x31, cat({tlv(0x03, cat({Bytes{0}, r})), s})), QVKCDSA_BAD_DER, QVKCDSA_NO_KEY},
      {"R as OCTET STRING", tlv(0x30, cat({tlv(0x04, r), s})), QVKCDSA_BAD_DER, QVKCDSA_NO_KEY},
      {"S negative", tlv(0x30, cat({tlv(0x03, cat({Bytes{0}, r})), tlv(0x02, Bytes{0x80, 1})})), QVKCDSA_BAD_DER,
       QVKCDSA_NO_KEY},
      {"trailing byte", cat({tlv(0x30, cat({tlv(0x03, cat({Bytes{0}, r})), s})), Bytes{0}}), QVKCDSA_BAD_DER,
       QVKCDSA_NO_KEY},
      {"S past the end", Bytes{0x30, 0x06, 0x03, 0x01, 0x00, 0x02, 0x20, 0x01}, QVKCDSA_BAD_DER, QVKCDSA_NO_KEY},
      {"R one byte short", tlv(0x30, cat({tlv(0x03, cat({Bytes{0}, withoutLast(r)})), s})), 0,
       QVKCDSA_NO_KEY},
      {"S zero", tlv(0x30, cat({tlv(0x03, cat({Bytes{0}, r})), integer("00")})), 0, QVKCDSA_BAD_SIGNATURE},
      {"S equal to q", tlv(0x30, cat({tlv(0x03, cat({Bytes{0}, r})), integer(c.text("q"))})), 0,
       QVKCDSA_BAD_SIGNATURE},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    uint8_t rOut[64];
    int32_t rLength = sizeof rOut;
    // Starts null so that BN_free below has nothing to do when the decoder gives no S.
    BIGNUM* sOut = nullptr;
    lumora::test::OutputWatch watch;
    const int32_t status = QVKcdsa_DecodeSignature(t.der.data(), int32_t(t.der.size()), rOut, &rLength, &sOut);
    const lumora::test::Said said = watch.stop();
    EXPECT_EQ(t.decode, status);
    BN_free(sOut);
    EXPECT_EQ("", said.stdoutText);
    if (t.der[0] == 0x31) {
      EXPECT_EQ("ASN1ReadType: current(31) request(30)\n", said.debugText);
    }
    EXPECT_EQ(t.verify, verify(c, t.der));
  }
}

// The signature is a valid one and only the hash is changed, to SHA-1 with 20 bytes in place of
// SHA-256's 32, so the status can come from nothing else. Signing must refuse the pair as well.
TEST_F(KcdsaFailures, QAndTheHashMustAgree) {
  const Case& c = firstValid("SHA-256");
  EXPECT_EQ(QVKCDSA_HASH_LENGTH, verify(c, c.bytes("sig_der"), QV_HASH_SHA1));
  Operation o;
  load(c, o);
  o.op.hash = QV_HASH_SHA1;
  Bytes sig(128);
  EXPECT_EQ(QVKCDSA_HASH_LENGTH, sign(sig, c.bytes("msg"), o.op));
}

TEST_F(KcdsaFailures, DomainParametersOfTheWrongShape) {
  const Case& c = firstValid("HAS-160");
  const Bytes p = integer(c.text("p")), q = integer(c.text("q")), g = integer(c.text("g"));
  // Only the tag changes. Length and content stay right, so the refusal is due to the tag alone.
  auto asOctets = [](const Bytes& element) {
    Bytes o = element;
    o[0] = 0x04;
    return o;
  };
  // A wrong outer tag has a status of its own; every fault inside the sequence shares another. "q
  // zero" and "g one" are well-formed DER and are refused for their values.
  const struct {
    const char* name;
    Bytes der;
    int32_t status;
  } cases[] = {
      {"as read", tlv(0x30, cat({p, q, g})), 0},
      {"outer SET", tlv(0x31, cat({p, q, g})), QVKCDSA_BAD_SEQUENCE},
      {"p of another tag", tlv(0x30, cat({asOctets(p), q, g})), QVKCDSA_BAD_PARAMETERS},
      {"q of another tag", tlv(0x30, cat({p, asOctets(q), g})), QVKCDSA_BAD_PARAMETERS},
      {"g of another tag", tlv(0x30, cat({p, q, asOctets(g)})), QVKCDSA_BAD_PARAMETERS},
      {"q zero", tlv(0x30, cat({p, integer("00"), g})), QVKCDSA_BAD_PARAMETERS},
      {"g one", tlv(0x30, cat({p, q, integer("01")})), QVKCDSA_BAD_PARAMETERS},
      {"q and p swapped", tlv(0x30, cat({q, p, g})), QVKCDSA_BAD_PARAMETERS},
      {"g missing", tlv(0x30, cat({p, q})), QVKCDSA_BAD_PARAMETERS},
      {"a fourth element", tlv(0x30, cat({p, q, g, g})), QVKCDSA_BAD_PARAMETERS},
      {"cut short", withoutLast(tlv(0x30, cat({p, q, g}))), QVKCDSA_BAD_PARAMETERS},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    QVKcdsaOperation op{};
    lumora::test::OutputWatch watch;
    const int32_t status = QVKcdsa_ReadDomainParams(&op, t.der.data(), int32_t(t.der.size()));
    const lumora::test::Said said = watch.stop();
    EXPECT_EQ(t.status, status);
    EXPECT_EQ("", said.stdoutText);
    if (t.der[0] == 0x31) {
      EXPECT_EQ("ASN1ReadType: current(31) request(30)\n", said.debugText);
    }
    // This line alone would let a failed read leave one or two numbers behind; the check after it
    // demands that none is left.
    EXPECT_EQ(t.status == 0, op.p != nullptr && op.q != nullptr && op.g != nullptr);
    if (t.status) {
      EXPECT_TRUE(!op.p && !op.q && !op.g);
    }
    QVKcdsa_FreeParams(&op);
  }
}

TEST_F(KcdsaFailures, KeysAreOneIntegerSpanningTheBytes) {
  const Case& c = firstValid("HAS-160");
  const Bytes y = c.bytes("y_der");
  Bytes octets = y;
  octets[0] = 0x04;
  const struct {
    const char* name;
    Bytes der;
    int32_t status;
  } cases[] = {
      {"as read", y, 0},
      {"another tag", octets, QVKCDSA_BAD_DER},
      {"a trailing byte", cat({y, Bytes{0}}), QVKCDSA_BAD_DER},
      {"cut short", withoutLast(y), QVKCDSA_BAD_DER},
      {"empty INTEGER", Bytes{0x02, 0x00}, QVKCDSA_BAD_DER},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // The key starts out holding a number, so the null check below proves that a failed read
    // clears the field and doesn't just leave it alone.
    QVKcdsaKey key{BN_new()};
    lumora::test::OutputWatch watch;
    const int32_t status = QVKcdsa_ReadInteger(&key, t.der.data(), int32_t(t.der.size()));
    EXPECT_EQ("", watch.stop().stdoutText);
    EXPECT_EQ(t.status, status);
    EXPECT_EQ(t.status == 0, key.value != nullptr);
    if (t.status == 0) {
      EXPECT_EQ(c.text("y"), toHex(bnBytes(key.value)));
    }
    BN_free(key.value);
  }
}

TEST_F(KcdsaFailures, TheOutputRoomIsCheckedAndTheNeededLengthGivenBack) {
  for (const char* hash : {"HAS-160", "SHA-224", "SHA-256"}) {
    SCOPED_TRACE(hash);
    const Case& c = firstValid(hash);
    Operation o;
    load(c, o);
    const Bytes msg = c.bytes("msg");
    const int32_t longest = QVKcdsa_SignatureMaxLength(BN_num_bits(o.op.q));
    int32_t length = 0;
    // Without an output buffer the call only reports the room needed, and succeeds.
    EXPECT_EQ(0, QVKcdsa_Sign(nullptr, &length, msg.data(), int32_t(msg.size()), &o.op));
    EXPECT_EQ(longest, length);
    // The filler shows whether a refused call wrote anything: with one byte too few, the first
    // byte must still be ee.
    Bytes sig(size_t(longest) + 8, 0xee);
    length = longest - 1;
    EXPECT_EQ(QVKCDSA_BUFFER_TOO_SMALL, QVKcdsa_Sign(sig.data(), &length, msg.data(), int32_t(msg.size()), &o.op));
    EXPECT_EQ(longest, length);
    EXPECT_EQ(0xee, sig[0]);
    length = longest;
    ASSERT_EQ(0, QVKcdsa_Sign(sig.data(), &length, msg.data(), int32_t(msg.size()), &o.op));
    // The length can be below the maximum, because S loses its leading zero bytes in DER.
    EXPECT_LE(length, longest);
    EXPECT_EQ(0, QVKcdsa_Verify(sig.data(), length, msg.data(), int32_t(msg.size()), &o.op));
  }
  // For 256 bits, R takes 2 + 1 + 32 = 35 bytes with its unused-bits byte, S takes 35 with a sign
  // byte, and the outer header adds 2.
  EXPECT_EQ(72, QVKcdsa_SignatureMaxLength(256));
}

// Without its random part k would depend on the filler's fixed sequence
// alone, and two signatures with one k give away x.
TEST_F(KcdsaFailures, AFailedRandomDrawFailsTheSignature) {
  const Case& c = firstValid("SHA-256");
  Operation o;
  load(c, o);
  const Bytes msg = c.bytes("msg");
  Bytes sig(128);
  plat::setRandomSourceForTest([](void*, size_t) { return false; });
  QVCrypto_Finalize();  // the next draw instantiates the generator anew, from the failing source
  const int32_t status = sign(sig, msg, o.op);
  // The source is put back before the first check, so a failing assertion can't leave later tests
  // without random data. The signature after it shows that the generator recovers.
  plat::setRandomSourceForTest({});
  EXPECT_NE(0, status);
  ASSERT_EQ(0, sign(sig, msg, o.op));
  EXPECT_EQ(0, kcdsa_test::verify(sig, msg, o.op));
}

TEST_F(KcdsaFailures, SigningNeedsXBelowQ) {
  const Case& c = firstValid("SHA-224");
  Operation o;
  load(c, o);
  Bytes sig(128);
  // q itself is the smallest value that is too large for x. A missing x gets the same status.
  o.op.x = o.op.q;
  EXPECT_EQ(QVKCDSA_NO_KEY, sign(sig, c.bytes("msg"), o.op));
  o.op.x = nullptr;
  EXPECT_EQ(QVKCDSA_NO_KEY, sign(sig, c.bytes("msg"), o.op));
}

}  // namespace
