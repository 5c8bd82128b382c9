// Byte strings and lists: their shapes, the mirror, the failure rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/binary.h"

namespace {

// Exercises byte strings, their mirror image, linked lists of them and key/value lists, with the
// status each call gives on bad input. Values are built with the set and append calls, compared by
// content, and released by the caller: Clear for an object on the stack, Free for one that came
// from New. The list tests also look at the nodes directly, because the place of the first value
// and the tail pointer are part of what is checked.
std::vector<uint8_t> bytesOf(const QVBinary& b) { return {b.data, b.data + b.length}; }

TEST(Binary, StringsAndComparison) {
  QVBinary b{};
  ASSERT_EQ(QVBinary_SetString(&b, "abc"), 0);
  EXPECT_EQ(b.length, 3);
  // A zero byte follows the data without being counted in length.
  EXPECT_EQ(b.data[3], 0);
  char* text = nullptr;
  ASSERT_EQ(QVBinary_ToString(&text, &b), 0);
  EXPECT_STREQ(text, "abc");
  // ToString hands the caller a separate allocation, released with free.
  free(text);
  QVBinary empty1{}, empty2{};
  EXPECT_EQ(QVBinary_Compare(&empty1, &empty2), 0);
  QVBinary ab{};
  QVBinary_SetString(&ab, "ab");
  // The result tells equal from different and gives no order: the shorter "ab" and a null operand
  // both yield 1.
  EXPECT_EQ(QVBinary_Compare(&ab, &b), 1);
  EXPECT_EQ(QVBinary_Compare(nullptr, &b), 1);
  ASSERT_EQ(QVBinary_AppendString(&ab, "c"), 0);
  EXPECT_EQ(QVBinary_Compare(&ab, &b), 0);
  QVBinary_SecureClear(&ab);
  EXPECT_EQ(ab.data, nullptr);
  EXPECT_EQ(ab.length, 0);
  QVBinary_Clear(&b);
}

TEST(Binary, ReverseMirrorsBitsAndBytes) {
  struct Case {
    std::vector<uint8_t> in, out;
  } cases[] = {{{0x01, 0x00}, {0x00, 0x80}}, {{0x08}, {0x10}}, {{0x10}, {0x08}}, {{0xF0}, {0x0F}}, {{}, {}}};
  // Both the order of the bytes and the bits within each byte are turned round: 01 00 becomes 00
  // 01, and then 01 mirrors to 80, giving 00 80.
  for (const Case& c : cases) {
    QVBinary src{}, dst{};
    QVBinary_Set(&src, c.in.data(), int32_t(c.in.size()));
    ASSERT_EQ(QVBinary_Reverse(&dst, &src), 0);
    EXPECT_EQ(dst.length == 0 ? std::vector<uint8_t>{} : bytesOf(dst), c.out);
    // Source and destination must be different objects; reversing in place is refused.
    EXPECT_EQ(QVBinary_Reverse(&src, &src), 1);
    QVBinary_Clear(&src);
    QVBinary_Clear(&dst);
  }
}

TEST(Binary, NegativeLengthsAreRefused) {
  QVBinary b{};
  const uint8_t byte = 1;
  // The failure value depends on the call: null from New, -1 from Init and 1 from Set, Append and
  // Copy. Append also refuses a destination whose own length is negative.
  EXPECT_EQ(QVBinary_New(-1), nullptr);
  EXPECT_EQ(QVBinary_Init(&b, -5), -1);
  EXPECT_EQ(QVBinary_Set(&b, &byte, -1), 1);
  EXPECT_EQ(QVBinary_Append(&b, &byte, -1), 1);
  QVBinary bad{nullptr, -3};
  EXPECT_EQ(QVBinary_Copy(&b, &bad), 1);
  EXPECT_EQ(QVBinary_Append(&bad, &byte, 1), 1);
  QVBinary* fresh = QVBinary_New(4);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(bytesOf(*fresh), std::vector<uint8_t>(4, 0));
  QVBinary_Free(fresh);
}

TEST(Binary, FailedAppendKeepsTheOldBytes) {
  QVBinary b{};
  QVBinary_SetString(&b, "keep");
  uint8_t* before = b.data;
  // A length that would pass the 32-bit count fails without touching b.
  const uint8_t byte = 0;
  // The sum 4 + INT32_MAX does not fit the signed count. Only one source byte exists, so the
  // refusal has to come before anything is copied.
  EXPECT_EQ(QVBinary_Append(&b, &byte, INT32_MAX), 1);
  EXPECT_EQ(b.data, before);
  EXPECT_EQ(b.length, 4);
  QVBinary_Clear(&b);
}

TEST(BinaryList, AddCopyAndOrder) {
  QVBinaryList* list = QVBinaryList_New();
  QVBinary one{}, two{}, three{};
  QVBinary_SetString(&one, "one");
  QVBinary_SetString(&two, "two");
  QVBinary_SetString(&three, "three");
  ASSERT_EQ(QVBinaryList_Add(list, &one), 0);
  EXPECT_EQ(list->tail, list);  // the first value lives in the first node
  ASSERT_EQ(QVBinaryList_Add(list, &two), 0);
  EXPECT_EQ(list->tail, list->next);
  QVBinaryList copy{};
  ASSERT_EQ(QVBinaryList_Copy(&copy, list), 0);
  // Adding to the copy must follow the copy's own tail; a tail still pointing into the source list
  // would hang "three" there and the walk below would miss it.
  ASSERT_EQ(QVBinaryList_Add(&copy, &three), 0);
  std::vector<std::string> values;
  for (QVBinaryList* n = &copy; n != nullptr; n = n->next) {
    values.emplace_back(reinterpret_cast<char*>(n->value.data), size_t(n->value.length));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"one", "two", "three"}));
  QVBinaryList_Clear(&copy);
  EXPECT_EQ(copy.tail, nullptr);
  QVBinaryList_Free(list);
  QVBinary_Clear(&one);
  QVBinary_Clear(&two);
  QVBinary_Clear(&three);
}

