// One token transaction: the whole S_ call, so that no other thread of this
// process and no other process can put its APDUs between ours (a SELECT EF
// and its READ BINARY, a SET_KEY and its KEY_OPERATION, a read-modify-write
// of the slot list). Re-entrant: nested guards on the owning thread share
// the outermost one.
#pragma once
#include <cstdint>

namespace tokenctl {

// The cross-process mutex's name; per-user through the platform layer.
inline constexpr const char* kControlMutexName = "LUMORA_CONTROL_MUTEX";

class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // True while the calling thread holds a transaction.
  static bool heldByThisThread();
  // Counts the outermost transactions: one per S_ call. Read inside one.
  static uint64_t callSerial();
};

}  // namespace tokenctl
