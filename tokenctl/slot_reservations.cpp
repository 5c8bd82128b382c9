#include "tokenctl/slot_reservations.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/debug_sink.h"
#include "platform/file_mapping.h"
#include "platform/process.h"

namespace tokenctl {
namespace {

// One entry of the table, 32 bytes at fixed offsets:
//   0..7   card serial number
//   8      slot + 1 (0: the entry is free)
//   12..15 owner's process id, little-endian
//   16..23 owner's process start time, little-endian
//   24..31 owner's library copy, little-endian
constexpr size_t kEntrySize = 32;
constexpr size_t kSerialAt = 0;
constexpr size_t kSlotAt = 8;
constexpr size_t kPidAt = 12;
constexpr size_t kStartAt = 16;
constexpr size_t kCopyAt = 24;
// Sixteen tokens of seven slots each.
constexpr size_t kEntries = kMaxTokens * kMaxKeySlots;
constexpr size_t kTableSize = kEntries * kEntrySize;

uint64_t loadLe(const uint8_t* p, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value |= uint64_t{p[i]} << (8 * i);
  return value;
}

void storeLe(uint8_t* p, size_t n, uint64_t value) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct Owner {
  uint32_t pid = 0;
  uint64_t start = 0;
  uint64_t copy = 0;
};

// The address of a static tells two copies of this library in one process
// apart (each has its own pending slot state).
const Owner& self() {
  static const Owner owner = [] {
    static const char anchor = 0;
    Owner o;
    o.pid = plat::currentProcessId();
    o.start = plat::processStartTime(o.pid);
    o.copy = reinterpret_cast<uintptr_t>(&anchor);
    return o;
  }();
  return owner;
}

// Not a static object: it must still be there when the unload hook runs.
plat::FileMapping* gMapping = nullptr;
bool gOpenTried = false;
// Used when the shared table cannot be opened: this process still keeps its
// own generations apart.
uint8_t gLocalTable[kTableSize];

uint8_t* table() {
  if (!gOpenTried) {
    gOpenTried = true;
    std::string error;
    gMapping = plat::FileMapping::open(kSlotReservationsName, kTableSize, &error).release();
    if (gMapping == nullptr) plat::debugPrintf("LumoraControl: slot reservations not shared: %s\n", error.c_str());
  }
  return gMapping != nullptr ? static_cast<uint8_t*>(gMapping->data()) : gLocalTable;
}

uint8_t* entry(uint8_t* base, size_t i) { return base + i * kEntrySize; }
bool inUse(const uint8_t* e) { return e[kSlotAt] != 0; }
int slotOf(const uint8_t* e) { return e[kSlotAt] - 1; }

bool ownedBySelf(const uint8_t* e) {
  const Owner& me = self();
  return loadLe(e + kPidAt, 4) == me.pid && loadLe(e + kStartAt, 8) == me.start && loadLe(e + kCopyAt, 8) == me.copy;
}

bool ownerAlive(const uint8_t* e) {
  const auto pid = static_cast<uint32_t>(loadLe(e + kPidAt, 4));
  if (!plat::processAlive(pid)) return false;
  // A start time that differs belongs to a later process given the same id.
  const uint64_t start = loadLe(e + kStartAt, 8);
  return start == 0 || plat::processStartTime(pid) == start;
}

bool sameToken(const uint8_t* e, const CardSerial& serial) {
  return std::memcmp(e + kSerialAt, serial.data(), serial.size()) == 0;
}

void clearEntry(uint8_t* e) {
  e[kSlotAt] = 0;  // first: a half-cleared entry is already free
  std::memset(e, 0, kEntrySize);
}

}  // namespace

ReservedSlots reservedSlots(const CardSerial& serial) {
  ReservedSlots out;
  uint8_t* base = table();
  for (size_t i = 0; i < kEntries; ++i) {
    uint8_t* e = entry(base, i);
    if (!inUse(e)) continue;
    if (!ownerAlive(e)) {
      clearEntry(e);  // its process ended before the slot was committed
      continue;
    }
    const int slot = slotOf(e);
    if (!sameToken(e, serial) || slot >= int{kMaxKeySlots} || out.slot[static_cast<size_t>(slot)]) continue;
    out.slot[static_cast<size_t>(slot)] = true;
    ++out.count;
  }
  return out;
}

bool reserveSlot(const CardSerial& serial, int slot) {
  if (slot < 0 || slot >= int{kMaxKeySlots}) return false;
  uint8_t* base = table();
  uint8_t* free = nullptr;
  for (size_t i = 0; i < kEntries; ++i) {
    uint8_t* e = entry(base, i);
    if (!inUse(e)) {
      if (free == nullptr) free = e;
    } else if (ownedBySelf(e) && sameToken(e, serial) && slotOf(e) == slot) {
      return true;  // held already
    }
  }
  if (free == nullptr) return false;
  const Owner& me = self();
  std::memcpy(free + kSerialAt, serial.data(), serial.size());
  storeLe(free + kPidAt, 4, me.pid);
  storeLe(free + kStartAt, 8, me.start);
  storeLe(free + kCopyAt, 8, me.copy);
  free[kSlotAt] = static_cast<uint8_t>(slot + 1);  // last: the entry counts from here on
  return true;
}

void releaseSlot(const CardSerial& serial, int slot) {
  uint8_t* base = table();
  for (size_t i = 0; i < kEntries; ++i) {
    uint8_t* e = entry(base, i);
    if (inUse(e) && ownedBySelf(e) && sameToken(e, serial) && slotOf(e) == slot) clearEntry(e);
  }
}

void releaseOwnSlots() {
  uint8_t* base = table();
  for (size_t i = 0; i < kEntries; ++i) {
    uint8_t* e = entry(base, i);
    if (inUse(e) && ownedBySelf(e)) clearEntry(e);
  }
}

void closeSlotReservations() {
  // No transaction here: the unload must not wait for another process's
  // prompt. Clearing our own entries touches nothing another process writes.
  if (gOpenTried) releaseOwnSlots();
  delete gMapping;
  gMapping = nullptr;
  gOpenTried = false;
}

}  // namespace tokenctl
