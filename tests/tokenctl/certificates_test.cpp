// Certificates and R values through the S_ exports over a fake token: push,
// commit, list, read (chunk sizes), R before and after the PIN, delete.
#include <gtest/gtest.h>

#include "library_fixture.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"

using namespace tokenctl;
using namespace tokenctl_test;

namespace {

Bytes certificateOf(size_t length, uint8_t seed) {
  Bytes der(length);
  for (size_t i = 0; i < length; ++i) der[i] = static_cast<uint8_t>(seed + i * 7);
  return der;
}

// The Le of every READ BINARY in the log.
std::vector<int> readChunks(const FakeApplet& token) {
  std::vector<int> out;
  for (const Bytes& apdu : token.log)
    if (apdu[1] == 0xB0) out.push_back(apdu[4]);
  return out;
}
std::vector<int> writeChunks(const FakeApplet& token) {
  std::vector<int> out;
  for (const Bytes& apdu : token.log)
    if (apdu[1] == 0xD6) out.push_back(apdu[4]);
  return out;
}

void keysPresent(int slot) {
  keyStorage().slots[static_cast<size_t>(slot)].privateKeyPresent = true;
  keyStorage().slots[static_cast<size_t>(slot)].publicKeyPresent = true;
}

class CertificatesTest : public FakeTokenTest {
 protected:
  void SetUp() override {
    FakeTokenTest::SetUp();
    token = connectOne();
  }
  std::shared_ptr<FakeApplet> token;
};

TEST_F(CertificatesTest, ReadChunksFollowTheTwoHundredAndFiftyThreeRule) {
  struct Case {
    size_t length;
    std::vector<int> chunks;
  } cases[] = {{252, {200, 53}}, {52, {52}}, {400, {200, 200}}, {401, {200, 200, 1}}, {2080, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 80}}};
  int slot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes der = certificateOf(c.length, static_cast<uint8_t>(slot));
    token->preloadCertificate(slot, der, 1);
    token->log.clear();
    Bytes out(kMaxCertificateLength + 1, 0);
    ASSERT_EQ(S_GetCertificate(0, slot, out.data()), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.length)), der);
    EXPECT_EQ(out[c.length], 0);  // the extra byte of a 53-byte chunk is dropped
    EXPECT_EQ(readChunks(*token), c.chunks);
    // The second read comes from the cache.
    token->log.clear();
    ASSERT_EQ(S_GetCertificate(0, slot, out.data()), 0);
    EXPECT_TRUE(token->log.empty());
    ++slot;
  }
}

TEST_F(CertificatesTest, StoredLengthsThatCannotBeACertificate) {
  EXPECT_EQ(S_GetCertificate(0, 0, Bytes(kMaxCertificateLength).data()), S_ERR_BAD_LENGTH);  // length 0
  token->objects[0x51] = {0x08, 0x21};                                                        // 2,081 bytes
  EXPECT_EQ(S_GetCertificate(0, 0, Bytes(kMaxCertificateLength).data()), S_ERR_BAD_LENGTH);
  token->objects[0x51] = {0x00, 0x10};
  token->override = [](const Bytes& apdu) -> std::optional<Bytes> {
    return apdu[1] == 0xB0 ? std::optional<Bytes>(hex("90 00")) : std::nullopt;
  };
  EXPECT_EQ(S_GetCertificate(0, 0, Bytes(kMaxCertificateLength).data()), S_ERR_STATUS_WORD);  // no bytes: no loop
}

