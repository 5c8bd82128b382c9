/*
 * Follows a named shared mapping from first attach to last detach. The first attacher finds zeroed
 * memory, later ones in this or another process share its bytes, and the last detach wipes them.
 * Destroying the object that open returns is a detach, so scopes decide what the next open finds.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_mapping.h"
#include "test_names.h"

namespace {

using plat::FileMapping;

// A child killed by a signal gives 128 plus its number, 139 for signal 11, clear of the small
// codes the children exit with.
int waitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileMapping, FirstAttacherInitialisesLaterOnesShare) {
  const std::string name = uniqueName("LumoraTokenTest");
  constexpr size_t kSize = 5242816;
  auto first = FileMapping::open(name, kSize);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->first());
  // The size is 1279 pages of 4096 bytes plus 4032 bytes, so a length rounded up to whole pages
  // would fail here.
  EXPECT_EQ(first->size(), kSize);
  auto* bytes = static_cast<unsigned char*>(first->data());
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[kSize - 1], 0);
  memcpy(bytes, "hello", 5);
  bytes[kSize - 1] = 0x5A;

  // A second process sees the data, is not first, and its writes come back.
  pid_t pid = fork();
  if (pid == 0) {
    auto m = FileMapping::open(name, kSize);
    if (!m) _exit(2);
    if (m->first()) _exit(3);
    auto* b = static_cast<unsigned char*>(m->data());
    if (memcmp(b, "hello", 5) != 0 || b[kSize - 1] != 0x5A) _exit(4);
    b[1] = 'E';
    // _exit runs no destructors, so the child's inherited copy of `first` does not detach.
    _exit(0);
  }
  EXPECT_EQ(waitChild(pid), 0);
  EXPECT_EQ(bytes[1], 'E');
  // The child's detach was not the last one: nothing was wiped.
  EXPECT_EQ(memcmp(bytes, "hEllo", 5), 0);
}

TEST(FileMapping, LastDetacherWipes) {
  const std::string name = uniqueName("LumoraTokenWipe");
  {
    auto m = FileMapping::open(name, 4096);
    ASSERT_TRUE(m);
    memset(m->data(), 0xAB, 4096);
  }
  auto again = FileMapping::open(name, 4096);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->first());
  auto* b = static_cast<unsigned char*>(again->data());
  for (size_t i = 0; i < 4096; i += 512) EXPECT_EQ(b[i], 0) << i;
}

TEST(FileMapping, TwoAttachesInOneProcessShare) {
  const std::string name = uniqueName("LumoraTokenTwice");
  auto a = FileMapping::open(name, 64);
  auto b = FileMapping::open(name, 64);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->first());
  EXPECT_FALSE(b->first());
  static_cast<char*>(a->data())[3] = 'x';
  EXPECT_EQ(static_cast<char*>(b->data())[3], 'x');
}

TEST(FileMapping, ZeroSizeIsRefused) {
  std::string error;
  EXPECT_EQ(FileMapping::open(uniqueName("zero"), 0, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
