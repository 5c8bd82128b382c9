/*
 * Implements an owned byte value and two singly linked lists built on it, one of single values and
 * one of key and value pairs. Values are copied on the way in, so a list owns its bytes, while a
 * lookup hands out a pointer into the list. The caller's list struct is itself the first node, and
 * a null tail marks the empty list. Both lists share the templates for adding and clearing, and
 * differ only in how a node's values are copied and released.
 */
#include "base/binary.h"

#include <cstdlib>
#include <cstring>

#include "platform/secure.h"

namespace {

// Leaves an empty value behind, so clearing twice is harmless. Only length bytes are zeroed, so
// length must never exceed the block's size.
void zeroAndRelease(QVBinary* b) {
  if (b->data != nullptr) {
    std::memset(b->data, 0, size_t(b->length > 0 ? b->length : 0));
    std::free(b->data);
  }
  b->data = nullptr;
  b->length = 0;
}

// A fresh copy of n bytes (n > 0) or null.
uint8_t* copyOf(const uint8_t* bytes, size_t n, size_t extra = 0) {
  auto* block = static_cast<uint8_t*>(std::malloc(n + extra));
  if (block != nullptr) std::memcpy(block, bytes, n);
  return block;
}

// Reverses the bit order of one byte: 0x02 has bit 1 set, which becomes bit 6, giving 0x40.
uint8_t mirror(uint8_t x) {
  uint8_t r = 0;
  for (int k = 0; k < 8; ++k) {
    if (x & (1u << k)) r |= uint8_t(1u << (7 - k));
  }
  return r;
}

// The list operations, shared by the two list types.
template <typename Node>
Node* newNode() {
  // Zeroed memory is already a valid node: empty values, no successor and a null tail.
  return static_cast<Node*>(std::calloc(1, sizeof(Node)));
}

// The two overloads are all that clearList and appendNode need to know about a node's contents.
void clearValues(QVBinaryList* node) { zeroAndRelease(&node->value); }
void clearValues(QVPairList* node) {
  zeroAndRelease(&node->key);
  zeroAndRelease(&node->value);
}

// Iterative, so a long list cannot exhaust the stack.
template <typename Node>
int clearList(Node* list) {
  if (list == nullptr) return 0;
  Node* node = list->next;
  while (node != nullptr) {
    // Read before the node is wiped and freed.
    Node* next = node->next;
    clearValues(node);
    std::memset(node, 0, sizeof *node);
    std::free(node);
    node = next;
  }
  clearValues(list);
  // The head belongs to the caller, so it is reset rather than freed; its null tail makes the list
  // empty and ready for new entries.
  std::memset(list, 0, sizeof *list);
  return 0;
}

// Appends a node whose values `fill` copies; the list is unchanged when
// that fails.
template <typename Node, typename Fill>
int appendNode(Node* list, Fill&& fill) {
  // The first entry goes into the head itself and later ones into new nodes, so a list of one has
  // a tail pointing at the list.
  const bool empty = list->tail == nullptr;
  Node* target = empty ? list : newNode<Node>();
  if (target == nullptr) return QV_BIN_MEMORY;
  int status = fill(target);
  if (status != QV_BIN_OK) {
    // A pair may fail after its key was copied, so whatever was stored is released; an empty head
    // stays empty.
    clearValues(target);
    if (!empty) std::free(target);
    return status;
  }
  // Linking comes after the copy has succeeded, so no reader of the list meets a half-filled node.
  if (!empty) list->tail->next = target;
  list->tail = target;
  return QV_BIN_OK;
}

}  // namespace

