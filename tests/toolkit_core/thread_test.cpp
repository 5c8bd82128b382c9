// The thread API's behaviour: Windows-style mutexes, auto-reset conditions
// on the fast clock, threads that can be joined.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/thread.h"
#include "platform/clock.h"

namespace {

// Null handles give 3001 from the mutex and condition calls, but the attribute calls differ:
// setting scheduling parameters gives 3003, while AttrInit and CondAttrDestory accept null and
// return 0.
TEST(ThreadApi, NullHandlesAndFixedAnswers) {
  EXPECT_EQ(QVThread_MutexLock(nullptr), 3001);
  EXPECT_EQ(QVThread_MutexUnlock(nullptr), 3001);
  EXPECT_EQ(QVThread_MutexInit(nullptr, nullptr), 3001);
  EXPECT_EQ(QVThread_CondInit(nullptr, nullptr), 3001);
  EXPECT_EQ(QVThread_CondWait(nullptr, nullptr), 3001);
  EXPECT_EQ(QVThread_CondSignal(nullptr), 3001);
  QVTimeout t{0, 0};
  EXPECT_EQ(QVThread_CondTimedwait(nullptr, nullptr, &t), 3001);
  EXPECT_EQ(QVThread_Fork(), -1);
  EXPECT_EQ(QVThread_MutexLength(), -1);
  EXPECT_EQ(QVThread_AttrSetschedparam(nullptr, nullptr), 3003);
  EXPECT_EQ(QVThread_AttrInit(nullptr), 0);
  EXPECT_EQ(QVThread_CondAttrDestory(nullptr), 0);
  // Self is expected to give one number in both threads, equal to Getpid, so it can't be used to
  // tell threads apart.
  int fromOtherThread = 0;
  std::thread([&] { fromOtherThread = QVThread_Self(); }).join();
  EXPECT_EQ(fromOtherThread, QVThread_Self());
  EXPECT_EQ(QVThread_Getpid(), QVThread_Self());
}

// The return conventions differ: a plain lock returns 0, while unlock returns 1 on success and 0
// on refusal.
TEST(ThreadApi, MutexIsRecursiveOwnedAndReportsAbandonment) {
  QVMutex m = nullptr;
  ASSERT_EQ(QVThread_MutexInit(&m, nullptr), 0);
  EXPECT_EQ(QVThread_MutexLock(m), 0);
  EXPECT_EQ(QVThread_MutexLock(m), 0);
  // -5 is neither unlock result, so it would show that the call never stored one.
  int otherUnlock = -5;
  std::thread([&] { otherUnlock = QVThread_MutexUnlock(m); }).join();
  EXPECT_EQ(otherUnlock, 0);  // not the owner
  // Two locks need two unlocks; after the second the mutex is free for the next thread to take.
  EXPECT_EQ(QVThread_MutexUnlock(m), 1);
  EXPECT_EQ(QVThread_MutexUnlock(m), 1);
  std::thread([&] { QVThread_MutexLock(m); }).join();  // ends holding it
  // 0x80 is the value of Windows' WAIT_ABANDONED. The caller still gets the mutex, as the
  // successful unlock after it shows.
  EXPECT_EQ(QVThread_MutexLock(m), 0x80);
  EXPECT_EQ(QVThread_MutexUnlock(m), 1);
  EXPECT_EQ(QVThread_MutexDestroy(m), 1);
}

TEST(ThreadApi, TimedWaitReturnsHoldingTheMutexAfterTheTimeout) {
  plat::setClockSpeedup(100);
  QVMutex m = nullptr;
  QVCond c = nullptr;
  ASSERT_EQ(QVThread_MutexInit(&m, nullptr), 0);
  ASSERT_EQ(QVThread_CondInit(&c, nullptr), 0);
  ASSERT_EQ(QVThread_MutexLock(m), 0);
  // 2 s plus 250000000 ns is 2250 ms on the fast clock, about 22.5 ms of real time at a speed-up
  // of 100. The lower bound of 2240 leaves 10 ms of slack.
  QVTimeout timeout{2, 250000000};
  uint64_t start = plat::tickCount();
  EXPECT_EQ(QVThread_CondTimedwait(c, m, &timeout), 0);
  uint64_t elapsed = plat::tickCount() - start;
  EXPECT_GE(elapsed, 2240u);
  // 10 s real at this speed-up: room for a loaded machine, and still short
  // of a time-out read a thousand times too long.
  EXPECT_LT(elapsed, 1000000u);
  int otherLock = -5;
  // The try must come from another thread, since the mutex is recursive and its owner would
  // succeed. The cast relies on the handle pointing at a pthread_mutex_t.
  std::thread([&] { otherLock = pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(m)); }).join();
  EXPECT_NE(otherLock, 0);  // still ours
  EXPECT_EQ(QVThread_MutexUnlock(m), 1);
  QVThread_CondDestroy(c);
  QVThread_MutexDestroy(m);
  // The speed-up outlives the test, so it is put back for the tests that follow.
  plat::setClockSpeedup(1);
}

TEST(ThreadApi, SignalBeforeWaitIsNotLost) {
  QVMutex m = nullptr;
  QVCond c = nullptr;
  ASSERT_EQ(QVThread_MutexInit(&m, nullptr), 0);
  ASSERT_EQ(QVThread_CondInit(&c, nullptr), 0);
  EXPECT_EQ(QVThread_CondSignal(c), 1);
  QVThread_MutexLock(m);
  // A lost signal would leave this call blocked for good, so that failure shows up as a hang.
  EXPECT_EQ(QVThread_CondWait(c, m), 0);  // takes the pending signal
  QVThread_MutexUnlock(m);
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    QVThread_MutexLock(m);
    QVThread_CondWait(c, m);
    woke = true;
    QVThread_MutexUnlock(m);
  });
  // This may run before the waiter reaches its wait. Either order works, because a signal without
  // a waiter stays pending.
  QVThread_CondSignal(c);
  waiter.join();
  EXPECT_TRUE(woke);
  QVThread_CondDestroy(c);
  QVThread_MutexDestroy(m);
}

TEST(ThreadApi, JoinWaitsForTheThreadAndItsResult) {
  // Static, because the thread body must be a lambda without captures to convert to a function
  // pointer.
  static std::atomic<bool> finished{false};
  QVThread t = nullptr;
  auto body = [](void* argument) -> void* {
    // The delay gives a join that returns too early time to be caught with the flag still false.
    plat::sleepMs(50);
    finished = true;
    return argument;
  };
  int token = 7;
  ASSERT_EQ(QVThread_Create(&t, nullptr, body, &token), 0);
  void* result = nullptr;
  EXPECT_EQ(QVThread_Join(t, &result), 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(result, &token);
  QVThread detached = nullptr;
  ASSERT_EQ(QVThread_Create(&detached, nullptr, [](void*) -> void* { return nullptr; }, nullptr), 0);
  EXPECT_EQ(QVThread_Detach(detached), 0);
}

}  // namespace
