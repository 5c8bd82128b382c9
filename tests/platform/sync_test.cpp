/*
 * Tests named mutexes and events between threads and between forked processes. Threads hand lock
 * results back as integers in an atomic that starts at -1, a value meaning no result yet, and
 * children report by exit code, so the checks themselves run in the main thread of the parent.
 * Acquired, Timeout and Abandoned are kept apart because the tests depend on which one comes back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "test_names.h"

namespace {

using plat::LockResult;
using plat::NamedMutex;

int waitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(NamedMutex, RecursiveForOwnerAndExclusiveForOtherThreads) {
  auto m = NamedMutex::open(uniqueName("Local\\rec_mutex"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lock(), LockResult::Acquired);
  EXPECT_EQ(m->lock(), LockResult::Acquired);
  std::atomic<int> other{-1};
  // The mutex is held twice at this point, so the other thread gives up after 50 ms. It takes both
  // unlocks below before the second thread can acquire it.
  std::thread t([&] { other = static_cast<int>(m->lock(50)); });
  t.join();
  EXPECT_EQ(other.load(), static_cast<int>(LockResult::Timeout));
  m->unlock();
  m->unlock();
  std::thread t2([&] {
    other = static_cast<int>(m->lock(1000));
    m->unlock();
  });
  t2.join();
  EXPECT_EQ(other.load(), static_cast<int>(LockResult::Acquired));
}

// Several processes increment a counter in a file under the mutex; without
// exclusion increments would be lost.
TEST(NamedMutex, ExcludesOtherProcesses) {
  const std::string name = uniqueName("Local\\proc_mutex");
  char path[] = "/tmp/lumora_counterXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  int zero = 0;
  ASSERT_EQ(write(fd, &zero, sizeof zero), static_cast<ssize_t>(sizeof zero));
  constexpr int kProcs = 4, kRounds = 200;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      auto m = NamedMutex::open(name);
      if (!m) _exit(2);
      for (int i = 0; i < kRounds; ++i) {
        if (m->lock() != LockResult::Acquired) _exit(3);
        int v = 0;
        // The descriptor and its file offset are shared by all the children, so reads and writes
        // name offset 0 explicitly. The pause before the write widens the gap in which an
        // unprotected increment would be lost; the expected total is 4 * 200 = 800.
        pread(fd, &v, sizeof v, 0);
        usleep(10);
        ++v;
        pwrite(fd, &v, sizeof v, 0);
        m->unlock();
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) EXPECT_EQ(waitChild(k), 0);
  int v = 0;
  pread(fd, &v, sizeof v, 0);
  close(fd);
  unlink(path);
  EXPECT_EQ(v, kProcs * kRounds);
}

TEST(NamedMutex, HolderKilledIsReportedAsAbandoned) {
  const std::string name = uniqueName("Local\\dead_mutex");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    auto m = NamedMutex::open(name);
    if (!m || m->lock() != LockResult::Acquired) _exit(2);
    char c = 1;
    write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  // This read blocks until the child has written its byte, which it does only after taking the
  // lock, so the timeout below is not a race.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto m = NamedMutex::open(name);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lock(20), LockResult::Timeout);
  kill(pid, SIGKILL);
  // kill only sends the signal; waiting makes sure the holder is gone before the next lock.
  waitChild(pid);
  // An abandoned lock is still owned by the caller and has to be released. The lock after that is
  // an ordinary Acquired, so the state is reported once.
  EXPECT_EQ(m->lock(2000), LockResult::Abandoned);
  m->unlock();
  EXPECT_EQ(m->lock(100), LockResult::Acquired);
  m->unlock();
  close(ready[0]);
  close(ready[1]);
}

TEST(NamedMutex, ScopedLockReleasesOnExit) {
  auto m = NamedMutex::open(uniqueName("Local\\scoped_mutex"));
  ASSERT_TRUE(m);
  {
    plat::NamedMutexLock lock(m.get());
    EXPECT_TRUE(lock.owns());
  }
  std::atomic<int> r{-1};
  // Another thread has to try, because the mutex is recursive and this thread would get it even if
  // it were still held.
  std::thread t([&] {
    r = static_cast<int>(m->lock(100));
    m->unlock();
  });
  t.join();
  EXPECT_EQ(r.load(), static_cast<int>(LockResult::Acquired));
  plat::NamedMutexLock none(nullptr);
  EXPECT_FALSE(none.owns());
}

TEST(NamedEvent, OpenOnlyFindsCreatedEventsAndAutoResets) {
  const std::string name = uniqueName("process_A2 event");
  EXPECT_EQ(plat::NamedEvent::open(name), nullptr);
  // Created already signalled: the first wait takes that signal and resets the event, so the
  // second one times out.
  auto creator = plat::NamedEvent::create(name, true);
  ASSERT_TRUE(creator);
  auto e = plat::NamedEvent::open(name);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->wait(10), plat::WaitResult::Signaled);
  EXPECT_EQ(e->wait(10), plat::WaitResult::Timeout);
  std::thread t([&] {
    plat::sleepMs(20);
    creator->signal();
  });
  EXPECT_EQ(e->wait(5000), plat::WaitResult::Signaled);
  t.join();
  // Removal takes away the name, so a new open fails although both handles still exist.
  plat::NamedEvent::remove(name);
  EXPECT_EQ(plat::NamedEvent::open(name), nullptr);
}

}  // namespace