TEST_F(CertificatesTest, ArgumentChecks) {
  Bytes buffer(kMaxCertificateLength);
  int32_t slotOut = -5;
  EXPECT_EQ(S_GetCertificate(16, 0, buffer.data()), S_ERR_BAD_TOKEN);
  EXPECT_EQ(S_GetCertificate(0, 7, buffer.data()), S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_GetCertificate(0, -1, buffer.data()), S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_GetCertificate(0, 0, nullptr), S_ERR_BAD_ARGUMENT);
  EXPECT_EQ(S_PushCertificate(0, -2, buffer.data(), 10, 2, nullptr, &slotOut), S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_PushCertificate(0, 7, buffer.data(), 10, 2, nullptr, &slotOut), S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_PushCertificate(0, 0, buffer.data(), 2081, 2, nullptr, &slotOut), S_ERR_BAD_LENGTH);
  EXPECT_EQ(S_PushCertificate(0, 0, buffer.data(), 0, 2, nullptr, &slotOut), S_ERR_BAD_LENGTH);
  EXPECT_EQ(S_PushCertificate(0, 0, nullptr, 10, 2, nullptr, &slotOut), S_ERR_BAD_ARGUMENT);
  EXPECT_EQ(slotOut, -5);
  EXPECT_EQ(S_DeleteKeyContext(0, 9), S_ERR_BAD_KEY_SLOT);
}

TEST_F(CertificatesTest, PushWaitsForTheKeysThenCommits) {
  Bytes der = certificateOf(401, 3);
  Bytes r(20, 0x11);
  int32_t slot = -1;
  ASSERT_EQ(S_PushCertificate(0, -1, der.data(), 401, 2, r.data(), &slot), 0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(token->objects[0x41], r);  // the R value goes out at once
  EXPECT_EQ(token->objects[0x91][0], 0);  // no keys yet: nothing committed
  // The pending certificate is served from the cache.
  Bytes out(kMaxCertificateLength);
  token->log.clear();
  ASSERT_EQ(S_GetCertificate(0, 0, out.data()), 0);
  EXPECT_TRUE(token->log.empty());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 401), der);

  keysPresent(0);
  token->log.clear();
  ASSERT_EQ(S_PushCertificate(0, 0, der.data(), 401, 2, nullptr, &slot), 0);
  EXPECT_EQ(writeChunks(*token), (std::vector<int>{200, 200, 1}));
  EXPECT_EQ(Bytes(token->files[3].begin(), token->files[3].begin() + 401), der);
  EXPECT_EQ(token->objects[0x51], hex("01 91"));
  EXPECT_EQ(token->objects[0x91], hex("01 FF 00 00 00 00 00 00"));  // kind 255: no known policy
  EXPECT_FALSE(keyStorage().slots[0].certificatePending);

  // Replacing the certificate of a committed slot does not count it twice.
  keysPresent(0);
  ASSERT_EQ(S_PushCertificate(0, 0, der.data(), 400, 2, nullptr, &slot), 0);
  EXPECT_EQ(token->objects[0x91][0], 1);
  EXPECT_EQ(writeChunks(*token).size(), 5u);  // 3 + 2 of exactly 200
}

TEST_F(CertificatesTest, ListAndItsCache) {
  token->preloadCertificate(0, certificateOf(300, 1), 1);
  token->preloadCertificate(3, certificateOf(500, 2), 5);
  int32_t count = -1, index[7], length[7];
  ASSERT_EQ(S_GetCertificateList(0, &count, index, length), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<int>(index, index + 3), (std::vector<int>{0, 3, 0}));
  EXPECT_EQ(std::vector<int>(length, length + 3), (std::vector<int>{300, 500, 0}));
  token->log.clear();
  ASSERT_EQ(S_GetCertificateList(0, &count, index, length), 0);
  EXPECT_TRUE(token->log.empty());
  EXPECT_EQ(count, 2);

  // A length that cannot be read fails the list, and the half-read list is
  // not served later as if it were whole.
  resetKeyStorage();
  int failures = 1;
  token->override = [&failures](const Bytes& apdu) -> std::optional<Bytes> {
    if (apdu[1] == 0xCA && apdu[3] == 0x54 && failures-- > 0) return hex("6A 88");
    return std::nullopt;
  };
  EXPECT_EQ(S_GetCertificateList(0, &count, index, length), S_ERR_STATUS_WORD);
  EXPECT_EQ(length[0], 300);
  EXPECT_EQ(length[1], 0);
  ASSERT_EQ(S_GetCertificateList(0, &count, index, length), 0);
  EXPECT_EQ(length[1], 500);
  token->override = nullptr;

  // A list claiming more than seven slots is held to seven.
  resetKeyStorage();
  token->objects[0x91] = hex("09 01 01 01 01 01 01 01");
  ASSERT_EQ(S_GetCertificateList(0, &count, index, length), 0);
  EXPECT_EQ(count, 7);
}

