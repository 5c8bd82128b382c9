// The sensor's user list as the controller reads it: comma-separated ids of
// any length, not necessarily terminated. Byte 0 is the number of fields the
// database info announced; the rest is the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "device/controller/user_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int fields = data[0] * 2 - 16;  // also a count below zero
  const std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);
  lumora::ctrl::EnrolledIdTable table;
  const int cells = lumora::ctrl::fillEnrolledIds(list, fields, table);
  if (cells < 0 || cells > kEnrolledIdCells) abort();
  for (int i = 0; i < kEnrolledIdCells; ++i) {
    // Every cell is terminated inside the table, filled ones are non-empty.
    if (memchr(table[i], 0, kUserIdCellSize) == nullptr) abort();
    if ((i < cells) != (table[i][0] != 0)) abort();
    if (i < cells && !lumora::ctrl::tableHolds(table, cells, table[i])) abort();
  }
  lumora::ctrl::tableHolds(table, cells + data[0], "orvan");
  return 0;
}