TEST(BinaryList, LongListClearsWithoutDeepRecursion) {
  QVBinaryList* list = QVBinaryList_New();
  QVBinary value{};
  QVBinary_SetString(&value, "x");
  // One recursive call per node would need 300000 nested frames to clear this list.
  for (int i = 0; i < 300000; ++i) ASSERT_EQ(QVBinaryList_Add(list, &value), 0);
  EXPECT_EQ(QVBinaryList_Clear(list), 0);
  // Clear releases the chain but keeps the first node, which still has to go to Free.
  EXPECT_EQ(list->next, nullptr);
  QVBinaryList_Free(list);
  QVBinary_Clear(&value);
}

TEST(PairList, FindsTheFirstMatch) {
  QVPairList* list = QVPairList_New();
  QVBinary out{};
  QVBinary emptyKey{};
  // A new list already has one node with an empty key, so looking up an empty key succeeds with an
  // empty value.
  EXPECT_EQ(QVPairList_Find(&out, list, &emptyKey), 0);  // the unfilled first node
  EXPECT_EQ(out.length, 0);
  QVBinary key{}, first{}, second{};
  QVBinary_SetString(&key, "k");
  QVBinary_SetString(&first, "first");
  QVBinary_SetString(&second, "second");
  ASSERT_EQ(QVPairList_Add(list, &key, &first), 0);
  // A repeated key is accepted, and the search then returns the earlier value.
  ASSERT_EQ(QVPairList_Add(list, &key, &second), 0);
  ASSERT_EQ(QVPairList_FindString(&out, list, "k"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), size_t(out.length)), "first");
  EXPECT_EQ(QVPairList_FindString(&out, list, "missing"), -1);
  EXPECT_EQ(QVPairList_FindString(&out, list, nullptr), -1);
  EXPECT_EQ(QVPairList_Add(list, nullptr, &first), 1);
  QVPairList_Free(list);
  QVBinary_Clear(&key);
  QVBinary_Clear(&first);
  QVBinary_Clear(&second);
}

}  // namespace