extern "C" {

QVBinary* QVBinary_New(int32_t n) {
  if (n < 0) return nullptr;
  auto* b = static_cast<QVBinary*>(std::calloc(1, sizeof(QVBinary)));
  if (b == nullptr) return nullptr;
  if (QVBinary_Init(b, n) != 0) {
    std::free(b);
    return nullptr;
  }
  return b;
}

// Overwrites the fields without reading them, so it accepts uninitialised memory, and b must not
// own a block at this point. The length is set only once the block exists.
int QVBinary_Init(QVBinary* b, int32_t n) {
  if (b == nullptr || n < 0) return -1;
  b->data = nullptr;
  b->length = 0;
  if (n == 0) return 0;
  b->data = static_cast<uint8_t*>(std::calloc(1, size_t(n)));
  if (b->data == nullptr) return -2;
  b->length = n;
  return 0;
}

int QVBinary_Clear(QVBinary* b) {
  if (b != nullptr) zeroAndRelease(b);
  return 0;
}

int QVBinary_SecureClear(QVBinary* b) {
  if (b == nullptr) return 0;
  // Must run before the release below, which frees the bytes and resets the length.
  if (b->data != nullptr && b->length > 0) plat::secureZero(b->data, size_t(b->length));
  zeroAndRelease(b);
  plat::secureZero(b, sizeof *b);
  return 0;
}

void QVBinary_Free(QVBinary* b) {
  if (b == nullptr) return;
  zeroAndRelease(b);
  std::free(b);
}

QVBinary* QVBinary_Dup(const QVBinary* b) {
  auto* copy = static_cast<QVBinary*>(std::calloc(1, sizeof(QVBinary)));
  if (copy != nullptr && b != nullptr) QVBinary_Copy(copy, b);
  return copy;
}

int QVBinary_Copy(QVBinary* dst, const QVBinary* src) {
  if (dst == nullptr || src == nullptr) return QV_BIN_ARGUMENT;
  if (src->data == nullptr || src->length <= 0) {
    dst->data = nullptr;
    dst->length = 0;
    return src->length < 0 ? QV_BIN_ARGUMENT : QV_BIN_OK;
  }
  return QVBinary_Set(dst, src->data, src->length);
}

// Like QVBinary_Init, this replaces the pointer without releasing an earlier block; a value that
// owns bytes is cleared first.
int QVBinary_Set(QVBinary* b, const uint8_t* bytes, int32_t n) {
  if (b == nullptr || n < 0 || (bytes == nullptr && n != 0)) return QV_BIN_ARGUMENT;
  if (n == 0) {
    b->data = nullptr;
    b->length = 0;
    return QV_BIN_OK;
  }
  uint8_t* block = copyOf(bytes, size_t(n));
  if (block == nullptr) return QV_BIN_MEMORY;
  b->data = block;
  b->length = n;
  return QV_BIN_OK;
}

int QVBinary_SetString(QVBinary* b, const char* s) {
  if (b == nullptr || s == nullptr) return QV_BIN_ARGUMENT;
  size_t n = std::strlen(s);
  if (n > size_t(INT32_MAX) - 1) return QV_BIN_ARGUMENT;
  // The terminating zero is copied too but not counted in length, so data can also be read as a C
  // string.
  uint8_t* block = copyOf(reinterpret_cast<const uint8_t*>(s), n + 1);
  if (block == nullptr) return QV_BIN_MEMORY;
  b->data = block;
  b->length = int32_t(n);
  return QV_BIN_OK;
}

int QVBinary_ToString(char** out, const QVBinary* b) {
  if (out == nullptr || b == nullptr || b->length < 0) return QV_BIN_ARGUMENT;
  size_t n = b->data != nullptr ? size_t(b->length) : 0;
  auto* text = static_cast<char*>(std::malloc(n + 1));
  if (text == nullptr) return QV_BIN_MEMORY;
  if (n != 0) std::memcpy(text, b->data, n);
  text[n] = '\0';
  *out = text;
  return QV_BIN_OK;
}

int QVBinary_Append(QVBinary* b, const uint8_t* bytes, int32_t n) {
  if (b == nullptr || n < 0 || b->length < 0 || (bytes == nullptr && n != 0)) return QV_BIN_ARGUMENT;
  if (n == 0) return QV_BIN_OK;
  // Written as a subtraction because the sum itself could overflow.
  if (b->length > INT32_MAX - n) return QV_BIN_ARGUMENT;
  const size_t oldLength = b->data != nullptr ? size_t(b->length) : 0;
  // A new block first: a failed growth leaves the old bytes in place.
  auto* block = static_cast<uint8_t*>(std::malloc(oldLength + size_t(n)));
  if (block == nullptr) return QV_BIN_MEMORY;
  if (oldLength != 0) std::memcpy(block, b->data, oldLength);
  std::memcpy(block + oldLength, bytes, size_t(n));
  // The old block goes only after both copies, so bytes may point into b's own data.
  zeroAndRelease(b);
  b->data = block;
  b->length = int32_t(oldLength + size_t(n));
  return QV_BIN_OK;
}

int QVBinary_AppendString(QVBinary* b, const char* s) {
  if (b == nullptr || s == nullptr) return QV_BIN_ARGUMENT;
  size_t n = std::strlen(s);
  if (n > size_t(INT32_MAX)) return QV_BIN_ARGUMENT;
  return QVBinary_Append(b, reinterpret_cast<const uint8_t*>(s), int32_t(n));
}

int QVBinary_Compare(const QVBinary* a, const QVBinary* b) {
  if (a == nullptr || b == nullptr || a->length != b->length) return 1;
  if (a->length == 0) return 0;
  if (a->data == nullptr || b->data == nullptr || a->length < 0) return 1;
  return std::memcmp(a->data, b->data, size_t(a->length)) == 0 ? 0 : 1;
}

int QVBinary_Reverse(QVBinary* dst, const QVBinary* src) {
  if (dst == nullptr || src == nullptr || dst == src || src->length < 0) return QV_BIN_ARGUMENT;
  if (src->length != 0 && src->data == nullptr) return QV_BIN_ARGUMENT;
  // The arguments were checked above, so the only failure left is memory.
  if (QVBinary_Init(dst, src->length) != 0) return QV_BIN_MEMORY;
  // Reverses the bytes and the bits within each, so the whole bit string is mirrored: {0x01, 0x02}
  // becomes {0x40, 0x80}.
  for (int32_t i = 0; i < src->length; ++i) dst->data[i] = mirror(src->data[src->length - 1 - i]);
  return QV_BIN_OK;
}

QVBinaryList* QVBinaryList_New(void) { return newNode<QVBinaryList>(); }

int QVBinaryList_Add(QVBinaryList* list, const QVBinary* b) {
  if (list == nullptr || b == nullptr) return QV_BIN_ARGUMENT;
  return appendNode(list, [b](QVBinaryList* node) { return QVBinary_Copy(&node->value, b); });
}

int QVBinaryList_Copy(QVBinaryList* dst, const QVBinaryList* src) {
  if (dst == nullptr || src == nullptr) return QV_BIN_ARGUMENT;
  std::memset(dst, 0, sizeof *dst);
  // The head of an empty list is still a node, and without this test the loop would add its empty
  // value as an entry.
  if (src->tail == nullptr) return QV_BIN_OK;
  for (const QVBinaryList* node = src; node != nullptr; node = node->next) {
    int status = QVBinaryList_Add(dst, &node->value);
    if (status != QV_BIN_OK) {
      QVBinaryList_Clear(dst);
      return status;
    }
  }
  return QV_BIN_OK;
}

int QVBinaryList_Clear(QVBinaryList* list) { return clearList(list); }

void QVBinaryList_Free(QVBinaryList* list) {
  if (list == nullptr) return;
  clearList(list);
  std::free(list);
}

QVPairList* QVPairList_New(void) { return newNode<QVPairList>(); }

int QVPairList_Add(QVPairList* list, const QVBinary* key, const QVBinary* value) {
  if (list == nullptr || key == nullptr || value == nullptr) return QV_BIN_ARGUMENT;
  return appendNode(list, [key, value](QVPairList* node) {
    int status = QVBinary_Copy(&node->key, key);
    return status != QV_BIN_OK ? status : QVBinary_Copy(&node->value, value);
  });
}

int QVPairList_Find(QVBinary* out, const QVPairList* list, const QVBinary* key) {
  if (out == nullptr || list == nullptr || key == nullptr) return -1;
  for (const QVPairList* node = list; node != nullptr; node = node->next) {
    if (QVBinary_Compare(&node->key, key) == 0) {
      out->data = node->value.data;
      out->length = node->value.length;
      return 0;
    }
  }
  return -1;
}

int QVPairList_FindString(QVBinary* out, const QVPairList* list, const char* s) {
  if (s == nullptr) return -1;
  size_t n = std::strlen(s);
  if (n > size_t(INT32_MAX)) return -1;
  // A view of the caller's string without its terminator. The cast drops const only to fit the
  // field; the search just reads it.
  QVBinary key{reinterpret_cast<uint8_t*>(const_cast<char*>(s)), int32_t(n)};
  return QVPairList_Find(out, list, &key);
}

int QVPairList_Clear(QVPairList* list) { return clearList(list); }

void QVPairList_Free(QVPairList* list) {
  if (list == nullptr) return;
  clearList(list);
  std::free(list);
}

}  // extern "C"
