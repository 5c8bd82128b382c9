// The short-name table's first use comes from many threads at once: every
// one of them reads the whole table (its own process, so that no test
// before it has built the table).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "service/x509/field_text.h"
#include "tests/toolkit_asn1/asn1_test_support.h"

namespace {

using asn1test::Binary;
using asn1test::Bytes;
using asn1test::Owned;

TEST(ShortNamesFirstUse, EveryThreadSeesTheWholeTable) {
  const char* dir = std::getenv("LUMORA_FIXTURES");
  std::ifstream in(std::string(dir != nullptr ? dir : ".") + "/name_every.der", std::ios::binary);
  const Bytes der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(der.empty());
  Binary input(der);
  Owned<Name_t> name(&asn_DEF_Name);
  ASSERT_EQ(QVAsn_DecodeBer(&input.b, &asn_DEF_Name, name.cell()), QV_ASN_OK);

  constexpr int kThreads = 16;
  std::atomic<int> waiting{kThreads};
  std::vector<int32_t> status(kThreads, -7);
  std::vector<std::string> text(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // All start together, so the first use is shared.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      char buffer[512];
      status[t] = QVX509_NameToString(buffer, name.value, int32_t(sizeof buffer), t % 2);
      text[t] = buffer;
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int lower = 0; lower < 2; ++lower) {
    char expected[512];
    ASSERT_EQ(QVX509_NameToString(expected, name.value, int32_t(sizeof expected), lower), QV_X509_TEXT_OK);
    EXPECT_NE(std::string(expected).find(lower ? "i/initials=m" : "I/INITIALS=m"), std::string::npos) << expected;
    for (int t = lower; t < kThreads; t += 2) {
      EXPECT_EQ(status[t], QV_X509_TEXT_OK) << t;
      EXPECT_EQ(text[t], expected) << t;
    }
  }
}

}  // namespace
