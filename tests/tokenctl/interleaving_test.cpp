// Two threads of one process reading different certificates at once: each
// read is SELECT EF and several READ BINARY, and one thread's SELECT between
// another's SELECT and READ would hand it the wrong file. The device itself
// serialises single APDUs only, as the HID tunnel does.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "emulator/card/card.h"
#include "library_fixture.h"
#include "tokenctl/storage_layout.h"

using namespace tokenctl;
using namespace tokenctl_test;

namespace {

std::string hexOf(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

TEST_F(FakeTokenTest, ThreadsDoNotInterleaveTheirSequences) {
  emu::Card card;
  std::mutex apduLock;
  installEndpoints({[&](const Bytes& apdu) {
    std::lock_guard<std::mutex> one(apduLock);
    Bytes reply = card.transmit(apdu);
    std::this_thread::yield();  // give the other thread every chance to cut in
    return reply;
  }});
  const Bytes first(900, 0xA1), second(900, 0xB2);
  ASSERT_TRUE(card.control({{"cmd", "load-slot"}, {"slot", 0}, {"certificate", hexOf(first)}})["ok"]);
  ASSERT_TRUE(card.control({{"cmd", "load-slot"}, {"slot", 1}, {"certificate", hexOf(second)}})["ok"]);
  int32_t len = 256;
  std::vector<char> names(256);
  ASSERT_EQ(S_GetTokenList(names.data(), &len), 0);
  ASSERT_EQ(S_OpenSession(static_cast<int32_t>(0x80000000u)), 0);

  std::atomic<int> wrong{0}, failed{0};
  auto reader = [&](int slot, const Bytes& expected) {
    Bytes out(kMaxCertificateLength);
    for (int i = 0; i < 40; ++i) {
      S_DeleteKeyContext(0, slot);  // drop the cache so every round reads the token
      if (S_GetCertificate(0, slot, out.data()) != 0) {
        ++failed;
      } else if (!std::equal(expected.begin(), expected.end(), out.begin())) {
        ++wrong;
      }
    }
  };
  std::thread a(reader, 0, first), b(reader, 1, second);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
