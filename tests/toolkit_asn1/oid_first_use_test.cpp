// The OID table's first use from many threads at once: alone in its program,
// so that nothing has built the table before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "service/asn1/oid_table.h"

namespace {

TEST(OidTableFirstUse, EveryThreadSeesTheWholeTable) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<int> found(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ready, &found] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (QVOidId id = QV_OID_COUNT; id >= 1; --id) {
        QVBinary* der = QVOid_GetDer(id);
        if (der != nullptr && QVOid_FindId(der) == id) ++found[t];
        QVBinary_Free(der);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : found) EXPECT_EQ(count, QV_OID_COUNT);
}

}  // namespace
