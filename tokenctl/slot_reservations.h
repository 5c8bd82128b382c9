// Key slots that a key generation or a key import has taken on a token and
// that are not committed yet. Every process of the user sees the same
// table (a per-user named file mapping), keyed by the token's card serial
// number, so that no two callers are given one slot: the token itself shows
// a slot as free until its commit. Each entry names its owner (process id,
// the process's start time, the library copy): an entry whose process has
// ended holds nothing and is dropped by the next search, and the last
// process to detach wipes the table. Read and written only inside a
// Transaction, whose named mutex keeps the processes apart.
#pragma once
#include <array>
#include <cstdint>

#include "tokenctl/fci.h"
#include "tokenctl/token_records.h"

namespace tokenctl {

// The shared table's name; per-user through the platform layer.
inline constexpr const char* kSlotReservationsName = "LUMORA_CONTROL_SLOTS";

struct ReservedSlots {
  std::array<bool, kMaxKeySlots> slot{};
  int count = 0;
};

// The token's slots that live owners hold, this library's own included.
ReservedSlots reservedSlots(const CardSerial& serial);
// Enters the slot for this library; false when the table is full.
bool reserveSlot(const CardSerial& serial, int slot);
// Drops this library's reservation of the slot (another owner's stays).
void releaseSlot(const CardSerial& serial, int slot);
// Drops every reservation of this library, on every token.
void releaseOwnSlots();
// Library unload: releases this library's reservations and detaches.
void closeSlotReservations();

}  // namespace tokenctl
