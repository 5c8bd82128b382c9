// The device's user list (comma-separated ids, as many bytes as it sent,
// not necessarily terminated) turned into the controller's table of enrolled
// ids. Pure, so it can be checked on recorded lists.
#pragma once
#include <string_view>

#include "device/controller/ctrl_orvane_sensor.h"

namespace lumora::ctrl {

using EnrolledIdTable = char[kEnrolledIdCells][kUserIdCellSize];

// Clears `table`, then stores the non-empty ids among the first `fields`
// fields of `list`, in order: at most kEnrolledIdCells of them, each of at
// most kUserIdCellSize - 1 characters (a longer id is none of the
// controller's slot ids and is left out rather than cut). The list ends at
// its length or at a NUL. Returns the number of cells written.
int fillEnrolledIds(std::string_view list, int fields, EnrolledIdTable& table);

// True when `id` is one of the first `cells` ids of `table` (the count is
// capped at the table's size).
bool tableHolds(const EnrolledIdTable& table, int cells, const char* id);

}  // namespace lumora::ctrl
