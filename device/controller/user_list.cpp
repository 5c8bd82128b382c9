/*
 * Splits the device's id list into zero-filled, fixed-size cells packed from index 0, and looks
 * ids up in such a table by comparing whole cells.
 */
#include "device/controller/user_list.h"

#include <cstring>

namespace lumora::ctrl {

int fillEnrolledIds(std::string_view list, int fields, EnrolledIdTable& table) {
  std::memset(table, 0, sizeof table);
  if (const size_t nul = list.find('\0'); nul != std::string_view::npos) list = list.substr(0, nul);
  int cells = 0;
  // Skipped fields count towards the limit but take no cell: "a,,b" yields two cells with three
  // fields, and one with two.
  for (int field = 0; field < fields && cells < kEnrolledIdCells; ++field) {
    const size_t comma = list.find(',');
    const std::string_view id = list.substr(0, comma);
    if (!id.empty() && id.size() < static_cast<size_t>(kUserIdCellSize)) {
      std::memcpy(table[cells], id.data(), id.size());
      ++cells;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return cells;
}

bool tableHolds(const EnrolledIdTable& table, int cells, const char* id) {
  if (cells > kEnrolledIdCells) cells = kEnrolledIdCells;
  for (int i = 0; i < cells; ++i) {
    if (std::strncmp(table[i], id, kUserIdCellSize) == 0) return true;
  }
  return false;
}

}  // namespace lumora::ctrl