TEST_F(CertificatesTest, NewSlotSearch) {
  int32_t slot = -1;
  Bytes der = certificateOf(50, 0);
  for (int i = 0; i < 6; ++i) token->preloadCertificate(i, der, 1);
  reserveKeySlot(6);
  EXPECT_EQ(S_PushCertificate(0, -1, der.data(), 50, 2, nullptr, &slot), S_ERR_NO_FREE_SLOT);
  EXPECT_EQ(keyStorage().slots[6].certificateLength, 0u);  // nothing stored
  releaseKeySlot(6);
  ASSERT_EQ(S_PushCertificate(0, -1, der.data(), 50, 2, nullptr, &slot), 0);
  EXPECT_EQ(slot, 6);

  // With nothing committed or reserved the new slot is 0, kind bytes unread.
  resetKeyStorage();
  CertListInfo odd;
  odd.kind[0] = 1;
  int found = -1;
  ASSERT_EQ(findFreeKeySlot(odd, 7, ReservedSlots{}, &found), 0);
  EXPECT_EQ(found, 0);
}

TEST_F(CertificatesTest, RValueBeforeAndAfterThePin) {
  Bytes r(20, 0x42), out(20, 0);
  ASSERT_EQ(S_PutCertificateR(0, 2, r.data()), 0);
  EXPECT_EQ(token->objects[0x43], r);
  // The write refreshed the cache, so the value is there without the PIN.
  ASSERT_EQ(S_GetCertificateR(0, 2, out.data()), 0);
  EXPECT_EQ(out, r);

  resetKeyStorage();
  EXPECT_EQ(S_GetCertificateR(0, 2, out.data()), S_ERR_NOT_AUTHORISED);
  token->pinVerified = true;
  std::fill(out.begin(), out.end(), 0);
  ASSERT_EQ(S_GetCertificateR(0, 2, out.data()), 0);
  EXPECT_EQ(out, r);

  // A second write replaces the cached value as well.
  Bytes r2(20, 0x43);
  ASSERT_EQ(S_PutCertificateR(0, 2, r2.data()), 0);
  token->log.clear();
  ASSERT_EQ(S_GetCertificateR(0, 2, out.data()), 0);
  EXPECT_EQ(out, r2);
}

TEST_F(CertificatesTest, DeleteClearsTheSlot) {
  Bytes der = certificateOf(300, 9);
  token->preloadCertificate(1, der, 2);
  token->preloadCertificate(4, der, 1);
  token->objects[0x42] = Bytes(20, 0x77);
  token->files[8] = Bytes(262, 0x01);
  ASSERT_EQ(S_DeleteCertificate(0, 1), 0);
  EXPECT_EQ(token->objects[0x91], hex("01 00 00 00 00 01 00 00"));
  EXPECT_EQ(token->objects[0x52], hex("00 00"));
  EXPECT_EQ(token->objects[0x42], Bytes(20, 0));
  EXPECT_EQ(token->files[7], Bytes(token->files[7].size(), 0));
  EXPECT_EQ(token->files[8], Bytes(262, 0));
  EXPECT_EQ(Bytes(token->files[5].begin(), token->files[5].begin() + 365), Bytes(365, 0));
  EXPECT_EQ(writeChunks(*token), (std::vector<int>{200, 165}));

  // A free slot: the list is not written, the rest is cleared all the same.
  token->log.clear();
  ASSERT_EQ(S_DeleteCertificate(0, 2), 0);
  for (const Bytes& apdu : token->log) EXPECT_FALSE(apdu[1] == 0xDA && apdu[3] == 0x91);
  int clears = 0;
  for (const Bytes& apdu : token->log) clears += apdu[1] == 0x0C;
  EXPECT_EQ(clears, 3);
}

}  // namespace
